/*
 * Flattens a command tree into a Document of finished strings that a renderer can walk without the
 * tree. The root comes first with its usage and items, then the help flag, then a walk of the
 * subcommands that appends one Entry per visible command to a shared vector. Names and about texts
 * are kept as views, so the text they point at must outlive the Document.
 */
#include "argparse/reference.h"

#include "argparse/layout.h"

namespace argparse::reference {

namespace {

void add_items(const CommandTree& tree, CommandIndex index, std::vector<Item>& arguments,
               std::vector<Item>& options) {
  // One pass fills both lists, so each keeps declaration order. Whatever is not positional, flags
  // included, counts as an option.
  for (const Arg& arg : tree.command(index).args) {
    std::string display;
    layout::append_arg_display(display, arg, true);
    auto& items = arg.form == ArgForm::Positional ? arguments : options;
    items.push_back(Item{std::move(display), layout::arg_help(arg)});
  }
}

void add_listed_below(const CommandTree& tree, CommandIndex parent, std::string_view program,
                      std::vector<Entry>& out) {
  // Index 0 is the root, which is nobody's child, so it can mark the end of the siblings.
  for (CommandIndex child = tree.first_child(parent); child != 0;
       child = tree.next_sibling(child)) {
    const CommandDeclaration& command = tree.command(child);
    // Skipping here also skips the recursion below, so a visible child of a hidden command is left
    // out too.
    if (command.hidden) {
      continue;
    }
    Entry entry;
    layout::append_command_path(entry.path, tree, child, program);
    entry.usage = layout::usage_text(tree, child, program);
    entry.about = command.about;
    add_items(tree, child, entry.arguments, entry.options);
    // Stored before the recursion so that a parent precedes its children: "tool group", then "tool
    // group start".
    out.push_back(std::move(entry));
    add_listed_below(tree, child, program, out);
  }
}

}  // namespace

Document describe(const CommandTree& tree) {
  const CommandDeclaration& root = tree.command(0);
  Document document;
  document.name = root.name;
  document.about = root.about;
  document.synopsis = layout::usage_text(tree, 0, root.name);
  add_items(tree, 0, document.arguments, document.options);
  const std::span<const Arg> args = tree.command(0).args;
  // A root that declares its own -h or --help takes that form away from the built-in flag; with
  // both taken, no item is added.
  const bool long_help = !layout::declares_long(args, "help");
  const bool short_help = !layout::declares_short(args, 'h');
  if (long_help || short_help) {
    std::string display = short_help ? "-h" : "";
    display += long_help && short_help ? ", " : "";
    display += long_help ? "--help" : "";
    std::string help(layout::kHelpFlagAbout);
    help += ". Every command accepts it.";
    document.options.push_back(Item{std::move(display), std::move(help)});
  }
  add_listed_below(tree, 0, root.name, document.commands);
  // Tests the declared subcommands, not the listed ones, so a root with only hidden subcommands
  // still gets this entry.
  if (!root.subcommands.empty()) {
    Entry help;
    help.path = std::string(root.name) + " help";
    help.usage = help.path + " [COMMAND]...";
    help.about = layout::kHelpCommandAbout;
    document.commands.push_back(std::move(help));
  }
  return document;
}

}  // namespace argparse::reference
