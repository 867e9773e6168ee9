// A small declarative command-line parser.
//
// A program declares a command tree (commands, subcommands, arguments) and
// hands an argument vector to `match`, which answers either the matches
// (typed values by argument id, plus the matched subcommand with its own
// matches) or a categorised, already formatted `Error`.
//
// Design contract (performance and lifetime):
//   * Every text in a declaration (names, about and help texts, ids, value
//     names, defaults) is a view. The viewed text must outlive the tree;
//     declarations normally use string literals, so building a tree copies
//     no text and allocates only the tree's few flat arrays.
//   * A whole block of arguments given with `CommandBuilder::args` is
//     referenced, not copied, on the same terms: a static constant array of
//     `Arg` values costs nothing per tree.
//   * Text values in `Matches` are views into the argument vector given to
//     `match`; the vector must outlive the matches. Extraction copies them
//     into owned strings.
//   * Nothing here keeps global state: trees, matches and errors are plain
//     values, safe to build and use on many threads at once.
//
// Every command implicitly accepts `-h`/`--help`, and every command with
// subcommands implicitly has a `help` subcommand (`prog help`, `prog help
// sub`, `prog sub help subsub`). Neither is stored in the tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "argparse/result.h"

namespace argparse {

// ---------------------------------------------------------------------------
// Declarations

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

// Index of a command inside its tree. The root is always 0.
using CommandIndex = std::uint16_t;

class CommandTree;

// Fluent handle used to declare one command of a tree. Valid as long as the
// tree is alive (handles are indices, so the tree may grow while they exist).
class CommandBuilder {
 public:
  CommandBuilder(CommandTree& tree, CommandIndex index) : tree_(&tree), index_(index) {}

  CommandBuilder& about(std::string_view text);
  CommandBuilder& hidden(bool yes = true);       // left out of the parent's help listing
  CommandBuilder& alias(std::string_view name);  // a hidden alternative name
  CommandBuilder& arg(const Arg& arg);
  // Declares a whole block of arguments, in order. The block is referenced,
  // not copied, and must outlive the tree, like every declaration text
  // (typically a static constant array). Declaring more arguments on the
  // same command, before or after, copies the block into the tree first.
  CommandBuilder& args(std::span<const Arg> block);
  // Declares an argument group. Groups here add no constraint: they are never
  // required and allow several members together; they reserve `id` (an
  // argument of the same command must not share it). `members` must outlive
  // the tree.
  CommandBuilder& group(std::string_view id, std::span<const std::string_view> members = {});
  CommandBuilder& subcommand_required(bool yes = true);
  // An empty command line after this command's name is answered with this
  // command's help (ErrorKind::DisplayHelpOnMissingArgumentOrSubcommand).
  CommandBuilder& help_when_empty(bool yes = true);
  // Appends a subcommand after the existing ones and returns its builder.
  CommandBuilder subcommand(std::string_view name);

  CommandTree& tree() const { return *tree_; }
  CommandIndex index() const { return index_; }

 private:
  CommandTree* tree_;
  CommandIndex index_;
};

// A whole command tree, stored flat. Build it through `root()`.
class CommandTree {
 public:
  // `capacity_hint_*` size the flat arrays up front so building allocates
  // once. (Groups get room for one per command.)
  explicit CommandTree(std::string_view root_name, std::size_t capacity_hint_commands = 0,
                       std::size_t capacity_hint_args = 0);

  CommandBuilder root() { return CommandBuilder(*this, 0); }

  // Read access, used by the matcher, help rendering and tests.
  struct Command {
    std::string_view name;
    std::string_view about;
    std::string_view alias;  // empty when there is none
    bool hidden = false;
    bool subcommand_required = false;
    bool help_when_empty = false;
    CommandIndex parent = 0;
    CommandIndex first_child = 0;  // 0: no children (the root is never a child)
    CommandIndex last_child = 0;
    CommandIndex next_sibling = 0;  // 0: last child
    std::uint16_t first_arg = 0;    // a command's args are one contiguous block of the arg array
    std::uint16_t arg_count = 0;
    const Arg* external_args = nullptr;  // a block given to `args`, used instead of the array
    std::uint16_t first_group = 0;
    std::uint16_t group_count = 0;
  };
  struct Group {
    std::string_view id;
    std::span<const std::string_view> members;
  };

  std::size_t command_count() const { return commands_.size; }
  const Command& command(CommandIndex index) const { return commands_.data[index]; }
  // The arguments of a command in declaration order.
  std::span<const Arg> args_of(CommandIndex index) const;
  std::span<const Group> groups_of(CommandIndex index) const;
  // Children in declaration order: iterate with first_child / next_sibling.
  // Finds a direct subcommand by name or alias; returns 0 when there is none.
  CommandIndex find_subcommand(CommandIndex parent, std::string_view name) const;

  CommandTree(const CommandTree& other);
  CommandTree(CommandTree&& other) noexcept;
  CommandTree& operator=(const CommandTree& other);
  CommandTree& operator=(CommandTree&& other) noexcept;
  ~CommandTree();

