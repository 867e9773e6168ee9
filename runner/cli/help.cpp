// The option table and the help text built from it.
#include "runner/cli/help.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "runner/report/formats.h"
#include "text/utf8.h"

namespace runner::detail {
namespace {

using K = OptionKind;
using O = OptionId;

constexpr std::string_view kColorHelp =
    "Configure coloring of output:\n"
    "            auto   = colorize if stdout is a tty and tests are run on serially (default);\n"
    "            always = always colorize output;\n"
    "            never  = never colorize output;";

// Text put together at compile time, for the rows that list the formats.
template <std::size_t Capacity>
class BuiltText {
 public:
  constexpr BuiltText& operator+=(std::string_view piece) {
    for (const char c : piece)
      bytes_[size_++] = c;  // beyond the capacity: not a constant, so no build
    return *this;
  }
  constexpr std::string_view view() const { return {bytes_.data(), size_}; }

 private:
  std::array<char, Capacity> bytes_{};
  std::size_t size_ = 0;
};

// "pretty|terse|json|junit"
constexpr auto kFormatHint = [] {
  BuiltText<128> text;
  for (const ReportFormat& format : kReportFormats) {
    if (!text.view().empty())
      text += "|";
    text += format.name;
  }
  return text;
}();

// A line per format, "NAME = HELP", under the heading.
constexpr auto kFormatHelp = [] {
  BuiltText<512> text;
  text += "Configure formatting of output:";
  for (const ReportFormat& format : kReportFormats) {
    text += "\n            ";
    text += format.name;
    text += " = ";
    text += format.help;
  }
  return text;
}();

constexpr std::string_view kZHelp =
    "Enable nightly-only flags:\n"
    "            unstable-options = Allow use of experimental features";

// The threshold variables are named here as in runner/options.h.
constexpr std::string_view kReportTimeHelp =
    "Show execution time of each test.\n"
    "\n"
    "            Threshold values for colorized output can be configured via\n"
    "            `QUORL_TEST_TIME_UNIT`, `QUORL_TEST_TIME_INTEGRATION` and\n"
    "            `QUORL_TEST_TIME_DOCTEST` environment variables.\n"
    "\n"
    "            Expected format of environment variable is "
    "`VARIABLE=WARN_TIME,CRITICAL_TIME`.\n"
    "            Durations must be specified in milliseconds, e.g. `500,2000` means that the "
    "warn time\n"
    "            is 0.5 seconds, and the critical time is 2 seconds.\n"
    "\n"
    "            Not available for --format=terse";

constexpr std::string_view kEnsureTimeHelp =
    "Treat excess of the test execution time limit as error.\n"
    "\n"
    "            Threshold values for this option can be configured via\n"
    "            `QUORL_TEST_TIME_UNIT`, `QUORL_TEST_TIME_INTEGRATION` and\n"
    "            `QUORL_TEST_TIME_DOCTEST` environment variables.\n"
    "\n"
    "            Expected format of environment variable is "
    "`VARIABLE=WARN_TIME,CRITICAL_TIME`.\n"
    "\n"
    "            `CRITICAL_TIME` here means the limit that should not be exceeded by test.\n"
    "            ";

constexpr std::array<OptionRow, kOptionCount> kTable = {{
    {O::IncludeIgnored, '\0', "include-ignored", "", K::Flag, "Run ignored and not ignored tests",
     false},
    {O::Ignored, '\0', "ignored", "", K::Flag, "Run only ignored tests", false},
    {O::ForceRunInProcess, '\0', "force-run-in-process", "", K::Flag,
     "Forces tests to run in-process when panic=abort", false},
    {O::ExcludeShouldPanic, '\0', "exclude-should-panic", "", K::Flag,
     "Excludes tests marked as should_panic", false},
    {O::Test, '\0', "test", "", K::Flag, "Run tests and not benchmarks", false},
    {O::Bench, '\0', "bench", "", K::Flag, "Run benchmarks instead of tests", false},
    {O::List, '\0', "list", "", K::Flag, "List all tests and benchmarks", false},
    {O::FailFast, '\0', "fail-fast", "", K::Flag, "Don't start new tests after the first failure",
     false},
    {O::Help, 'h', "help", "", K::Flag, "Display this message", false},
    {O::Logfile, '\0', "logfile", "PATH", K::Single,
     "Write logs to the specified file (deprecated)", false},
    {O::NoCapture, '\0', "no-capture", "", K::Flag,
     "don't capture stdout/stderr of each task, allow printing directly", false},
    {O::TestThreads, '\0', "test-threads", "n_threads", K::Single,
     "Number of threads used for running tests in parallel", false},
    {O::Skip, '\0', "skip", "FILTER", K::Multi,
     "Skip tests whose names contain FILTER (this flag can be used multiple times)", false},
    {O::Quiet, 'q', "quiet", "", K::Flag,
     "Display one character per test instead of one line. Alias to --format=terse", false},
    {O::Exact, '\0', "exact", "", K::Flag, "Exactly match filters rather than by substring", false},
    {O::Color, '\0', "color", "auto|always|never", K::Single, kColorHelp, false},
    {O::Format, '\0', "format", kFormatHint.view(), K::Single, kFormatHelp.view(), false},
    {O::ShowOutput, '\0', "show-output", "", K::Flag, "Show captured stdout of successful tests",
     false},
    {O::Z, 'Z', "", "unstable-options", K::Single, kZHelp, false},
    {O::ReportTime, '\0', "report-time", "", K::Flag, kReportTimeHelp, false},
    {O::EnsureTime, '\0', "ensure-time", "", K::Flag, kEnsureTimeHelp, false},
    {O::Shuffle, '\0', "shuffle", "", K::Flag, "Run tests in random order", false},
    {O::ShuffleSeed, '\0', "shuffle-seed", "SEED", K::Single,
     "Run tests in random order; seed the random number generator with SEED", false},
    {O::NoCaptureHidden, '\0', "nocapture", "", K::Flag, "Deprecated, use `--no-capture`", true},
}};

constexpr bool table_matches_ids() {
  for (std::size_t i = 0; i < kTable.size(); ++i) {
    if (static_cast<std::size_t>(kTable[i].id) != i)
      return false;
  }
  return true;
}
static_assert(table_matches_ids(), "option table rows must follow OptionId order");

constexpr std::size_t kRowWidth = 24;
constexpr std::size_t kDescriptionWidth = 54;

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front()))
    s.remove_prefix(1);
  while (!s.empty() && is_space(s.back()))
    s.remove_suffix(1);
  return s;
}

