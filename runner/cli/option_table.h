// The runner's options, one row each, in help order (hidden ones last). A
// row gives an option's names, kind, value hint, help, whether it waits
// behind the unstable-options gate, and how it applies: the RunnerOptions
// field it sets and the reader of what was given. The scan, the repeat and
// gate checks, the help text and the parser's one loop over rows
// (options.cpp) read them; the few rules that join options or read the
// environment are the parser's ordered checks, which find their rows by id.
// Adding an option: a row here, the RunnerOptions field that holds its value
// (and its reader, unless one below fits), and the help golden.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runner/concat.h"
#include "runner/environment.h"
#include "runner/report/formats.h"
#include "runner/settings.h"

namespace runner::cli {

enum class OptionKind : std::uint8_t {
  Flag,    // no value, at most once
  Single,  // one value, at most once
  Multi,   // one value per occurrence, repeatable
};

struct OptionRow;

// What a row's option was given: its values in command-line order (none for
// a flag), and whether the unstable-options gate is open.
struct Given {
  std::span<const std::string> values;
  bool gate_open = false;
};

// Applies a given option: sets its field, or answers why its value is
// refused (the whole usage error message).
using Apply = std::optional<std::string> (*)(const OptionRow& row, const Given& given,
                                             RunnerOptions& options);

struct OptionRow {
  char short_name = '\0';        // '\0' when none
  std::string_view long_name{};  // empty when none
  std::string_view hint{};       // value hint, for options that take a value
  OptionKind kind = OptionKind::Flag;
  std::string_view help{};
  bool unstable = false;  // refused unless -Z unstable-options opens the gate
  bool hidden = false;    // accepted, not shown in the help text
  // How it applies when given; null where an ordered check of the parser
  // reads it instead.
  Apply apply = nullptr;

