// The members both command families share, generated from their declarations.
#include "grammar/commands_declarations.h"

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
argparse::CommandBuilder CommandFamily<Self>::add_subcommands(argparse::CommandBuilder parent) {
  schema::declare_all<typename Self::Variant>(parent);
  return parent;
}

template <class Self>
argparse::Result<Self, ParseError> CommandFamily<Self>::from_matches(argparse::Matches& matches) {
  return argparse::Result<Self, ParseError>::built_in_place(
      [&](Self& out) { return fill_from_matches(out, matches); });
}

template <class Self>
std::optional<ParseError> CommandFamily<Self>::fill_from_matches(Self& out,
                                                                 argparse::Matches& matches) {
  return schema::convert_subcommand(out, matches);
}

template <class Self>
bool CommandFamily<Self>::is_known_subcommand(std::string_view name) noexcept {
  return schema::is_command_name<typename Self::Variant>(name);
}

template class CommandFamily<LiveCommand>;
template class CommandFamily<Commands>;

}  // namespace quorl
