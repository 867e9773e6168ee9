// Error kinds, error values and their formatting against a tree.
#include "argparse/error.h"

#include "argparse/layout.h"
#include "text/debug_quote.h"

namespace argparse {

// Builds error values and turns them into text. A new error renders as its bare message; the
// longer formatted then makes one that also carries a command's usage line and, unless the kind is
// a help kind, renders message and usage together. The shorter formatted passes its own kind and
// message to it, and debug_text takes the kind's spelling from kind_name.
std::string_view kind_name(ErrorKind kind) noexcept {
  switch (kind) {
    case ErrorKind::DisplayHelp:
      return "DisplayHelp";
    case ErrorKind::DisplayHelpOnMissingArgumentOrSubcommand:
      return "DisplayHelpOnMissingArgumentOrSubcommand";
    case ErrorKind::InvalidSubcommand:
      return "InvalidSubcommand";
    case ErrorKind::UnknownArgument:
      return "UnknownArgument";
    case ErrorKind::MissingRequiredArgument:
      return "MissingRequiredArgument";
    case ErrorKind::MissingSubcommand:
      return "MissingSubcommand";
    case ErrorKind::ValueValidation:
      return "ValueValidation";
    case ErrorKind::InvalidValue:
      return "InvalidValue";
    case ErrorKind::TooManyValues:
      return "TooManyValues";
    case ErrorKind::InvalidUtf8:
      return "InvalidUtf8";
    case ErrorKind::ArgumentConflict:
      return "ArgumentConflict";
  }
  return "Unknown";
}

// rendered_ copies message_ because the parameter has been moved from by then; message_ must
// therefore be declared before rendered_, as members initialise in declaration order.
Error::Error(ErrorKind kind, std::string message)
    : kind_(kind), message_(std::move(message)), rendered_(message_) {}

bool Error::is_help() const noexcept {
  return kind_ == ErrorKind::DisplayHelp ||
         kind_ == ErrorKind::DisplayHelpOnMissingArgumentOrSubcommand;
}

// Index 0 is the root, so the usage line is the root command's; this error stays unchanged.
Error Error::formatted(const CommandTree& tree, std::string_view program_name) const {
  return formatted(kind_, message_, tree, 0, program_name);
}

Error Error::formatted(ErrorKind kind, std::string message, const CommandTree& tree,
                       CommandIndex command, std::string_view program_name) {
  Error out(kind, std::move(message));
  out.formatted_ = true;
  out.usage_ = layout::usage_line(tree, command, program_name);
  if (!out.is_help()) {
    out.rendered_ = layout::error_text(out.message_, out.usage_);
  }
  return out;
}

std::string Error::debug_text() const {
  std::string out = "Error { kind: ";
  out += kind_name(kind_);
  out += ", message: ";
  text::append_debug_quoted(out, message_);
  out += " }";
  return out;
}

}  // namespace argparse
