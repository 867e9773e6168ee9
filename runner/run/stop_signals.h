// The signals that stop a run: SIGTERM (a build system's time limit, a CI
// job's), SIGINT (Ctrl-C) and SIGHUP (the terminal went away). While a run
// goes on one thread of the process waits for them: the first stops the
// run through its report queue, so that the main thread reports the cases
// still running and ends the run, after which the process ends by that
// signal; a second one ends the process at once. The runner's own threads
// block them; a case's thread blocks nothing (what a case starts inherits
// its mask), so a handler hands one that lands there to the waiting thread.
// Outside a run they keep their default action.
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
  // now on has them blocked too (a case's thread unblocks them), and starts
  // the thread that waits for them: the first stops `queue`, any later one
  // ends the process at once. Answers false, blocking nothing, when that
  // thread cannot start (a thread limit): the signals then keep their
  // default action. One watch at a time per process.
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

// A write to a reader that went away becomes an error (EPIPE) in this
// process instead of its death, while a process a case forks or executes
// still dies by SIGPIPE as any program does: a handler, which exec resets,
// where SIG_IGN would be inherited. Nothing when SIGPIPE is not at its
// default action.
void quiet_broken_pipes() noexcept;

// In a worker process: the signals that stop a run are the run's to act on
// (it ends its workers itself), so this process goes on when one comes,
// while a process a case forks or executes still takes the default action.
void leave_stop_signals_to_the_run() noexcept;

}  // namespace runner
