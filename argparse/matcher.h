// Matching an argument vector against a command tree.
#pragma once

#include <span>
#include <string_view>

#include "argparse/command_tree.h"
#include "argparse/error.h"
#include "argparse/matches.h"
#include "argparse/result.h"

namespace argparse {

// Matches `argv` against `tree`: the matches, or an error already formatted
// against the tree. `argv[0]` is the program name: it is not matched; when it
// is valid UTF-8, its final path component is the name shown in usage and
// help, otherwise the root command's name is. An empty `argv` behaves like
// one holding only the program name.
Result<Matches, Error> match(const CommandTree& tree, std::span<const std::string_view> argv);

// The program name shown for `argv0`: its final path component, or
// `fallback` when it is empty or not valid UTF-8.
std::string_view display_name(std::string_view argv0, std::string_view fallback) noexcept;

}  // namespace argparse
