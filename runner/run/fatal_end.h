// A run's process ended from inside: a case that crashes, calls
// std::terminate or calls exit(), on its own thread or on one it started.
// While a run is watched (a FatalEndWatch lives), such an end removes the
// file only the run's end completes (the JUnit file, which a build system
// would otherwise keep half written), is reported as the run's format
// reports it (fatal_report.h), and an exit() ends the process with 101
// instead of the status it asked for: a run cut short never passes. Outside
// a watch the report goes to the console and exit() is left alone.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "runner/concat.h"
#include "runner/fatal_report.h"
#include "runner/run/process_end.h"

namespace runner {

// The watch over a run in this process: the file at `removed` goes on an
// end from inside, which `writer` reports. One at a time.
class FatalEndWatch {
 public:
  FatalEndWatch(const std::optional<std::string>& removed, FatalReportWriter writer);
  ~FatalEndWatch();
  FatalEndWatch(const FatalEndWatch&) = delete;
  FatalEndWatch& operator=(const FatalEndWatch&) = delete;

 private:
  RemovedOnCrash removed_;
};

// Whether a run is watched: a crash on a thread that runs no case is then
// the run's too.
bool fatal_end_watched() noexcept;

// Installs the capture-aware hook for std::terminate: the failing case's
// captured output, then its failure report, go out as the run's format
// reports a case that ends the process (by default the capture to standard
// output, the report to standard error), then the process ends with status
// 101. Where the capture is streamed to another process (a worker's), the
// report goes into it instead. In a process a case forked, the hook it
// replaced runs instead, as in any child.
void install_failure_hook();

// `message`, and when this thread runs no case, a line naming the cases
// that run ("while running: a, b"). Safe in a signal handler.
using FatalMessage = FixedText<2048>;
FatalMessage with_running_cases(std::string_view message) noexcept;

// Hands this thread's failure `report` and what its case `captured` to the
// watch's writer (the console's without a watch), naming the cases running
// when this thread runs none. Safe in a signal handler.
void write_fatal_report(std::string_view report, std::string_view captured) noexcept;

}  // namespace runner
