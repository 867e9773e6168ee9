/*
 * Binds LiveCommand to the schema templates, which need the declarations included here; debug_text
 * starts an empty string and leaves the rendering to append_debug_text, which extends its caller's
 * text.
 */
#include "grammar/live_declarations.h"

namespace quorl {

std::string LiveCommand::debug_text() const {
  std::string out;
  append_debug_text(out);
  return out;
}

void LiveCommand::append_debug_text(std::string& out) const {
  schema::append_debug(out, value);
}

argparse::CommandBuilder LiveCommand::add_subcommands(argparse::CommandBuilder live) {
  schema::declare_all<Variant>(live);
  return live;
}

argparse::Result<LiveCommand, ParseError> LiveCommand::from_matches(argparse::Matches& matches) {
  return schema::convert_subcommand<LiveCommand>(matches);
}

}  // namespace quorl
