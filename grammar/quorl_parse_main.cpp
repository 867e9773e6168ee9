// quorl-parse: tries the grammar by hand. `quorl-parse ARGS...` parses the
// vector `quorl ARGS...`. On success it prints the command's one-line debug
// text and exits 0. On a parse error it prints the error kind's name on the
// first line, then the formatted error (or help) text; exit status 0 for the
// two help kinds, 2 otherwise.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "grammar/cli.h"

int main(int argc, char** argv) {
  std::vector<std::string_view> words;
  words.reserve(static_cast<std::size_t>(argc));
  words.emplace_back("quorl");
  for (int i = 1; i < argc; ++i)
    words.emplace_back(argv[i]);

  auto parsed = quorl::Cli::parse_argv(std::span<const std::string_view>(words));
  std::string out;
  int status = 0;
  if (parsed.ok()) {
    const auto& command = parsed.value().command;
    out = command ? command->debug_text() : std::string("None");
    out += '\n';
  } else {
    const quorl::ParseError& error = parsed.error();
    out = argparse::kind_name(error.kind());
    out += '\n';
    out += error.rendered();
    if (out.back() != '\n')
      out += '\n';
    status = error.exit_code();
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return std::fflush(stdout) == 0 ? status : 2;
}
