// quorl-gen: writes what follows from the quorl grammar's declaration to
// standard output: a shell completion script, the man page quorl(1) or the
// command reference in Markdown. Its own command line is declared with the
// same parser: help exits 0, a usage error prints the parser's error text
// and exits 2, a failed write exits 1.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "argparse/command_tree.h"
#include "argparse/completion.h"
#include "argparse/man_page.h"
#include "argparse/markdown.h"
#include "argparse/matcher.h"
#include "grammar/cli.h"
#include "text/decimal.h"

namespace {

constexpr std::string_view kProgram = "quorl-gen";

enum class Output : std::uint8_t { Completion, ManPage, Markdown };

// The completion command's subcommands: one per shell scripts are made for.
constexpr auto kShellCommands = [] {
  std::array<argparse::CommandDeclaration, std::size(argparse::kCompletionShells)> shells{};
  for (std::size_t i = 0; i < shells.size(); ++i) {
    shells[i] = {.name = argparse::kCompletionShells[i].name,
                 .about = argparse::kCompletionShells[i].about};
  }
  return shells;
}();

// The subcommands, in help order, and what each writes. A completion without
// its shell is a usage error, not help: its output is meant for a file.
constexpr argparse::CommandDeclaration kCommands[] = {
    {.name = "completion",
     .about = "Print a completion script for a shell",
     .subcommand_required = true,
     .subcommands = kShellCommands},
    {.name = "man", .about = "Print the man page quorl(1) in roff"},
    {.name = "markdown", .about = "Print the command reference in Markdown"},
};
constexpr Output kOutputs[] = {Output::Completion, Output::ManPage, Output::Markdown};
static_assert(std::size(kOutputs) == std::size(kCommands));

constexpr argparse::CommandDeclaration kGen = {
    .name = kProgram,
    .about = "Shell completions, a man page and a command reference for quorl, from its grammar",
    .subcommand_required = true,
    .help_when_empty = true,
    .subcommands = kCommands};

// The day shown on the man page: that of SOURCE_DATE_EPOCH when it is set
// (so that a build can be reproduced), else today, in UTC. The variable
// holds digits alone, as `date +%s` prints them.
std::optional<std::string> page_date() {
  std::time_t seconds = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch != nullptr) {
    const text::DecimalReading reading =
        text::read_decimal(epoch, {}, std::numeric_limits<std::time_t>::max());
    if (!reading.ok()) {
      return std::nullopt;
    }
    seconds = static_cast<std::time_t>(reading.value);
  }
  std::tm day{};
  char text[32];
  if (gmtime_r(&seconds, &day) == nullptr ||
      std::strftime(text, sizeof text, "%Y-%m-%d", &day) == 0) {
    return std::nullopt;
  }
  return std::string(text);
}

int write_all(std::FILE* stream, std::string_view text) {
  const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  return written && std::fflush(stream) == 0 ? 0 : 1;
}

int fail(std::string_view message) {
  std::string line = "error: ";
  line += message;
  line += '\n';
  write_all(stderr, line);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> words(argv, argv + argc);
  const argparse::CommandTree gen(argparse::tree_image<kGen>);
  auto matched = argparse::match(gen, words);
  if (!matched.ok()) {
    const argparse::Error& error = matched.error();
    const int written = write_all(error.is_help() ? stdout : stderr, error.rendered());
    return written == 0 ? error.exit_code() : 1;
  }
  // The tree requires a subcommand, so matching named one of kCommands
  // (and, for completion, one of the shells).
  auto command = matched.value().take_subcommand();
  const argparse::CommandTree quorl = quorl::Cli::build_command();
  std::string out;
  for (std::size_t i = 0; i < std::size(kCommands); ++i) {
    if (!command || kCommands[i].name != command->first) {
      continue;
    }
    if (kOutputs[i] == Output::Completion) {
      for (const argparse::ShellEntry& shell : argparse::kCompletionShells) {
        if (shell.name == command->second.subcommand_name()) {
          out = argparse::completion_script(quorl, shell.shell);
        }
      }
    } else if (kOutputs[i] == Output::ManPage) {
      const std::optional<std::string> date = page_date();
      if (!date) {
        return fail("SOURCE_DATE_EPOCH is not a number of seconds since 1970");
      }
      out = argparse::man_page(quorl, *date);
    } else {
      out = argparse::markdown_reference(quorl);
    }
  }
  if (out.empty()) {
    return fail("no output for this command line");  // a guard: every command writes one
  }
  if (write_all(stdout, out) != 0) {
    return fail("cannot write to standard output");
  }
  return 0;
}
