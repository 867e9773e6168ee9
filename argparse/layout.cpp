// Pieces of text shared by help rendering, error formatting and references.
#include "argparse/layout.h"

#include <array>

namespace argparse {

namespace layout {

void append_command_path(std::string& out, const CommandTree& tree, CommandIndex command,
                         std::string_view program_name) {
  // Collect the chain bottom-up, then write it top-down.
  std::array<CommandIndex, 32> chain{};
  std::size_t depth = 0;
  // The root is not collected, since `program_name` stands for it. The walk ends there or after 32
  // names.
  for (CommandIndex at = command; at != 0 && depth < chain.size(); at = tree.parent(at)) {
    chain[depth++] = at;
  }
  out += program_name;
  // The last index stored is the one nearest the root: a chain of `start`, `group` is written as
  // "tool group start".
  while (depth > 0) {
    out += ' ';
    out += tree.command(chain[--depth]).name;
  }
}

namespace {

// Flags count as options here; the implicit help flag does not, as it is not among the declared
// arguments.
bool has_options(std::span<const Arg> args) {
  for (const Arg& arg : args) {
    if (arg.form != ArgForm::Positional) {
      return true;
    }
  }
  return false;
}

// The id is used as it is spelled, without upper-casing. The result is a view, valid only as long
// as the argument's text.
std::string_view value_name_of(const Arg& arg) {
  return arg.value_name.empty() ? arg.id : arg.value_name;
}

// Shared by usage_text and usage_line, which differ only in the "Usage: " prefix. Positionals keep
// their declaration order.
void append_usage(std::string& out, const CommandTree& tree, CommandIndex command,
                  std::string_view program_name) {
  const CommandDeclaration& cmd = tree.command(command);
  const std::span<const Arg> args = tree.command(command).args;
  append_command_path(out, tree, command, program_name);
  if (has_options(args)) {
    out += " [OPTIONS]";
  }
  for (const Arg& arg : args) {
    if (arg.form == ArgForm::Positional) {
      out += ' ';
      append_arg_display(out, arg);
    }
  }
  // Hidden subcommands count too, so a command with only hidden ones still shows the placeholder.
  if (!cmd.subcommands.empty()) {
    out += cmd.subcommand_required ? " <COMMAND>" : " [COMMAND]";
  }
}

}  // namespace

std::string usage_text(const CommandTree& tree, CommandIndex command,
                       std::string_view program_name) {
  std::string out;
  append_usage(out, tree, command, program_name);
  return out;
}

std::string usage_line(const CommandTree& tree, CommandIndex command,
                       std::string_view program_name) {
  std::string out = "Usage: ";
  append_usage(out, tree, command, program_name);
  return out;
}

void append_arg_display(std::string& out, const Arg& arg, bool with_short) {
  if (arg.form == ArgForm::Positional) {
    out += arg.is_required ? '<' : '[';
    out += value_name_of(arg);
    out += arg.is_required ? '>' : ']';
    if (arg.is_trailing) {
      out += "...";
    }
    return;
  }
  // An argument with only a short spelling shows it even when `with_short` is off; otherwise it
  // would have no name at all.
  if (arg.short_name != '\0' && (with_short || arg.long_name.empty())) {
    out += '-';
    out += arg.short_name;
    if (!arg.long_name.empty()) {
      out += ", ";
    }
  }
  if (!arg.long_name.empty()) {
    out += "--";
    out += arg.long_name;
  }
  if (arg.form == ArgForm::Option) {
    out += " <";
    out += value_name_of(arg);
    out += '>';
  }
}

std::string arg_display(const Arg& arg) {
  std::string out;
  append_arg_display(out, arg);
  return out;
}

std::string error_text(std::string_view message, std::string_view usage) {
  std::string out;
  // The fixed pieces take 47 bytes (7 + 2 + 2 + 36), so 64 covers them and the text is built
  // without growing again.
  out.reserve(message.size() + usage.size() + 64);
  out += "error: ";
  out += message;
  out += "\n\n";
  // An empty usage also drops its blank line, which leaves a single one before the hint.
  if (!usage.empty()) {
    out += usage;
    out += "\n\n";
  }
  out += "For more information, try '--help'.\n";
  return out;
}

bool declares_long(std::span<const Arg> args, std::string_view long_name) noexcept {
  for (const Arg& arg : args) {
    if (arg.form != ArgForm::Positional && arg.long_name == long_name) {
      return true;
    }
  }
  return false;
}

// Expects a real letter: '\0' marks a missing short name and would match an option that has none.
bool declares_short(std::span<const Arg> args, char short_name) noexcept {
  for (const Arg& arg : args) {
    if (arg.form != ArgForm::Positional && arg.short_name == short_name) {
      return true;
    }
  }
  return false;
}

std::string arg_help(const Arg& arg) {
  std::string help(arg.help_text);
  // A flag's default is not shown even if one is set. The space goes in only after help text:
  // "Wait this long [default: 500]", but "[default: fast]" alone.
  if (arg.has_default && arg.form != ArgForm::Flag) {
    if (!help.empty()) {
      help += ' ';
    }
    help += "[default: ";
    help += arg.default_text;
    help += ']';
  }
  return help;
}

}  // namespace layout

}  // namespace argparse
