// A command reference in Markdown for the program a command tree declares.
#pragma once

#include <string>

#include "argparse/command_tree.h"

namespace argparse {

// The same content as `man_page`: name, synopsis, description, options and
// every subcommand that help lists, with an index of the commands.
std::string markdown_reference(const CommandTree& tree);

}  // namespace argparse
