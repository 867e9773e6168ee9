// The signals that stop a run: SIGTERM (a build system's time limit, a CI
// job's), SIGINT (Ctrl-C) and SIGHUP (the terminal went away). While a run
// goes on they are blocked on every thread of the process but one, which
// waits for them: the first asks the run to stop through its report queue,
// so that the main thread reports the cases still running and ends the
// run, after which the process ends by that signal; a second one ends the
// process at once. Outside a run they keep their default action.
#pragma once

#include <memory>
#include <string>

#include "runner/run/report_queue.h"

namespace runner {

// Blocks the signals that stop a run (but those the process was started
// ignoring) on the calling thread, so that every thread it starts from now
// on has them blocked too, and starts the thread that waits for them: the
// first sends a stop into `queue`, any later one ends the process at once.
// Answers false, blocking nothing, when that thread cannot start (a thread
// limit): the signals then keep their default action. Once per process.
bool watch_stop_signals(std::shared_ptr<ReportQueue> queue);

// Ends the watch: on the calling thread the signals have their default
// action again, and one that the waiting thread takes from now on ends the
// process at once. Answers the signal that stopped the run, 0 when none did
// (or nothing was watched).
int end_stop_signal_watch();

// Ends the process by `signal`'s default action, as if it had never been
// blocked.
[[noreturn]] void end_process_by_signal(int signal);

// "SIGTERM", "SIGINT", "SIGHUP"; any other as "signal N".
std::string signal_name(int signal);

}  // namespace runner
