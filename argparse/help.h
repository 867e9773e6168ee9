// Help texts, as `-h`/`--help` and the `help` subcommand show them.
#pragma once

#include <string>
#include <string_view>

#include "argparse/command_tree.h"

namespace argparse {

// Help text of `command` of `tree`: its about text, usage, listed
// subcommands, arguments and options.
std::string render_help(const CommandTree& tree, CommandIndex command,
                        std::string_view program_name);

}  // namespace argparse
