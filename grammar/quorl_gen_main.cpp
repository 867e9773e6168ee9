// quorl-gen: writes what follows from the quorl grammar's declaration to
// standard output: a shell completion script, the man page quorl(1) or the
// command reference in Markdown. Its own command line is declared with the
// same parser: help exits 0, a usage error prints the parser's error text
// and exits 2, a failed write exits 1.
#include <cerrno>
#include <chrono>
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

argparse::CommandTree build_gen_command() {
  argparse::CommandTree tree(kProgram);
  argparse::CommandBuilder root = tree.root();
  root.about("Shell completions, a man page and a command reference for quorl, from its grammar")
      .subcommand_required()
      .help_when_empty();
  argparse::CommandBuilder completion = root.subcommand("completion");
  completion.about("Print a completion script for a shell").subcommand_required().help_when_empty();
  for (const argparse::ShellEntry& shell : argparse::kCompletionShells) {
    completion.subcommand(shell.name).about(shell.about);
  }
  root.subcommand("man").about("Print the man page quorl(1) in roff");
  root.subcommand("markdown").about("Print the command reference in Markdown");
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
  auto command = matched.value().take_subcommand();
  if (!command) {
    return fail("no command given");  // the tree requires one; kept as a guard
  }
  const argparse::CommandTree quorl = quorl::Cli::build_command();
  std::string out;
  if (command->first == "completion") {
    const std::string_view shell_name = command->second.subcommand_name();
    for (const argparse::ShellEntry& shell : argparse::kCompletionShells) {
      if (shell.name == shell_name) {
        out = argparse::completion_script(quorl, shell.shell);
      }
    }
  } else if (command->first == "man") {
    const std::optional<std::string> date = page_date();
    if (!date) {
      return fail("SOURCE_DATE_EPOCH is not a number of seconds since 1970");
    }
    out = argparse::man_page(quorl, *date);
  } else if (command->first == "markdown") {
    out = argparse::markdown_reference(quorl);
  }
  if (out.empty()) {
    return fail("no output for this command");  // every declared command writes one
  }
  if (write_all(stdout, out) != 0) {
    return fail("cannot write to standard output");
  }
  return 0;
}