// Characters (code points) in `s`; a stray byte counts as one.
std::size_t char_count(std::string_view s) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < s.size(); ++count) {
    const std::size_t length = text::utf8_sequence_length(s.substr(i));
    i += length == 0 ? 1 : length;
  }
  return count;
}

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

std::span<const OptionRow> option_table() noexcept {
  return kTable;
}

const OptionRow& option_row(OptionId id) noexcept {
  return kTable[static_cast<std::size_t>(id)];
}

std::string refill_description(std::string_view description, std::size_t width,
                               std::string_view indent) {
  std::vector<std::string> lines;
  std::string_view rest = trim(description);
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
      const std::size_t word_chars = char_count(word);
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
    if (line_chars != 0)
      lines.push_back(std::move(line));
    if (end == std::string_view::npos)
      break;
    rest.remove_prefix(end + 1);
  }
  std::string out;
  for (std::size_t k = 0; k < lines.size(); ++k) {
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
  for (const OptionRow& option : kTable) {
    if (option.hidden)
      continue;
    if (!first)
      out += '\n';
    first = false;
    std::string row = "    ";
    if (option.short_name != '\0') {
      row += '-';
      row += option.short_name;
      row += option.long_name.empty() ? " " : ", ";
    } else {
      row += "    ";
    }
    if (!option.long_name.empty()) {
      row += "--";
      row += option.long_name;
      row += ' ';
    }
    if (option.kind != OptionKind::Flag)
      row += option.hint;
    const std::size_t row_chars = char_count(row);
    if (row_chars < kRowWidth) {
      row.append(kRowWidth - row_chars, ' ');
    } else {
      row += '\n';
      row += indent;
    }
    out += row;
    out += refill_description(option.description, kDescriptionWidth, indent);
  }
  out += "\n";
  out += "\n\n";
  out += kClosing;
  return out;
}

}  // namespace runner::detail
