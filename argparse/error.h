// What matching or a conversion refuses: a categorised error value, and its
// formatting against a tree.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "argparse/command_tree.h"

namespace argparse {

enum class ErrorKind : std::uint8_t {
  DisplayHelp,
  DisplayHelpOnMissingArgumentOrSubcommand,
  InvalidSubcommand,
  UnknownArgument,
  MissingRequiredArgument,
  MissingSubcommand,
  ValueValidation,
  InvalidValue,
  TooManyValues,
  InvalidUtf8,
  ArgumentConflict,
};

// "InvalidSubcommand", ...: the kind's name as written in the enum.
std::string_view kind_name(ErrorKind kind) noexcept;

class Error {
 public:
  // An error that is not yet formatted against a tree (conversion errors).
  Error(ErrorKind kind, std::string message);

  ErrorKind kind() const noexcept { return kind_; }
  // The bare message ("the subcommand 'x' wasn't recognized"); for the two
  // help kinds, the help text.
  const std::string& message() const noexcept { return message_; }
  // The full text to show the user: for help kinds the help text; otherwise
  // "error: " + message, the usage line and a hint to use --help. Equal to
  // `message()` until the error is formatted.
  const std::string& rendered() const noexcept { return rendered_; }
  // The usage line of the command the error concerns (empty until formatted).
  const std::string& usage() const noexcept { return usage_; }
  bool is_formatted() const noexcept { return formatted_; }
  // Help requests are not failures: they go to standard output, status 0.
  bool is_help() const noexcept;
  int exit_code() const noexcept { return is_help() ? 0 : 2; }

  // Formats this error against the top-level command of `tree`, showing
  // `program_name` in the usage line.
  Error formatted(const CommandTree& tree, std::string_view program_name) const;
  // Formatted against `command` of `tree`: its usage line and, unless the
  // kind is a help kind, the error layout around the message.
  static Error formatted(ErrorKind kind, std::string message, const CommandTree& tree,
                         CommandIndex command, std::string_view program_name);

  // One-line description: Error { kind: K, message: "..." }.
  std::string debug_text() const;

  friend bool operator==(const Error& a, const Error& b) = default;

 private:
  ErrorKind kind_;
  bool formatted_ = false;
  std::string message_;
  std::string rendered_;
  std::string usage_;
};

}  // namespace argparse