 private:
  friend class CommandBuilder;

  // One of the three flat arrays: a slice of the tree's single allocation.
  template <class T>
  struct Slice {
    T* data = nullptr;
    std::uint32_t size = 0;
    std::uint32_t capacity = 0;
  };

  // Moves the arrays into one new allocation with the given capacities.
  void reallocate(std::size_t commands, std::size_t args, std::size_t groups);
  // Slow paths of the inline builder, kept out of line so that the common
  // path stays short: growing a full array, or moving a block that is no
  // longer last to the end of its array, then appending.
  void append_arg_slow(CommandIndex index, const Arg& arg);
  void append_group_slow(CommandIndex index, const Group& group);
  CommandBuilder append_command_slow(CommandIndex parent, std::string_view name);
  // Declaration checks of debug builds.
  void check_new_arg(CommandIndex index, const Arg& arg) const;
  void check_new_args(CommandIndex index, std::span<const Arg> block) const;
  void check_new_group(CommandIndex index, std::string_view id) const;

  std::byte* storage_ = nullptr;  // commands, then args, then groups
  Slice<Command> commands_;
  Slice<Arg> args_;
  Slice<Group> groups_;
};

// The builder is inline: a tree is declared through a few hundred of these
// calls, and while the arrays have room each one is a handful of stores.

inline CommandBuilder& CommandBuilder::about(std::string_view text) {
  tree_->commands_.data[index_].about = text;
  return *this;
}

inline CommandBuilder& CommandBuilder::hidden(bool yes) {
  tree_->commands_.data[index_].hidden = yes;
  return *this;
}

inline CommandBuilder& CommandBuilder::alias(std::string_view name) {
  tree_->commands_.data[index_].alias = name;
  return *this;
}

inline CommandBuilder& CommandBuilder::subcommand_required(bool yes) {
  tree_->commands_.data[index_].subcommand_required = yes;
  return *this;
}

inline CommandBuilder& CommandBuilder::help_when_empty(bool yes) {
  tree_->commands_.data[index_].help_when_empty = yes;
  return *this;
}

inline CommandBuilder& CommandBuilder::arg(const Arg& arg) {
  CommandTree& tree = *tree_;
#ifndef NDEBUG
  tree.check_new_arg(index_, arg);
#endif
  CommandTree::Slice<Arg>& args = tree.args_;
  CommandTree::Command& command = tree.commands_.data[index_];
  if (command.arg_count == 0) {
    command.first_arg = static_cast<std::uint16_t>(args.size);
  }
  if (std::uint32_t{command.first_arg} + command.arg_count != args.size ||
      args.size == args.capacity || command.external_args != nullptr) [[unlikely]] {
    tree.append_arg_slow(index_, arg);
    return *this;
  }
  ::new (static_cast<void*>(args.data + args.size)) Arg(arg);
  ++args.size;
  ++command.arg_count;
  return *this;
}

inline CommandBuilder& CommandBuilder::args(std::span<const Arg> block) {
  CommandTree::Command& command = tree_->commands_.data[index_];
  if (command.arg_count != 0 || block.size() > UINT16_MAX) [[unlikely]] {
    for (const Arg& each : block) {
      arg(each);
    }
    return *this;
  }
#ifndef NDEBUG
  tree_->check_new_args(index_, block);
#endif
  if (!block.empty()) {
    command.external_args = block.data();
    command.arg_count = static_cast<std::uint16_t>(block.size());
  }
  return *this;
}

inline CommandBuilder& CommandBuilder::group(std::string_view id,
                                             std::span<const std::string_view> members) {
  CommandTree& tree = *tree_;
#ifndef NDEBUG
  tree.check_new_group(index_, id);
#endif
  CommandTree::Slice<CommandTree::Group>& groups = tree.groups_;
  CommandTree::Command& command = tree.commands_.data[index_];
  if (command.group_count == 0) {
    command.first_group = static_cast<std::uint16_t>(groups.size);
  }
  if (std::uint32_t{command.first_group} + command.group_count != groups.size ||
      groups.size == groups.capacity) [[unlikely]] {
    tree.append_group_slow(index_, CommandTree::Group{id, members});
    return *this;
  }
  ::new (static_cast<void*>(groups.data + groups.size)) CommandTree::Group{id, members};
  ++groups.size;
  ++command.group_count;
  return *this;
}

inline CommandBuilder CommandBuilder::subcommand(std::string_view name) {
  CommandTree& tree = *tree_;
  CommandTree::Slice<CommandTree::Command>& commands = tree.commands_;
  if (commands.size == commands.capacity) [[unlikely]] {
    return tree.append_command_slow(index_, name);
  }
  const auto child = static_cast<CommandIndex>(commands.size);
  CommandTree::Command* command =
      ::new (static_cast<void*>(commands.data + child)) CommandTree::Command();
  ++commands.size;
  command->name = name;
  command->parent = index_;
  CommandTree::Command& parent = commands.data[index_];
  if (parent.first_child == 0) {
    parent.first_child = child;
  } else {
    commands.data[parent.last_child].next_sibling = child;
  }
  parent.last_child = child;
  return CommandBuilder(tree, child);
}

// ---------------------------------------------------------------------------
// Errors

enum class ErrorKind : std::uint8_t {
  DisplayHelp,
  DisplayHelpOnMissingArgumentOrSubcommand,
  InvalidSubcommand,
  UnknownArgument,
  MissingRequiredArgument,
  MissingSubcommand,
  ValueValidation,
  InvalidValue,
  TooManyValues,
  InvalidUtf8,
  ArgumentConflict,
};

// "InvalidSubcommand", ...: the kind's name as written in the enum.
std::string_view kind_name(ErrorKind kind) noexcept;

class Error {
 public:
  // An error that is not yet formatted against a tree (conversion errors).
  Error(ErrorKind kind, std::string message);

