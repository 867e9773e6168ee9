// The runner's settings: what the command line and the environment decide,
// resolved once by runner/cli/ (resolve_settings), and what a listing, a run
// and its report read. Nothing after the resolver reads the environment.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runner/case.h"

namespace runner {

using Duration = std::chrono::nanoseconds;

enum class IgnoredMode : std::uint8_t { Normal, Include, Only };
enum class ColorChoice : std::uint8_t { Auto, Always, Never };

// A report format: its row in the format table (runner/report/formats.h).
// The first row, and so the default, is pretty.
enum class OutputFormat : std::uint8_t {};

// Warn and critical durations for one kind of case. A duration is at warn
// when it is at least `warn`, critical when it is at least `critical`.
struct TimeThreshold {
  Duration warn;
  Duration critical;

  bool operator==(const TimeThreshold&) const = default;
};

struct TimeThresholds {
  bool error_on_excess = false;
  TimeThreshold unit{std::chrono::milliseconds(50), std::chrono::milliseconds(100)};
  TimeThreshold integration{std::chrono::milliseconds(500), std::chrono::seconds(1)};
  TimeThreshold doc_test{std::chrono::milliseconds(500), std::chrono::seconds(1)};
  TimeThreshold other{std::chrono::seconds(60), std::chrono::seconds(120)};

  const TimeThreshold& for_kind(CaseKind kind) const noexcept {
    switch (kind) {
      case CaseKind::Unit:
        return unit;
      case CaseKind::Integration:
        return integration;
      case CaseKind::DocTest:
        return doc_test;
      case CaseKind::Other:
        break;
    }
    return other;
  }
  bool is_warn(CaseKind kind, Duration d) const noexcept { return d >= for_kind(kind).warn; }
  bool is_critical(CaseKind kind, Duration d) const noexcept {
    return d >= for_kind(kind).critical;
  }

  bool operator==(const TimeThresholds&) const = default;
};

struct RunnerOptions {
  bool list = false;
  std::vector<std::string> filters;
  bool filter_exact = false;
  std::vector<std::string> skip;
  bool exclude_should_panic = false;
  IgnoredMode ignored_mode = IgnoredMode::Normal;
  bool run_tests = true;
  bool run_benchmarks = false;
  bool no_capture = false;
  bool show_output = false;
  ColorChoice color = ColorChoice::Auto;
  OutputFormat format{};
  std::optional<std::size_t> test_threads;
  bool shuffle = false;
  std::optional<std::uint64_t> shuffle_seed;
  bool fail_fast = false;
  bool force_run_in_process = false;
  std::optional<TimeThresholds> time_options;
  std::optional<std::string> logfile;  // a path, bytes as given

  // Every field, so that a new one is compared too (runner/cli/options.h
  // has the printer that shows them).
  bool operator==(const RunnerOptions&) const = default;
};

// The thread count of a run: test_threads, else QUORL_TEST_THREADS, else the
// number of logical processors (1 when the system reports none). An invalid
// variable is not refused when it is read: a run stops on the main thread
// with `failure` when it starts, a listing never needs the count.
struct ThreadCount {
  std::size_t count = 1;
  std::optional<std::string> failure;

  bool operator==(const ThreadCount&) const = default;
};

// Stack size of case threads unless QUORL_TEST_MIN_STACK says otherwise.
inline constexpr std::size_t kDefaultStackSize = 2 * 1024 * 1024;

// The terminal whose description colours the console report: TERM, and
// MSYSCON for a terminal without one.
struct TerminalNames {
  std::optional<std::string> term;
  std::optional<std::string> msyscon;

  bool operator==(const TerminalNames&) const = default;
};

// The share of the selected cases that this process takes when a build
// system splits them among several (TEST_TOTAL_SHARDS, TEST_SHARD_INDEX):
// the k-th selected case, in registry order, goes to shard k mod `count`.
// One shard, the default, takes every case.
struct Shard {
  std::size_t count = 1;  // at least 1
  std::size_t index = 0;  // below `count`

  bool takes(std::size_t k) const noexcept { return count == 1 || k % count == index; }

  bool operator==(const Shard&) const = default;
};

// Files that the build system which started the process reads; a path
// that is unset means no file. runner_main and the run create them.
struct ProtocolFiles {
  // TEST_SHARD_STATUS_FILE: created, or its time updated, to say that the
  // process takes only its shard.
  std::optional<std::string> shard_status;
  // XML_OUTPUT_FILE: the JUnit document of a run, whatever the format, each
  // case's time what it took.
  std::optional<std::string> junit;
  // TEST_PREMATURE_EXIT_FILE: present from the start of a listing or run
  // until runner_main ends the process, so that any other end shows.
  std::optional<std::string> premature_exit;
  // TEST_WARNINGS_OUTPUT_FILE: a line added when the test filter selects no
  // case, which a run that passes would otherwise hide.
  std::optional<std::string> warnings;

  bool operator==(const ProtocolFiles&) const = default;
};

// The longest time limit of a case (QUORL_TEST_CASE_TIMEOUT): a deadline
// that far ahead still fits the clock.
inline constexpr std::chrono::seconds kMaxCaseTimeLimit{4'294'967'295};

// Everything a listing or a run reads: the options of the command line and
// what the environment decides beside them.
struct RunSettings {
  RunnerOptions options;
  // TESTBRIDGE_TEST_ONLY: one more filter, as if it were on the command line.
  std::optional<std::string> test_filter;
  Shard shard;
  ProtocolFiles files;
  ThreadCount threads;
  std::size_t stack_size = kDefaultStackSize;  // of case threads, in bytes
  TerminalNames terminal;
  // QUORL_TEST_ISOLATE, unless --force-run-in-process: each case runs in a
  // process of the run's (a worker), which the run replaces when it dies.
  bool isolate = false;
  // QUORL_TEST_CASE_TIMEOUT: a case still running this long after its start
  // fails (none: no limit).
  std::optional<std::chrono::seconds> case_time_limit;

  bool operator==(const RunSettings&) const = default;
};

}  // namespace runner
