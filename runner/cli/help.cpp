// The help text, built from the option table.
#include "runner/cli/help.h"

#include <string>
#include <string_view>
#include <vector>

#include "runner/cli/option_table.h"
#include "text/utf8.h"

namespace runner::cli {
namespace {

// Column at which descriptions start, counted in characters from the left edge; continuation lines
// are indented by the same amount.
constexpr std::size_t kRowWidth = 24;
// Room for description text after that column: 24 + 54 keeps lines within 78 characters, unless a
// single word is longer than 54.
constexpr std::size_t kDescriptionWidth = 54;

// Matches ASCII whitespace only. No byte of a multi-byte UTF-8 character is among these, so
// splitting here cannot cut a character in two.
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The result is a view into the caller's text, valid only as long as that text is. Input of
// nothing but whitespace comes back empty.
std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front()))
    s.remove_prefix(1);
  while (!s.empty() && is_space(s.back()))
    s.remove_suffix(1);
  return s;
}

// Appended as it stands, without refilling, so its line breaks and indentation are set by hand.
constexpr std::string_view kClosing =
    "The FILTER string is tested against the name of all tests, and only those\n"
    "tests whose names contain the filter are run. Multiple filter strings may\n"
    "be passed, which will run all tests matching any of the filters.\n"
    "\n"
    "By default, all tests are run in parallel. This can be altered with the\n"
    "--test-threads flag when running tests (set it to 1).\n"
    "\n"
    "By default, the tests are run in alphabetical order. Use --shuffle to run\n"
    "the tests in random order. Pass the generated \"shuffle seed\" to\n"
    "--shuffle-seed to run the tests in the same order again. Note that\n"
    "--shuffle and --shuffle-seed do not affect whether the tests are run in\n"
    "parallel.\n"
    "\n"
    "All tests have their standard output and standard error captured by default.\n"
    "This can be overridden with the --no-capture flag to a value other than \"0\".\n"
    "Logging is not captured by default.\n"
    "\n"
    "Test Attributes:\n"
    "\n"
    "    plain        - A plain test: its body takes no arguments and the test\n"
    "                   passes when the body returns.\n"
    "    bench        - A benchmark: its body takes one argument, a Bencher that\n"
    "                   measures the code it is given.\n"
    "    should_panic - A test that passes only if its body fails. An expected\n"
    "                   message fragment may be given, which the failure message\n"
    "                   must contain.\n"
    "    ignore       - A test that is skipped in normal runs. Run it with\n"
    "                   \"--ignored\" or \"--include-ignored\".\n";

}  // namespace

// With width 5, "aa bb cc" gives "aa bb" (2 + 1 + 2 = 5 fits), then "cc" on a new line (5 + 1 + 2
// = 8 does not). `indent` is not counted in `width`.
std::string refill_description(std::string_view description, std::size_t width,
                               std::string_view indent) {
  std::vector<std::string> lines;
  std::string_view rest = trim(description);
  // One source line per pass. Words are never carried over a line feed, so the break before each
  // entry of a value list survives, while its leading spaces are lost.
  while (true) {
    const std::size_t end = rest.find('\n');
    const std::string_view source = rest.substr(0, end);
    std::string line;
    std::size_t line_chars = 0;
    std::size_t i = 0;
    while (i < source.size()) {
      if (is_space(source[i])) {
        ++i;
        continue;
      }
      std::size_t j = i;
      while (j < source.size() && !is_space(source[j]))
        ++j;
      const std::string_view word = source.substr(i, j - i);
      // Characters, not bytes, so that non-ASCII words do not wrap early.
      const std::size_t word_chars = text::char_count(word);
      // Zero means no word has been placed yet, so the first word goes in without a width test;
      // one longer than `width` stays whole.
      if (line_chars == 0) {
        line = word;
        line_chars = word_chars;
      } else if (line_chars + 1 + word_chars <= width) {
        line += ' ';
        line += word;
        line_chars += 1 + word_chars;
      } else {
        lines.push_back(std::move(line));
        line = word;
        line_chars = word_chars;
      }
      i = j;
    }
    // A blank source line leaves the count at zero and is dropped, so paragraph gaps in a
    // description do not reach the output.
    if (line_chars != 0)
      lines.push_back(std::move(line));
    if (end == std::string_view::npos)
      break;
    rest.remove_prefix(end + 1);
  }
  std::string out;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    // The first line gets no indent because help_text has already brought the row to the
    // description column.
    if (k != 0) {
      out += '\n';
      out += indent;
    }
    out += lines[k];
  }
  return out;
}

std::string help_text(std::string_view program) {
  std::string out = "Usage: ";
  out += program;
  out += " [OPTIONS] [FILTERS...]\n\nOptions:\n";
  const std::string indent(kRowWidth, ' ');
  bool first = true;
  for (const OptionRow& option : kOptionTable) {
    // Skipped before the separator is written, so a hidden option leaves no empty line.
    if (option.hidden)
      continue;
    if (!first)
      out += '\n';
    first = false;
    std::string row = "    ";
    if (option.short_name != '\0') {
      row += '-';
      row += option.short_name;
      // A lone letter is followed by a space, ready for its hint: "-Z unstable-options".
      row += option.long_name.empty() ? " " : ", ";
    } else {
      // As wide as "-h, ", which keeps the long names aligned.
      row += "    ";
    }
    if (!option.long_name.empty()) {
      row += "--";
      row += option.long_name;
      row += ' ';
    }
    if (option.kind != OptionKind::Flag)
      row += option.hint;
    const std::size_t row_chars = text::char_count(row);
    // The -Z row is 4 + 2 + 1 + 16 = 23 characters and gets one space. "--include-ignored "
    // reaches 26, so its description starts on the next line; a row of exactly 24 would do so too.
    if (row_chars < kRowWidth) {
      row.append(kRowWidth - row_chars, ' ');
    } else {
      row += '\n';
      row += indent;
    }
    out += row;
    out += refill_description(option.help, kDescriptionWidth, indent);
  }
  // Rows are separated, not terminated, so this ends the last one; the next two line feeds leave
  // two empty lines before the closing text.
  out += "\n";
  out += "\n\n";
  out += kClosing;
  return out;
}

}  // namespace runner::cli
