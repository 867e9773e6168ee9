// The environment variables the runner reads, one row each, and the snapshot
// of their values that runner_main takes once, before anything else. The
// command line's rules and the resolver (runner/cli/) read the snapshot and
// nothing else of the environment; the rest of the runner reads the settings
// they resolve, and names a variable only through its row.
//
// Adding a variable: a row here, the field its value lands in (and its
// reader in runner/cli/resolve.cpp, unless one there fits), the code that
// uses it, and its line in README's table of variables (a test compares the
// two).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace runner {

// When a variable is read.
enum class ReadWhen : std::uint8_t {
  Always,       // before the command line, whatever it answers
  CommandLine,  // by the command line's ordered checks, which find the row by id
  Accepted,     // for an accepted command line, after it, in table order
};

// ROW(Id, name, when, option, reader, destination, readme):
//   Id           the row's name in code (Variable::Id)
//   name         the variable's name
//   when         when it is read (ReadWhen)
//   option       the RunnerOptions field of the option that wins over the
//                variable when the command line gives it, or nullptr
//   reader       how its value is read: a function of
//                runner::cli::read_variable (runner/cli/resolve.cpp)
//   destination  where the value lands, in runner::cli::Landing: the
//                settings, the backtrace style or the unlock of the
//                unstable-options gate
//   readme       its effect, as README's table of variables says it; empty:
//                it shares the line of the row above
// The fuzz input chooses variables by a bit per row, in this order: new rows
// go at the end.
#define QUORL_RUNNER_VARIABLES(ROW)                                                               \
  ROW(Unstable, "QUORL_TEST_UNSTABLE", CommandLine, nullptr, present, unlocked,                   \
      "set (to anything) to accept `-Z unstable-options`")                                        \
  ROW(NoCapture, "QUORL_TEST_NOCAPTURE", CommandLine, &RunnerOptions::no_capture, switched_on,    \
      settings.options.no_capture,                                                                \
      "any value but `0`: do not capture case output (as `--no-capture`)")                        \
  ROW(Shuffle, "QUORL_TEST_SHUFFLE", CommandLine, &RunnerOptions::shuffle, switched_on,           \
      settings.options.shuffle,                                                                   \
      "any value but `0`: shuffle; no effect without `-Z unstable-options` (and so "              \
      "`QUORL_TEST_UNSTABLE`)")                                                                   \
  ROW(ShuffleSeed, "QUORL_TEST_SHUFFLE_SEED", CommandLine, &RunnerOptions::shuffle_seed, seed,    \
      settings.options.shuffle_seed,                                                              \
      "seed for the shuffle (an unsigned 64-bit number); read only with `-Z unstable-options`")   \
  ROW(TimeUnit, "QUORL_TEST_TIME_UNIT", CommandLine, nullptr, threshold,                          \
      settings.options.time_options->unit,                                                        \
      "`WARN_MS,CRITICAL_MS` thresholds for `--report-time` / `--ensure-time`, by kind of case "  \
      "([docs/runner.md](docs/runner.md#time-thresholds))")                                       \
  ROW(TimeIntegration, "QUORL_TEST_TIME_INTEGRATION", CommandLine, nullptr, threshold,            \
      settings.options.time_options->integration, "")                                             \
  ROW(TimeDocTest, "QUORL_TEST_TIME_DOCTEST", CommandLine, nullptr, threshold,                    \
      settings.options.time_options->doc_test, "")                                                \
  ROW(Threads, "QUORL_TEST_THREADS", Accepted, &RunnerOptions::test_threads, thread_count,        \
      settings.threads, "default number of threads (a positive integer)")                         \
  ROW(MinStack, "QUORL_TEST_MIN_STACK", Accepted, nullptr, stack_size, settings.stack_size,       \
      "stack size of case threads in bytes (default 2 MiB); a value that is not an unsigned "     \
      "integer is ignored")                                                                       \
  ROW(Backtrace, "QUORL_TEST_BACKTRACE", Always, nullptr, backtrace_style, backtrace,             \
      "`1`: a short backtrace after each failure report; `full`: a full one (frames are named "   \
      "from the executable's and libraries' symbol tables, read through libdw when the first "    \
      "backtrace is printed; after a case that crashed, frame addresses only)")                   \
  ROW(Term, "TERM", Accepted, nullptr, any_text, settings.terminal.term,                          \
      "the colours of a coloured console report: those of the terminfo description that "         \
      "`TERM` names, else the eight basic ones when `MSYSCON` is `mintty.exe`, else none")        \
  ROW(MsysConsole, "MSYSCON", Accepted, nullptr, any_text, settings.terminal.msyscon, "")         \
  /* Set by a build system that runs the process as a test (Bazel's names). */                    \
  ROW(TotalShards, "TEST_TOTAL_SHARDS", Accepted, nullptr, shard, settings.shard,                 \
      "run or list only shard `TEST_SHARD_INDEX` (from 0) of `TEST_TOTAL_SHARDS`: the k-th "      \
      "selected case, in registry order, belongs to shard k mod the total, whatever the shuffle " \
      "and the threads; the other shards' cases count as filtered out. Both are numbers (digits " \
      "only), the index below the total; a total of 0 or 1 is no sharding")                       \
  ROW(ShardIndex, "TEST_SHARD_INDEX", Accepted, nullptr, none, settings.shard, "")                \
  ROW(ShardStatusFile, "TEST_SHARD_STATUS_FILE", Accepted, nullptr, any_text,                     \
      settings.files.shard_status,                                                                \
      "a file to create (or whose time to update) at the start of a run or listing")              \
  ROW(JunitFile, "XML_OUTPUT_FILE", Accepted, nullptr, any_text, settings.files.junit,            \
      "also write the run's JUnit document to this file, the bytes `--format junit` prints but "  \
      "for the suite, named after the executable and its shard (`cli_parse`, `cli_parse shard 2 " \
      "of 4`: merged reports tell them apart), and each case's `time`, what the case took even "  \
      "without `--report-time`; whatever the format and without `-Z unstable-options` (its "      \
      "missing folders created); a listing writes none, a case that ends the process "            \
      "in-process removes it; a byte XML forbids shows as a visible character, a control as its " \
      "Unicode control picture ([more](docs/runner.md#the-bytes-of-the-junit-report))")           \
  ROW(TestFilter, "TESTBRIDGE_TEST_ONLY", Accepted, nullptr, nonempty_text, settings.test_filter, \
      "one more filter, as if it were a filter argument (`--exact` applies to it too); empty "    \
      "counts as unset")                                                                          \
  ROW(PrematureExitFile, "TEST_PREMATURE_EXIT_FILE", Accepted, nullptr, any_text,                 \
      settings.files.premature_exit,                                                              \
      "a file to create at the start of a run or listing and remove when the runner ends the "    \
      "process; a case that ends it in-process leaves it")                                        \
  ROW(FailFast, "TESTBRIDGE_TEST_RUNNER_FAIL_FAST", CommandLine, &RunnerOptions::fail_fast,       \
      nonempty_switch, settings.options.fail_fast,                                                \
      "any value but `0` (`bazel test --test_runner_fail_fast` sets `1`; empty counts as "        \
      "unset): start no case after the first failure, as `--fail-fast`, but without `-Z "         \
      "unstable-options`")                                                                        \
  ROW(WarningsFile, "TEST_WARNINGS_OUTPUT_FILE", Accepted, nullptr, any_text,                     \
      settings.files.warnings,                                                                    \
      "the test's warnings (Bazel keeps the file as `test.warnings` beside `test.xml`): when "    \
      "`TESTBRIDGE_TEST_ONLY` selects no case at all (before sharding), a run adds the line "     \
      "`TESTBRIDGE_TEST_ONLY=VALUE selected no test case` to it (creating it) and passes, as "    \
      "any filter that matches nothing does; otherwise nothing is written")                       \
  /* The runner's own again. */                                                                   \
  ROW(Isolate, "QUORL_TEST_ISOLATE", Accepted, &RunnerOptions::force_run_in_process, switched_on, \
      settings.isolate,                                                                           \
      "any value but `0`: run each case in a process of its own, replaced when it dies "          \
      "([below](#when-a-case-crashes-or-hangs)); `--force-run-in-process` wins")                  \
  ROW(CaseTimeLimit, "QUORL_TEST_CASE_TIMEOUT", Accepted, nullptr, case_time_limit,               \
      settings.case_time_limit,                                                                   \
      "whole seconds (from 1): a case still running that long fails; isolated, alone; "           \
      "in-process, the run stops ([below](#when-a-case-crashes-or-hangs))")

