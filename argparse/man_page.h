// A man page, section 1, for the program a command tree declares.
#pragma once

#include <string>
#include <string_view>

#include "argparse/command_tree.h"

namespace argparse {

// The page in roff (man macros): NAME, SYNOPSIS, DESCRIPTION (the root's
// about text), OPTIONS, COMMANDS (every subcommand that help lists, with its
// usage, arguments and options). `date` ("2024-05-31") is shown in the
// footer.
std::string man_page(const CommandTree& tree, std::string_view date);

}  // namespace argparse
