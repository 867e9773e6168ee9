// A listing or a run, from the settings to the outcome: the formatter of the
// chosen format fed beside the log file, the selected cases in their order,
// the scheduler and the end of the run. Everything the process would read or
// write is injected (settings, cases, output), and the answer is an outcome
// instead of an ended process; runner_main acts on it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "runner/case.h"
#include "runner/report/formatter.h"
#include "runner/report/output.h"
#include "runner/run/case_exec.h"
#include "runner/run/report_queue.h"
#include "runner/settings.h"

namespace runner {

struct RunContext {
  // The program name the process was started with, which a run that
  // isolates its cases starts its workers with, and whose last piece names
  // the JUnit file's suite.
  std::string program = "runner";
  OutputSink* out = nullptr;        // where the report goes
  bool stdout_is_terminal = false;  // for the auto colour decision
  ThreadCreateFn create_thread = &pthread_create;
  // A case still running this long is reported once as running long (when
  // cases run at once).
  std::chrono::steady_clock::duration long_running_warning = std::chrono::seconds(60);
  // Nanoseconds since the epoch, for the seed of an unseeded shuffle.
  std::function<std::uint64_t()> wall_clock_ns;
  // Replaces the formatter chosen by `format` (tests).
  ReportFormatter* formatter = nullptr;
  // Called with the run's report queue once its reports are open, before
  // its first line: from then on a stop sent into the queue
  // (ReportQueue::stop) stops the run, and the queue keeps its cause.
  // runner_main watches for the signals that stop a run there.
  std::function<void(const std::shared_ptr<ReportQueue>& queue)> run_starting;
};

struct RunOutcome {
  // FileError: a file the run writes beside its report (the JUnit file,
  // the warnings file) could not be created or written; `message` says
  // which and why.
  enum class Kind : std::uint8_t { Succeeded, Failed, OutputError, FileError, MainThreadFailure };
  Kind kind = Kind::Succeeded;
  std::error_code error;  // OutputError, FileError
  std::string message;    // FileError, MainThreadFailure
  std::string_view path;  // MainThreadFailure: where in the runner
  SourceLocation where;
  bool abandoned = false;  // cases still running: do not wait for them
};

// Lists the selected cases (the shard's, when sharded). Writes no JUnit
// file and no warning.
RunOutcome list_cases(const RunSettings& settings, std::span<const CaseDescriptor> cases,
                      const RunContext& context);

// Runs the selected cases (the shard's, when sharded) and writes the report,
// and the JUnit file when the settings name one. When the test filter
// selects no case at all, a line saying so goes to the warnings file, if
// the settings name one, before the report's first line. A thread count
// that failed to resolve stops it first, on the main thread. A stop ends
// the run with every case still running reported failed, its note naming
// the signal; the cases that never started then count as filtered out, so
// that the counts still add up to the registry's size.
RunOutcome run_cases(const RunSettings& settings, std::span<const CaseDescriptor> cases,
                     const RunContext& context);

}  // namespace runner
