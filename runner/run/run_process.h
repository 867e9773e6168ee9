// The process a run belongs to: the one that runs the run, or a worker that
// runs its cases. A process a case forks is the case's own: the crash path,
// the failure hook, the exit watch, the stop signals' handlers and the
// worker's protocol act only in the run's process, so that such a child
// crashes, fails or returns like a child of any program, and nothing of it
// reaches the run's reports, files or pipes.
#pragma once

namespace runner {

// Makes the calling process the run's. Until a process claims it, every
// process counts as the run's (code that runs outside a run acts as it
// always did).
void claim_run_process() noexcept;

// Whether the calling process is the run's: false in a process forked from
// it, however it was forked. A system call: for the rare paths (a crash, a
// signal, a case's end).
bool in_run_process() noexcept;

// Whether the calling thread is its process's main thread, whose name is
// the process's. No system call on the thread that claimed the run (the
// main one: runner_main and a worker's start claim it there) nor on the
// others of its process.
bool on_main_thread() noexcept;

// Whether the calling process was forked from the run's by fork(), which
// runs the handlers of pthread_atfork: no system call, for every write a
// case makes.
bool forked_from_run_process() noexcept;

}  // namespace runner
