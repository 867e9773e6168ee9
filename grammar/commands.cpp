/*
 * Converts parsed matches into a `Commands` value and writes such a value as debug text. Each
 * member leaves the work to `schema` templates driven by the declarations.
 */
#include "grammar/commands_declarations.h"

namespace quorl {

std::string Commands::debug_text() const {
  std::string out;
  append_debug_text(out);
  return out;
}

void Commands::append_debug_text(std::string& out) const {
  schema::append_debug(out, value);
}

argparse::Result<Commands, ParseError> Commands::from_matches(argparse::Matches& matches) {
  return schema::convert_subcommand<Commands>(matches);
}

bool Commands::is_known_subcommand(std::string_view name) noexcept {
  return schema::is_command_name<Variant>(name);
}

}  // namespace quorl
