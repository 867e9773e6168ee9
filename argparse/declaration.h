// How a program declares its command line: commands, their arguments and
// argument groups, as static data.
//
// A whole command tree is one `CommandDeclaration`, its subcommands, their
// arguments and groups being static blocks that it references:
//   constexpr Arg kFetchArgs[] = {Arg::positional("id", "ID").required(),
//                                 Arg::flag("verbose", "verbose").short_form('v')};
//   constexpr CommandDeclaration kCommands[] = {
//       {.name = "fetch", .about = "Fetch things", .args = kFetchArgs}};
//   constexpr CommandDeclaration kTool = {.name = "tool", .subcommands = kCommands};
// `CommandTree` (command_tree.h) lays such a declaration out for matching.
//
// Every text is a view and every block a span: what they view must outlive
// every tree made from the declaration, which string literals and constant
// arrays do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace argparse {

enum class ValueType : std::uint8_t {
  Text,  // any well-formed UTF-8 word
  U64,   // decimal 0..=18446744073709551615
  U32,   // decimal 0..=4294967295
  Path,  // any non-empty word, bytes kept as they are (need not be UTF-8)
  Flag,  // no value; true when present, false when absent
};

enum class ArgForm : std::uint8_t {
  Positional,  // filled from non-option words in declaration order
  Option,      // --long VALUE, --long=VALUE, -s VALUE, -sVALUE, -s=VALUE
  Flag,        // --long, -s
};

// One argument. A cheap literal value; build it with the factories and the
// chained setters, e.g.
//   Arg::option("timeout", "timeout", "TIMEOUT").type(ValueType::U64).default_value("500")
struct Arg {
  std::string_view id;
  ArgForm form = ArgForm::Positional;
  std::string_view long_name;     // options and flags; without the leading "--"
  char short_name = '\0';         // '\0' when there is none
  std::string_view value_name;    // shown in usage and help ("ID", "SESSION_ID")
  std::string_view help_text;     // empty when there is none
  std::string_view default_text;  // converted by `value_type` when the argument is absent
  bool has_default = false;
  bool is_required = false;
  bool is_trailing = false;  // last positional; collects every remaining word
  ValueType value_type = ValueType::Text;

  static constexpr Arg positional(std::string_view id, std::string_view value_name) {
    Arg arg;
    arg.id = id;
    arg.form = ArgForm::Positional;
    arg.value_name = value_name;
    return arg;
  }
  static constexpr Arg option(std::string_view id, std::string_view long_name,
                              std::string_view value_name) {
    Arg arg;
    arg.id = id;
    arg.form = ArgForm::Option;
    arg.long_name = long_name;
    arg.value_name = value_name;
    return arg;
  }
  static constexpr Arg flag(std::string_view id, std::string_view long_name) {
    Arg arg;
    arg.id = id;
    arg.form = ArgForm::Flag;
    arg.long_name = long_name;
    arg.value_type = ValueType::Flag;
    return arg;
  }

  constexpr Arg& short_form(char c) {
    short_name = c;
    return *this;
  }
  constexpr Arg& help(std::string_view text) {
    help_text = text;
    return *this;
  }
  constexpr Arg& required(bool yes = true) {
    is_required = yes;
    return *this;
  }
  constexpr Arg& default_value(std::string_view text) {
    default_text = text;
    has_default = true;
    return *this;
  }
  constexpr Arg& type(ValueType t) {
    value_type = t;
    return *this;
  }
  // Marks the last positional as a list that takes every remaining word.
  constexpr Arg& trailing(bool yes = true) {
    is_trailing = yes;
    return *this;
  }
};

// An argument group. Groups here add no constraint: they are never required
// and allow several members together; they reserve `id` (an argument of the
// same command must not share it).
struct ArgGroup {
  std::string_view id;
  std::span<const std::string_view> members;
};

// One command and, through `subcommands`, the commands below it. Every
// command implicitly accepts `-h`/`--help`, and every command with
// subcommands implicitly has a `help` subcommand (`prog help`, `prog help
// sub`, `prog sub help subsub`); neither is declared.
//
// Every member has a default, so a declaration names only what it sets:
// `{.name = "fetch", .about = "Fetch things", .args = kFetchArgs}`.
struct CommandDeclaration {
  std::string_view name{};
  std::string_view about{};
  std::string_view alias{};  // a hidden alternative name; empty when none
  bool hidden = false;       // left out of the parent's help listing
  bool subcommand_required = false;
  // An empty command line after this command's name is answered with this
  // command's help (ErrorKind::DisplayHelpOnMissingArgumentOrSubcommand).
  bool help_when_empty = false;
  std::span<const Arg> args{};
  std::span<const ArgGroup> groups{};
  std::span<const CommandDeclaration> subcommands{};
};

// The number of commands `root` declares, itself included.
constexpr std::size_t command_count(const CommandDeclaration& root) {
  std::size_t count = 1;
  for (const CommandDeclaration& sub : root.subcommands) {
    count += command_count(sub);
  }
  return count;
}

// The rules a command's arguments and groups keep: the first one `declared`
// breaks (its text), or nullptr. Laying a tree out (`TreeImage`, at compile
// time) checks every command by them.
constexpr const char* declaration_problem(const CommandDeclaration& declared) {
  bool after_trailing = false;
  for (const Arg& arg : declared.args) {
    for (const ArgGroup& group : declared.groups) {
      if (group.id == arg.id) {
        return "an argument id must not equal a group id";
      }
    }
    if (arg.is_trailing && arg.form != ArgForm::Positional) {
      return "only a positional can be trailing";
    }
    if (arg.form == ArgForm::Positional && after_trailing) {
      return "a trailing positional must be the last positional";
    }
    after_trailing = after_trailing || arg.is_trailing;
  }
  return nullptr;
}

}  // namespace argparse
