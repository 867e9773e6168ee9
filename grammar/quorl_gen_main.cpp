// quorl-gen: writes what follows from the quorl grammar's declaration to
// standard output: a shell completion script, the man page quorl(1) or the
// command reference in Markdown. Its own command line is declared with the
// same parser: help exits 0, a usage error prints the parser's error text
// and exits 2, a failed write exits 1.
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "argparse/argparse.h"
#include "argparse/completion.h"
#include "argparse/man_page.h"
#include "argparse/markdown.h"
#include "grammar/cli.h"

namespace {

constexpr std::string_view kProgram = "quorl-gen";

enum class Output : std::uint8_t { Completion, ManPage, Markdown };

struct GenCommand {
  std::string_view name;
  std::string_view about;
  Output output;
};

constexpr GenCommand kCommands[] = {
    {"completion", "Print a completion script for a shell", Output::Completion},
    {"man", "Print the man page quorl(1) in roff", Output::ManPage},
    {"markdown", "Print the command reference in Markdown", Output::Markdown},
};

argparse::CommandTree build_gen_command() {
  argparse::CommandTree tree(kProgram);
  argparse::CommandBuilder root = tree.root();
  root.about("Shell completions, a man page and a command reference for quorl, from its grammar")
      .subcommand_required()
      .help_when_empty();
  for (const GenCommand& command : kCommands) {
    argparse::CommandBuilder sub = root.subcommand(command.name).about(command.about);
    if (command.output == Output::Completion) {
      sub.subcommand_required().help_when_empty();
      for (const argparse::ShellEntry& shell : argparse::kCompletionShells) {
        sub.subcommand(shell.name).about(shell.about);
      }
    }
  }
  return tree;
}

// The day shown on the man page: that of SOURCE_DATE_EPOCH when it is set
// (so that a build can be reproduced), else today, in UTC.
std::optional<std::string> page_date() {
  std::time_t seconds = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch != nullptr) {
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(epoch, &end, 10);
    if (*epoch == '\0' || *end != '\0' || errno != 0 || value < 0) {
      return std::nullopt;
    }
    seconds = static_cast<std::time_t>(value);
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
  const argparse::CommandTree gen = build_gen_command();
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
  for (const GenCommand& each : kCommands) {
    if (!command || each.name != command->first) {
      continue;
    }
    if (each.output == Output::Completion) {
      for (const argparse::ShellEntry& shell : argparse::kCompletionShells) {
        if (shell.name == command->second.subcommand_name()) {
          out = argparse::completion_script(quorl, shell.shell);
        }
      }
    } else if (each.output == Output::ManPage) {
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
