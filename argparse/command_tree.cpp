// Finding subcommands in a tree.
#include "argparse/command_tree.h"

namespace argparse {

CommandIndex CommandTree::find_subcommand(CommandIndex parent, std::string_view name) const {
  for (CommandIndex child = first_child(parent); child != 0; child = next_sibling(child)) {
    const CommandDeclaration& command = *nodes_[child].declaration;
    // The emptiness check keeps an empty `name` from matching a command that has no alias, since a
    // missing alias is stored as empty text.
    if (command.name == name || (!command.alias.empty() && command.alias == name)) {
      return child;
    }
  }
  return 0;
}

}  // namespace argparse
