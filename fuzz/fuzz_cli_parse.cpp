// Fuzzes the grammar's parse entry with arbitrary argument vectors.
//
// Input: the words of the vector separated by NUL bytes, program name
// first (see fuzz_input.h). Properties: parsing never crashes, leaks or
// trips a sanitizer; the same vector parses to the same answer twice; a
// record always has a command whose debug text is one line; an error's
// rendered text is never empty.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "grammar/cli.h"

namespace {

// What a parse answered, as comparable text.
std::string answer_text(const argparse::Result<quorl::Cli, quorl::ParseError>& parsed) {
  if (!parsed.ok()) {
    const quorl::ParseError& error = parsed.error();
    return "error " + std::string(argparse::kind_name(error.kind())) + "\n" + error.rendered() +
           "\n" + error.debug_text();
  }
  const auto& command = parsed.value().command;
  return command ? "record " + command->debug_text() : std::string("record None");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> words = fuzz::split_words(data, size);
  const std::span<const std::string> argv(words);

  const auto first = quorl::Cli::parse_argv(argv);
  if (first.ok()) {
    const auto& command = first.value().command;
    FUZZ_CHECK(command.has_value());
    const std::string debug = command->debug_text();
    FUZZ_CHECK(!debug.empty());
    FUZZ_CHECK(debug.find('\n') == std::string::npos);
  } else {
    const quorl::ParseError& error = first.error();
    FUZZ_CHECK(!error.rendered().empty());
    FUZZ_CHECK(!argparse::kind_name(error.kind()).empty());
  }

  // The parse keeps no state: the same vector (also as views) gives the
  // same answer again.
  const std::vector<std::string_view> views(words.begin(), words.end());
  const auto second = quorl::Cli::parse_argv(std::span<const std::string_view>(views));
  FUZZ_CHECK(first.ok() == second.ok());
  FUZZ_CHECK(answer_text(first) == answer_text(second));
  if (!first.ok())
    FUZZ_CHECK(first.error() == second.error());
  return 0;
}
