// Pieces of text shared by help rendering and error formatting.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "argparse/command_tree.h"

namespace argparse::layout {

// "quorl live start": the program name followed by the command names from
// the top level down to `command`.
void append_command_path(std::string& out, const CommandTree& tree, CommandIndex command,
                         std::string_view program_name);

// "quorl live start [OPTIONS] <ID>": how a command is used.
std::string usage_text(const CommandTree& tree, CommandIndex command,
                       std::string_view program_name);

// "Usage: " followed by the usage text.
std::string usage_line(const CommandTree& tree, CommandIndex command,
                       std::string_view program_name);

// What help, completions and references say of the facilities every command
// has without declaring them: the help flag and the help subcommand.
inline constexpr std::string_view kHelpFlagAbout = "Print help";
inline constexpr std::string_view kHelpCommandAbout =
    "Print this message or the help of the given subcommand(s)";

// Whether a command's own arguments take the spelling "--help" or "-h" (the
// implicit flag then answers only to the other one, and help shows neither).
bool declares_long(std::span<const Arg> args, std::string_view long_name) noexcept;
bool declares_short(std::span<const Arg> args, char short_name) noexcept;

// The help column of an argument: its help text, then "[default: X]" for an
// option or positional with a default.
std::string arg_help(const Arg& arg);

// How an argument is named in usage and messages: "<ID>", "[MODE]",
// "[MESSAGE]...", "--period <PERIOD>", "-m, --message <MESSAGE>" (the short
// spelling is added only when `with_short` is set), "--fix".
void append_arg_display(std::string& out, const Arg& arg, bool with_short = false);
std::string arg_display(const Arg& arg);

// The full text of an error: "error: " + message, the usage line and a hint.
std::string error_text(std::string_view message, std::string_view usage);

}  // namespace argparse::layout
