#include "grammar/cli.h"

#include <vector>

#include "argparse/matcher.h"
#include "grammar/command_family.h"

namespace quorl {
namespace {

constexpr std::string_view kProgram = "quorl";

constexpr argparse::ArgGroup kCliGroup[] = {{"Cli", {}}};

// The top-level command, its subcommands those of `Commands` (which holds
// `live` with the subcommands of `LiveCommand`).
constexpr argparse::CommandDeclaration kQuorl =
    Commands::add_subcommands({.name = kProgram,
                               .about = "Carrier quorl messaging for Claude Code",
                               .help_when_empty = true,
                               .groups = kCliGroup});

static_assert(argparse::command_count(kQuorl) <= argparse::CommandTree::kCommandsInRoom,
              "the quorl tree no longer fits in a tree's own room, so building it allocates");

}  // namespace

argparse::CommandTree Cli::build_command() {
  return argparse::CommandTree(argparse::tree_image<kQuorl>);
}

argparse::Result<Cli, ParseError> Cli::from_matches(argparse::Matches& matches) {
  return argparse::Result<Cli, ParseError>::built_in_place(
      [&](Cli& cli) -> std::optional<ParseError> {
        if (!Commands::is_known_subcommand(matches.subcommand_name()))
          return std::nullopt;
        return Commands::from_matches(matches, cli.command.emplace());
      });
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
