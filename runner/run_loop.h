// Selection, listing and the run loop. Everything the process would read or
// write is injected (options, cases, environment, output), and the loop
// answers an outcome instead of ending the process; runner_main acts on it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "runner/case.h"
#include "runner/case_exec.h"
#include "runner/options.h"
#include "runner/report.h"

namespace runner {

struct RunContext {
  EnvLookup env;                    // QUORL_TEST_*, TERM, MSYSCON
  OutputSink* out = nullptr;        // where the report goes
  bool stdout_is_terminal = false;  // for the auto colour decision
  ThreadCreateFn create_thread = &pthread_create;
  std::chrono::steady_clock::duration case_timeout = std::chrono::seconds(60);
  // Nanoseconds since the epoch, for the seed of an unseeded shuffle.
  std::function<std::uint64_t()> wall_clock_ns;
  // Replaces the formatter chosen by `format` (tests).
  ReportFormatter* formatter = nullptr;
};

struct RunOutcome {
  enum class Kind : std::uint8_t { Succeeded, Failed, OutputError, MainThreadFailure };
  Kind kind = Kind::Succeeded;
  std::error_code error;  // OutputError
  std::string message;    // MainThreadFailure
  std::string_view path;  // MainThreadFailure: where in the runner
  SourceLocation where;
  bool abandoned = false;  // cases still running: do not wait for them
};

struct SelectedCase {
  std::size_t sequence = 0;  // position in the run order before shuffling
  CaseDescriptor descriptor;
};

// Filters, skip entries, exclude_should_panic and the ignored mode, in
// registry order.
std::vector<SelectedCase> select_cases(const RunnerOptions& options,
                                       std::span<const CaseDescriptor> cases);

// The thread count of a run: test_threads, else QUORL_TEST_THREADS (which
// must be a positive integer: otherwise the answer is the failure message),
// else the number of logical processors (1 when unknown).
struct ThreadCount {
  std::size_t count = 1;
  std::optional<std::string> failure;
};
ThreadCount resolve_thread_count(const RunnerOptions& options, const EnvLookup& env);

// Lists the selected cases.
RunOutcome list_cases(const RunnerOptions& options, std::span<const CaseDescriptor> cases,
                      const RunContext& context);

// Runs the selected cases and writes the report.
RunOutcome run_cases(const RunnerOptions& options, std::span<const CaseDescriptor> cases,
                     const RunContext& context);

// The result log line: "ok NAME\n", "failed: NOTE NAME <0.010s>\n", ...
std::string log_line(const CaseDescriptor& descriptor, const CaseResult& result,
                     std::optional<Duration> duration);

}  // namespace runner
