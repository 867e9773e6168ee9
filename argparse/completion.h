// Shell completion scripts for the program a command tree declares.
//
// A script knows every command, alias, option and positional of the tree and
// follows a command line the way `match` reads it, so that it offers what may
// come next: subcommand names (listed ones only, with "help"), the options not
// yet given (when the word starts with "-"), file names where a path is
// expected, and nothing where any other value is. Hidden subcommands and
// aliases are never offered but are followed when typed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "argparse/command_tree.h"

namespace argparse {

enum class Shell : std::uint8_t { Bash, Zsh, Fish };

struct ShellEntry {
  std::string_view name;
  Shell shell;
  std::string_view about;
};

// The shells scripts are made for, by the name users know them by.
inline constexpr ShellEntry kCompletionShells[] = {
    {"bash", Shell::Bash, "Completion script for bash"},
    {"zsh", Shell::Zsh, "Completion script for zsh"},
    {"fish", Shell::Fish, "Completion script for fish"},
};

// A script for `shell` that completes command lines of the tree's program
// (the root command's name). Loading it defines its functions and registers
// them; it sets no variable or shell option.
std::string completion_script(const CommandTree& tree, Shell shell);

}  // namespace argparse
