// The crash path: a case whose thread receives one of the signals of
// kCrashSignals (signal_table.h: a null dereference, a division by zero,
// std::abort, the stack's overflow) is reported like a failure that cannot
// unwind: what it captured on standard output, then its failure report on
// standard error, and then the process ends by that same signal, as it
// would have without the runner.
//
// All of it runs inside the signal handler: no allocation, no lock, writes
// from fixed buffers. The capture's lock and the failure lock may be held
// by the very thread that crashed, so neither is taken; two threads that
// end the process at once are kept apart by take_process_end().
#pragma once

#include <string_view>

#include "runner/run/crash_cause.h"
#include "runner/run/stack_pool.h"

namespace runner {

// Installs the handler of the crash signals, once per process (later calls
// do nothing), keeping the handlers it replaces. On a thread running a case,
// or on any thread of a watched run (fatal_end.h), it hands what the case
// captured and the cause to the crash sink, then the signal to the handler
// it replaced (a sanitizer's), else to the default action: the process ends
// by the signal. On any other thread, in a process a case forked, and for a
// second signal on one that has reported, it only hands the signal on.
void install_crash_handler();

// Readies the calling thread, which runs cases on `stack`: it blocks no
// signal (what a case starts inherits its thread's mask, and the thread
// that started this one blocks the stop signals); the crash handler runs
// on the stack's signal stack (or on the one a sanitizer gave the thread),
// and a fault in the stack's guard page is its overflow. Two system calls;
// for a stack glibc made, its guard is looked up too.
void prepare_case_thread(const StackPool::Stack& stack) noexcept;

// Where the crash path sends what it knows, from inside the signal handler
// (so async-signal-safe calls only): what the case captured so far and the
// cause. A process that runs one case for another sends both to it.
using CrashSink = void (*)(std::string_view captured, const CrashCause& cause) noexcept;

// The sink of a run in one process: the failure report of this thread, its
// message "received " + the cause, with what its case captured, as the
// run's format reports a case that ends the process (fatal_end.h).
void report_crash(std::string_view captured, const CrashCause& cause) noexcept;

// `captured` to `out`, then to `err` the failure report of this thread,
// its message "received " + the cause (crash_cause_text).
void write_crash_report(int out, int err, std::string_view captured,
                        const CrashCause& cause) noexcept;

// Replaces the sink; null sets report_crash again.
void set_crash_sink(CrashSink sink) noexcept;

}  // namespace runner
