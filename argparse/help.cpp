// Help texts.
#include "argparse/help.h"

#include <algorithm>
#include <vector>

#include "argparse/layout.h"
#include "text/utf8.h"

namespace argparse {

namespace {

// One line of a section. An empty `right` ends the line straight after `left`, so no padding
// trails.
struct Row {
  std::string left;
  std::string right;
};

// Writes a titled section of two aligned columns.
void append_section(std::string& out, std::string_view title, const std::vector<Row>& rows) {
  // Counted in characters rather than bytes, so that names with multi-byte characters still line
  // up.
  std::size_t width = 0;
  for (const Row& row : rows) {
    width = std::max(width, text::char_count(row.left));
  }
  out += '\n';
  out += title;
  out += ":\n";
  for (const Row& row : rows) {
    out += "  ";
    out += row.left;
    if (!row.right.empty()) {
      // No `left` is wider than `width`, so the subtraction cannot wrap. With a widest name of 5,
      // "init" gets 5 - 4 + 2 = 3 spaces and "fetch" gets 2.
      out.append(width - text::char_count(row.left) + 2, ' ');
      out += row.right;
    }
    out += '\n';
  }
}

}  // namespace

std::string render_help(const CommandTree& tree, CommandIndex command,
                        std::string_view program_name) {
  const CommandDeclaration& cmd = tree.command(command);
  const std::span<const Arg> args = tree.command(command).args;
  std::string out;
  if (!cmd.about.empty()) {
    out += cmd.about;
    out += "\n\n";
  }
  out += layout::usage_line(tree, command, program_name);
  out += '\n';

  if (!cmd.subcommands.empty()) {
    std::vector<Row> rows;
    // Index 0 is the top-level command, which is nobody's child, so it can mark the end of the
    // sibling chain.
    for (CommandIndex child = tree.first_child(command); child != 0;
         child = tree.next_sibling(child)) {
      const CommandDeclaration& sub = tree.command(child);
      if (!sub.hidden) {
        rows.push_back(Row{std::string(sub.name), std::string(sub.about)});
      }
    }
    // Added after the loop, so a command whose subcommands are all hidden still gets a section,
    // with this row alone.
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
      // Four spaces are the width of a short form with its separator, as in "-v, ".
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