  // The name it goes by in messages: its long name, else its letter.
  constexpr std::string_view message_name() const {
    return long_name.empty() ? std::string_view(&short_name, 1) : long_name;
  }
};

// Readers: each reads what was given into a field of one type, or refuses
// it. Those that can refuse are defined in options.cpp.
namespace read {

inline std::optional<std::string> set(const OptionRow&, const Given&, bool& field) {
  field = true;
  return std::nullopt;
}

// A flag that selects one value of its field.
template <auto Value>
std::optional<std::string> choose(const OptionRow&, const Given&, decltype(Value)& field) {
  field = Value;
  return std::nullopt;
}

inline std::optional<std::string> text(const OptionRow&, const Given& given,
                                       std::optional<std::string>& field) {
  field = given.values.front();
  return std::nullopt;
}

inline std::optional<std::string> texts(const OptionRow&, const Given& given,
                                        std::vector<std::string>& field) {
  field.assign(given.values.begin(), given.values.end());
  return std::nullopt;
}

// "--quiet": terse, unless --format, whose row applies later, says otherwise.
std::optional<std::string> terse(const OptionRow& row, const Given& given, OutputFormat& field);
// A positive number that fits the machine's word.
std::optional<std::string> thread_count(const OptionRow& row, const Given& given,
                                        std::optional<std::size_t>& field);
// An unsigned 64-bit number.
std::optional<std::string> seed(const OptionRow& row, const Given& given,
                                std::optional<std::uint64_t>& field);
// "auto", "always" or "never".
std::optional<std::string> color(const OptionRow& row, const Given& given, ColorChoice& field);
// A row of the format table; the unstable ones need the open gate.
std::optional<std::string> format(const OptionRow& row, const Given& given, OutputFormat& field);

}  // namespace read

// The Apply of a row: `Read` reads what was given into the field `Field`.
template <auto Field, auto Read>
std::optional<std::string> into(const OptionRow& row, const Given& given, RunnerOptions& options) {
  return Read(row, given, options.*Field);
}

namespace help_texts {

inline constexpr std::string_view kColor =
    "Configure coloring of output:\n"
    "            auto   = colorize if stdout is a tty and tests are run on serially (default);\n"
    "            always = always colorize output;\n"
    "            never  = never colorize output;";

// "pretty|terse|json|junit"
inline constexpr auto kFormatHint = [] {
  FixedText<128> text;
  for (const ReportFormat& format : kReportFormats) {
    if (!text.view().empty())
      text += "|";
    text += format.name;
  }
  return text;
}();

// A line per format, "NAME = HELP", under the heading; lines end with ";"
// but the last.
inline constexpr auto kFormat = [] {
  FixedText<512> text;
  text += "Configure formatting of output:";
  for (const ReportFormat& format : kReportFormats) {
    if (&format != &kReportFormats.front())
      text += ";";
    text += fixed_concat<256>({"\n            ", format.name, " = ", format.help}).view();
  }
  return text;
}();

inline constexpr std::string_view kZ =
    "Enable nightly-only flags:\n"
    "            unstable-options = Allow use of experimental features";

inline constexpr auto kThresholdVariables =
    fixed_concat<256>({"            `", variable_name(Variable::TimeUnit), "`, `",
                       variable_name(Variable::TimeIntegration), "` and\n            `",
                       variable_name(Variable::TimeDocTest), "` environment variables.\n"});

inline constexpr auto kReportTime = fixed_concat<1024>(
    {"Show execution time of each test.\n"
     "\n"
     "            Threshold values for colorized output can be configured via\n",
     kThresholdVariables.view(),
     "\n"
     "            Expected format of environment variable is "
     "`VARIABLE=WARN_TIME,CRITICAL_TIME`.\n"
     "            Durations must be specified in milliseconds, e.g. `500,2000` means that the "
     "warn time\n"
     "            is 0.5 seconds, and the critical time is 2 seconds.\n"
     "\n"
     "            Not available for --format=terse"});

inline constexpr auto kEnsureTime = fixed_concat<1024>(
    {"Treat excess of the test execution time limit as error.\n"
     "\n"
     "            Threshold values for this option can be configured via\n",
     kThresholdVariables.view(),
     "\n"
     "            Expected format of environment variable is "
     "`VARIABLE=WARN_TIME,CRITICAL_TIME`.\n"
     "\n"
     "            `CRITICAL_TIME` here means the limit that should not be exceeded by test.\n"
     "            "});

}  // namespace help_texts

// ROW(Id, row fields): the id names the option in the parser's ordered
// checks, the fields fill its OptionRow.
#define QUORL_RUNNER_OPTIONS(ROW)                                                                  \
  ROW(IncludeIgnored, .long_name = "include-ignored", .help = "Run ignored and not ignored tests", \
      .apply = into<&RunnerOptions::ignored_mode, read::choose<IgnoredMode::Include>>)             \
  ROW(Ignored, .long_name = "ignored", .help = "Run only ignored tests",                           \
      .apply = into<&RunnerOptions::ignored_mode, read::choose<IgnoredMode::Only>>)                \
  ROW(ForceRunInProcess, .long_name = "force-run-in-process",                                      \
      .help = "Forces tests to run in-process when panic=abort", .unstable = true,                 \
      .apply = into<&RunnerOptions::force_run_in_process, read::set>)                              \
  ROW(ExcludeShouldPanic, .long_name = "exclude-should-panic",                                     \
      .help = "Excludes tests marked as should_panic", .unstable = true,                           \
      .apply = into<&RunnerOptions::exclude_should_panic, read::set>)                              \
  ROW(Test, .long_name = "test", .help = "Run tests and not benchmarks")                           \
  ROW(Bench, .long_name = "bench", .help = "Run benchmarks instead of tests",                      \
      .apply = into<&RunnerOptions::run_benchmarks, read::set>)                                    \
  ROW(List, .long_name = "list", .help = "List all tests and benchmarks",                          \
      .apply = into<&RunnerOptions::list, read::set>)                                              \
  ROW(FailFast, .long_name = "fail-fast", .help = "Don't start new tests after the first failure", \
      .unstable = true, .apply = into<&RunnerOptions::fail_fast, read::set>)                       \
  ROW(Help, .short_name = 'h', .long_name = "help", .help = "Display this message")                \
  ROW(Logfile, .long_name = "logfile", .hint = "PATH", .kind = OptionKind::Single,                 \
      .help = "Write logs to the specified file (deprecated)",                                     \
      .apply = into<&RunnerOptions::logfile, read::text>)                                          \
  ROW(NoCapture, .long_name = "no-capture",                                                        \
      .help = "don't capture stdout/stderr of each task, allow printing directly",                 \
      .apply = into<&RunnerOptions::no_capture, read::set>)                                        \
  ROW(TestThreads, .long_name = "test-threads", .hint = "n_threads", .kind = OptionKind::Single,   \
      .help = "Number of threads used for running tests in parallel",                              \
      .apply = into<&RunnerOptions::test_threads, read::thread_count>)                             \
  ROW(Skip, .long_name = "skip", .hint = "FILTER", .kind = OptionKind::Multi,                      \
      .help = "Skip tests whose names contain FILTER (this flag can be used multiple times)",      \
      .apply = into<&RunnerOptions::skip, read::texts>)                                            \
  ROW(Quiet, .short_name = 'q', .long_name = "quiet",                                              \
      .help = "Display one character per test instead of one line. Alias to --format=terse",       \
      .apply = into<&RunnerOptions::format, read::terse>)                                          \
  ROW(Exact, .long_name = "exact", .help = "Exactly match filters rather than by substring",       \
      .apply = into<&RunnerOptions::filter_exact, read::set>)                                      \
  ROW(Color, .long_name = "color", .hint = "auto|always|never", .kind = OptionKind::Single,        \
      .help = help_texts::kColor, .apply = into<&RunnerOptions::color, read::color>)               \
  ROW(Format, .long_name = "format", .hint = help_texts::kFormatHint.view(),                       \
      .kind = OptionKind::Single, .help = help_texts::kFormat.view(),                              \
      .apply = into<&RunnerOptions::format, read::format>)                                         \
  ROW(ShowOutput, .long_name = "show-output", .help = "Show captured stdout of successful tests",  \
      .apply = into<&RunnerOptions::show_output, read::set>)                                       \
  ROW(Z, .short_name = 'Z', .hint = "unstable-options", .kind = OptionKind::Single,                \
      .help = help_texts::kZ)                                                                      \
  ROW(ReportTime, .long_name = "report-time", .help = help_texts::kReportTime.view(),              \
      .unstable = true)                                                                            \
  ROW(EnsureTime, .long_name = "ensure-time", .help = help_texts::kEnsureTime.view(),              \
      .unstable = true)                                                                            \
  ROW(Shuffle, .long_name = "shuffle", .help = "Run tests in random order", .unstable = true,      \
      .apply = into<&RunnerOptions::shuffle, read::set>)                                           \
  ROW(ShuffleSeed, .long_name = "shuffle-seed", .hint = "SEED", .kind = OptionKind::Single,        \
      .help = "Run tests in random order; seed the random number generator with SEED",             \
      .unstable = true, .apply = into<&RunnerOptions::shuffle_seed, read::seed>)                   \
  ROW(NoCaptureHidden, .long_name = "nocapture", .help = "Deprecated, use `--no-capture`",         \
      .hidden = true, .apply = into<&RunnerOptions::no_capture, read::set>)

enum class OptionId : std::uint8_t {
#define QUORL_OPTION_ID(id, ...) id,
  QUORL_RUNNER_OPTIONS(QUORL_OPTION_ID)
#undef QUORL_OPTION_ID
};

inline constexpr std::array kOptionTable = {
#define QUORL_OPTION_ROW(id, ...) OptionRow{__VA_ARGS__},
    QUORL_RUNNER_OPTIONS(QUORL_OPTION_ROW)
#undef QUORL_OPTION_ROW
};

constexpr const OptionRow& option_row(OptionId id) {
  return kOptionTable[static_cast<std::size_t>(id)];
}

// Rows apply in table order: an explicit --format wins over --quiet.
static_assert(OptionId::Quiet < OptionId::Format);

}  // namespace runner::cli
