// The members both command families share, generated from their
// declarations. Included where a family's subcommands are declared at
// compile time (`add_subcommands`) and where the members are instantiated.
#pragma once

#include "grammar/cli.h"
#include "grammar/commands_declarations.h"
#include "grammar/live_declarations.h"
#include "grammar/schema.h"

namespace quorl {

template <class Self>
std::string CommandFamily<Self>::debug_text() const {
  std::string out;
  append_debug_text(out);
  return out;
}

template <class Self>
void CommandFamily<Self>::append_debug_text(std::string& out) const {
  schema::append_variant_debug(out, static_cast<const Self&>(*this).value);
}

template <class Self>
constexpr argparse::CommandDeclaration CommandFamily<Self>::add_subcommands(
    argparse::CommandDeclaration command) {
  command.subcommands = schema::family_declarations<typename Self::Variant>;
  return command;
}

template <class Self>
argparse::Result<Self, ParseError> CommandFamily<Self>::from_matches(argparse::Matches& matches) {
  return argparse::Result<Self, ParseError>::built_in_place(
      [&](Self& out) { return from_matches(matches, out); });
}

template <class Self>
std::optional<ParseError> CommandFamily<Self>::from_matches(argparse::Matches& matches, Self& out) {
  return schema::convert_subcommand(out, matches);
}

template <class Self>
bool CommandFamily<Self>::is_known_subcommand(std::string_view name) noexcept {
  return schema::is_command_name<typename Self::Variant>(name);
}

}  // namespace quorl
