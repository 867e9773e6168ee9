// Pieces of text shared by help rendering and error formatting.
#pragma once

#include <string>
#include <string_view>

#include "argparse/argparse.h"

namespace argparse::layout {

// "quorl live start": the program name followed by the command names from
// the top level down to `command`.
void append_command_path(std::string& out, const CommandTree& tree, CommandIndex command,
                         std::string_view program_name);

// "Usage: quorl live start [OPTIONS] <ID>".
std::string usage_line(const CommandTree& tree, CommandIndex command,
                       std::string_view program_name);

// How an argument is named in usage and messages: "<ID>", "[MODE]",
// "[MESSAGE]...", "--period <PERIOD>", "-m, --message <MESSAGE>" (the short
// spelling is added only when `with_short` is set), "--fix".
void append_arg_display(std::string& out, const Arg& arg, bool with_short = false);
std::string arg_display(const Arg& arg);

// The full text of an error: "error: " + message, the usage line and a hint.
std::string error_text(std::string_view message, std::string_view usage);

// Number of code points, used to align columns.
std::size_t display_width(std::string_view text) noexcept;

}  // namespace argparse::layout