enum class Variable : std::uint8_t {
#define QUORL_VARIABLE_ID(id, ...) id,
  QUORL_RUNNER_VARIABLES(QUORL_VARIABLE_ID)
#undef QUORL_VARIABLE_ID
};

struct VariableRow {
  std::string_view name;
  ReadWhen when;
  std::string_view readme;
};

inline constexpr std::array kVariableTable = {
#define QUORL_VARIABLE_ROW(id, name, when, option, reader, destination, readme) \
  VariableRow{name, ReadWhen::when, readme},
    QUORL_RUNNER_VARIABLES(QUORL_VARIABLE_ROW)
#undef QUORL_VARIABLE_ROW
};

// Each line of README's table starts with a row that says something.
static_assert(!kVariableTable.front().readme.empty());

constexpr const VariableRow& variable_row(Variable variable) {
  return kVariableTable[static_cast<std::size_t>(variable)];
}

constexpr std::string_view variable_name(Variable variable) {
  return variable_row(variable).name;
}

// The row of the variable called `name`, if the runner reads one.
constexpr std::optional<Variable> find_variable(std::string_view name) {
  for (std::size_t row = 0; row < kVariableTable.size(); ++row) {
    if (kVariableTable[row].name == name)
      return static_cast<Variable>(row);
  }
  return std::nullopt;
}

// The environment as the runner sees it: each row's value, unset when the
// variable is unset or its value is not valid UTF-8. Tests and fuzz targets
// build their own; runner_main reads the process's (runner/cli/options.h).
struct Environment {
  std::array<std::optional<std::string>, kVariableTable.size()> values;

  const std::optional<std::string>& operator[](Variable variable) const {
    return values[static_cast<std::size_t>(variable)];
  }
  std::optional<std::string>& operator[](Variable variable) {
    return values[static_cast<std::size_t>(variable)];
  }

  bool operator==(const Environment&) const = default;
};

}  // namespace runner
