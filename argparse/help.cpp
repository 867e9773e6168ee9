// Help texts, usage lines and the names of arguments as users see them.
#include <algorithm>
#include <array>
#include <vector>

#include "argparse/argparse.h"
#include "argparse/layout.h"

namespace argparse {

namespace layout {

void append_command_path(std::string& out, const CommandTree& tree, CommandIndex command,
                         std::string_view program_name) {
  // Collect the chain bottom-up, then write it top-down.
  std::array<CommandIndex, 32> chain{};
  std::size_t depth = 0;
  for (CommandIndex at = command; at != 0 && depth < chain.size(); at = tree.command(at).parent) {
    chain[depth++] = at;
  }
  out += program_name;
  while (depth > 0) {
    out += ' ';
    out += tree.command(chain[--depth]).name;
  }
}

namespace {

bool has_options(std::span<const Arg> args) {
  for (const Arg& arg : args) {
    if (arg.form != ArgForm::Positional) {
      return true;
    }
  }
  return false;
}

std::string_view value_name_of(const Arg& arg) {
  return arg.value_name.empty() ? arg.id : arg.value_name;
}

void append_usage(std::string& out, const CommandTree& tree, CommandIndex command,
                  std::string_view program_name) {
  const CommandTree::Command& cmd = tree.command(command);
  const std::span<const Arg> args = tree.args_of(command);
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
  if (cmd.first_child != 0) {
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
  out.reserve(message.size() + usage.size() + 64);
  out += "error: ";
  out += message;
  out += "\n\n";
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

std::size_t display_width(std::string_view text) noexcept {
  std::size_t width = 0;
  for (const char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      ++width;
    }
  }
  return width;
}

}  // namespace layout

namespace {

struct Row {
  std::string left;
  std::string right;
};

// Writes a titled section of two aligned columns.
void append_section(std::string& out, std::string_view title, const std::vector<Row>& rows) {
  std::size_t width = 0;
  for (const Row& row : rows) {
    width = std::max(width, layout::display_width(row.left));
  }
  out += '\n';
  out += title;
  out += ":\n";
  for (const Row& row : rows) {
    out += "  ";
    out += row.left;
    if (!row.right.empty()) {
      out.append(width - layout::display_width(row.left) + 2, ' ');
      out += row.right;
    }
    out += '\n';
  }
}

}  // namespace

std::string render_help(const CommandTree& tree, CommandIndex command,
                        std::string_view program_name) {
  const CommandTree::Command& cmd = tree.command(command);
  const std::span<const Arg> args = tree.args_of(command);
  std::string out;
  if (!cmd.about.empty()) {
    out += cmd.about;
    out += "\n\n";
  }
  out += layout::usage_line(tree, command, program_name);
  out += '\n';

  if (cmd.first_child != 0) {
    std::vector<Row> rows;
    for (CommandIndex child = cmd.first_child; child != 0;
         child = tree.command(child).next_sibling) {
      const CommandTree::Command& sub = tree.command(child);
      if (!sub.hidden) {
        rows.push_back(Row{std::string(sub.name), std::string(sub.about)});
      }
    }
    rows.push_back(Row{"help", std::string(layout::kHelpCommandAbout)});
    append_section(out, "Commands", rows);
  }

  std::vector<Row> positionals;
  std::vector<Row> options;
  for (const Arg& arg : args) {
    if (arg.form == ArgForm::Positional) {
      positionals.push_back(Row{layout::arg_display(arg), layout::arg_help(arg)});
      continue;
    }
    std::string left;
    if (arg.short_name == '\0' && !arg.long_name.empty()) {
      left = "    ";  // keeps long names aligned under those with a short form
    }
    layout::append_arg_display(left, arg, true);
    options.push_back(Row{std::move(left), layout::arg_help(arg)});
  }
  if (!layout::declares_long(args, "help") && !layout::declares_short(args, 'h')) {
    options.push_back(Row{"-h, --help", std::string(layout::kHelpFlagAbout)});
  }
  if (!positionals.empty()) {
    append_section(out, "Arguments", positionals);
  }
  if (!options.empty()) {
    append_section(out, "Options", options);
  }
  return out;
}

}  // namespace argparse