  ErrorKind kind() const noexcept { return kind_; }
  // The bare message ("the subcommand 'x' wasn't recognized"); for the two
  // help kinds, the help text.
  const std::string& message() const noexcept { return message_; }
  // The full text to show the user: for help kinds the help text; otherwise
  // "error: " + message, the usage line and a hint to use --help. Equal to
  // `message()` until the error is formatted.
  const std::string& rendered() const noexcept { return rendered_; }
  // The usage line of the command the error concerns (empty until formatted).
  const std::string& usage() const noexcept { return usage_; }
  bool is_formatted() const noexcept { return formatted_; }
  // Help requests are not failures: they go to standard output, status 0.
  bool is_help() const noexcept;
  int exit_code() const noexcept { return is_help() ? 0 : 2; }

  // Formats this error against the top-level command of `tree`, showing
  // `program_name` in the usage line.
  Error formatted(const CommandTree& tree, std::string_view program_name) const;

  // One-line description: Error { kind: K, message: "..." }.
  std::string debug_text() const;

  friend bool operator==(const Error& a, const Error& b) = default;

 private:
  friend class Matcher;
  ErrorKind kind_;
  bool formatted_ = false;
  std::string message_;
  std::string rendered_;
  std::string usage_;
};

// ---------------------------------------------------------------------------
// Matches

// What matching recorded for one command level. Public setters exist so
// that conversions can be tested with hand-made matches.
class Matches {
 public:
  struct Value {
    std::string_view id;
    ValueType type = ValueType::Text;
    std::string_view text;     // Text and Path (a view into the argument vector)
    std::uint64_t number = 0;  // U64, U32; Flag: 0 or 1
  };
  Matches();
  Matches(Matches&&) noexcept;
  Matches& operator=(Matches&&) noexcept;
  ~Matches();

  // Makes room for `count` values, so recording them allocates once.
  void reserve(std::size_t count) { values_.reserve(count); }

  // Recording. Several values under one id form a list (trailing positionals).
  void add_text(std::string_view id, std::string_view text);
  void add_path(std::string_view id, std::string_view bytes);
  void add_u64(std::string_view id, std::uint64_t value);
  void add_u32(std::string_view id, std::uint32_t value);
  void add_flag(std::string_view id, bool value);
  void set_subcommand(std::string_view name, Matches matches);

  bool contains(std::string_view id) const;

  // Typed extraction. An absent id answers nothing (`std::nullopt`, or an
  // empty list). An id recorded with another type than the one asked for is
  // a programming error: the process stops with a message naming the id.
  // `take_*` removes what it returns.
  std::optional<std::string> take_text(std::string_view id);
  std::optional<std::string> take_path(std::string_view id);  // raw bytes
  std::optional<std::uint64_t> take_u64(std::string_view id);
  std::optional<std::uint32_t> take_u32(std::string_view id);
  std::optional<bool> take_flag(std::string_view id);
  std::vector<std::string> take_texts(std::string_view id);  // all values, in order
  // The matched subcommand (its own name, also when an alias was typed) and
  // its matches; empty when none was matched or it was taken already.
  std::optional<std::pair<std::string, Matches>> take_subcommand();
  std::string_view subcommand_name() const;  // empty when none

  std::span<const Value> values() const { return values_; }

  // Same values in the same order and equal subcommand matches.
  friend bool operator==(const Matches& a, const Matches& b);

 private:
  std::vector<Value> values_;
  std::string_view subcommand_name_;
  std::unique_ptr<Matches> subcommand_;
};

// Matches `argv` against `tree`. `argv[0]` is the program name: it is not
// matched; when it is valid UTF-8, its final path component is the name shown
// in usage and help, otherwise the root command's name is. An empty `argv`
// behaves like one holding only the program name.
Result<Matches, Error> match(const CommandTree& tree, std::span<const std::string_view> argv);

// The program name shown for `argv0`: its final path component, or
// `fallback` when it is empty or not valid UTF-8.
std::string_view display_name(std::string_view argv0, std::string_view fallback) noexcept;

// Help text of a command, as `-h`/`--help` shows it.
std::string render_help(const CommandTree& tree, CommandIndex command,
                        std::string_view program_name);

}  // namespace argparse
