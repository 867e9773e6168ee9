// What a reference of a command tree says, before it is written in a
// format: the man page and the Markdown reference both render this, so
// they always say the same.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "argparse/command_tree.h"

namespace argparse::reference {

struct Item {
  std::string display;  // "<ID>", "[MODE]", "-m, --message <MESSAGE>"
  std::string help;     // the help column of --help: help text and default
};

struct Entry {
  std::string path;   // "quorl live start"
  std::string usage;  // "quorl live start [OPTIONS] <ID>"
  std::string_view about;
  std::vector<Item> arguments;
  std::vector<Item> options;
};

struct Document {
  std::string_view name;        // the program: the root command's name
  std::string_view about;       // the root command's about text
  std::string synopsis;         // the root command's usage
  std::vector<Item> arguments;  // the root command's own arguments
  // The root command's own options, then the help flag (said once here,
  // since every command has it).
  std::vector<Item> options;
  // Every subcommand that help lists, depth first in declaration order
  // (hidden ones and everything below them left out), then the help
  // subcommand when the root has subcommands.
  std::vector<Entry> commands;
};

Document describe(const CommandTree& tree);

// Appends `heading`, each item as `append_item(out, item)` writes it, then
// `closing`; nothing at all when there are no items.
template <class AppendItem>
void append_section(std::string& out, std::string_view heading, const std::vector<Item>& items,
                    AppendItem append_item, std::string_view closing = {}) {
  if (items.empty())
    return;
  out += heading;
  for (const Item& item : items)
    append_item(out, item);
  out += closing;
}

}  // namespace argparse::reference
