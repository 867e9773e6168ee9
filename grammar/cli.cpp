#include "grammar/cli.h"

#include <vector>

namespace quorl {
namespace {

constexpr std::string_view kProgram = "quorl";

// Sizes the tree's flat arrays exactly: the root, the top-level and live
// subcommands. Arguments need no room: every variant's arguments are a
// static block the tree references.
constexpr std::size_t kCommandCount =
    1 + std::variant_size_v<Commands::Variant> + std::variant_size_v<LiveCommand::Variant>;

}  // namespace

argparse::CommandTree Cli::build_command() {
  argparse::CommandTree tree(kProgram, kCommandCount);
  argparse::CommandBuilder root = tree.root();
  root.group("Cli");
  Commands::add_subcommands(root);
  root.about("Carrier quorl messaging for Claude Code").help_when_empty();
  return tree;
}

argparse::Result<Cli, ParseError> Cli::from_matches(argparse::Matches& matches) {
  if (!Commands::is_known_subcommand(matches.subcommand_name()))
    return Cli{};
  auto command = Commands::from_matches(matches);
  if (!command.ok())
    return std::move(command).error();
  return Cli{std::move(command).value()};
}

argparse::Result<Cli, ParseError> Cli::parse_argv(std::span<const std::string_view> argv) {
  const argparse::CommandTree tree = build_command();
  auto matched = argparse::match(tree, argv);
  if (!matched.ok())
    return std::move(matched).error();
  // One result object, returned by name on every path, so that the record
  // is never moved on its way out.
  auto converted = from_matches(matched.value());
  if (!converted.ok()) {
    // A conversion error is shown like a matching error: against a fresh
    // tree, with the top-level usage line.
    const argparse::CommandTree fresh = build_command();
    const std::string_view program =
        argparse::display_name(argv.empty() ? std::string_view() : argv.front(), kProgram);
    converted = converted.error().formatted(fresh, program);
  }
  return converted;
}

argparse::Result<Cli, ParseError> Cli::parse_argv(std::span<const std::string> argv) {
  std::vector<std::string_view> views(argv.begin(), argv.end());
  return parse_argv(std::span<const std::string_view>(views));
}

argparse::Result<Cli, ParseError> Cli::parse_argv(std::initializer_list<std::string_view> argv) {
  return parse_argv(std::span<const std::string_view>(argv.begin(), argv.size()));
}

}  // namespace quorl
