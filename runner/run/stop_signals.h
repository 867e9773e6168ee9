// The signals that stop a run: SIGTERM (a build system's time limit, a CI
// job's), SIGINT (Ctrl-C) and SIGHUP (the terminal went away). While a run
// goes on they are blocked on every thread of the process but one, which
// waits for them: the first stops the run through its report queue, so that
// the main thread reports the cases still running and ends the run, after
// which the process ends by that signal; a second one ends the process at
// once. Outside a run they keep their default action.
#pragma once

#include <signal.h>

#include <memory>
#include <optional>

#include "runner/run/report_queue.h"
#include "runner/run/stop_cause.h"

namespace runner {

// The watch over one run, on the thread that runs it. The waiting thread
// shares the run's queue, which holds the stop; nothing else outlives the
// watch.
class StopSignalWatch {
 public:
  StopSignalWatch() = default;
  StopSignalWatch(const StopSignalWatch&) = delete;
  StopSignalWatch& operator=(const StopSignalWatch&) = delete;
  ~StopSignalWatch() { finish(); }

  // Blocks the signals that stop a run (but those the process was started
  // ignoring) on the calling thread, so that every thread it starts from
  // now on has them blocked too, and starts the thread that waits for them:
  // the first stops `queue`, any later one ends the process at once.
  // Answers false, blocking nothing, when that thread cannot start (a
  // thread limit): the signals then keep their default action. One watch
  // at a time per process.
  [[nodiscard]] bool start(std::shared_ptr<ReportQueue> queue);

  // Ends the watch: on the calling thread the signals have their default
  // action again, and one that the waiting thread takes from now on ends
  // the process at once. Answers the cause of the queue's stop, if one
  // came while watching; none when the watch never started.
  std::optional<StopCause> finish();

 private:
  sigset_t signals_{};
  std::shared_ptr<ReportQueue> queue_;  // while watching
};

// The signals that stop a run, all three.
sigset_t stop_signal_set() noexcept;

// Ends the process by `signal`'s default action, as if it had never been
// blocked.
[[noreturn]] void end_process_by_signal(int signal);

}  // namespace runner
