#include "runner/run/crash_handler.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <iterator>
#include <mutex>

#include "runner/run/capture.h"
#include "runner/run/failure.h"
#include "runner/run/fatal_end.h"
#include "runner/run/process_end.h"
#include "runner/run/run_process.h"
#include "runner/write.h"

namespace runner {

namespace {

// What each crash signal did before the handler, by its row in
// kCrashSignals: written once, before any case thread starts.
struct sigaction g_previous[std::size(kCrashSignals)];

std::atomic<CrashSink> g_sink{&report_crash};

// This thread's stack guard, where a fault is the stack's overflow.
thread_local StackPool::Range t_guard;
// Whether this thread has reported its crash: a signal after that (from a
// sanitizer's handler, or a fault in the report) is only handed on.
thread_local bool t_reported = false;

// Does with `signal` what would have been done without the handler: calls
// the handler it replaced, or lets the default action end the process. An
// ignored one is ignored again: a fault then comes back, and the kernel
// ends the process by it.
void hand_on(int signal, siginfo_t* info, void* context) noexcept {
  std::size_t row = 0;
  while (kCrashSignals[row].number != signal)
    ++row;
  const struct sigaction& previous = g_previous[row];
  // sa_handler and sa_sigaction share their room: either holds SIG_DFL or
  // SIG_IGN alike.
  if (previous.sa_handler == SIG_DFL)
    end_process_by_signal(signal);
  if (previous.sa_handler == SIG_IGN) {
    ::sigaction(signal, &previous, nullptr);
  } else if ((previous.sa_flags & SA_SIGINFO) != 0) {
    previous.sa_sigaction(signal, info, context);
  } else {
    previous.sa_handler(signal);
  }
}

bool is_stack_overflow(int signal, const siginfo_t* info) noexcept {
  return signal == SIGSEGV && info != nullptr && t_guard.holds(info->si_addr);
}

void on_crash_signal(int signal, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  if (t_reported || !in_run_process() || (current_case() == nullptr && !fatal_end_watched())) {
    hand_on(signal, info, context);
    errno = saved_errno;
    return;
  }
  t_reported = true;
  take_process_end();
  remove_files_on_crash();
  g_sink.load()(captured_for_crash(), CrashCause{signal, is_stack_overflow(signal, info)});
  hand_on(signal, info, context);
  // The handler handed to has returned: the case cannot go on all the same.
  end_process_by_signal(signal);
}

// The guard page of this thread's stack, which glibc made.
StackPool::Range glibc_stack_guard() noexcept {
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0)
    return {};
  void* lowest = nullptr;
  std::size_t size = 0;
  std::size_t guard = 0;
  pthread_attr_getstack(&attributes, &lowest, &size);
  pthread_attr_getguardsize(&attributes, &guard);
  pthread_attr_destroy(&attributes);
  return {static_cast<char*>(lowest) - guard, guard};
}

}  // namespace

void install_crash_handler() {
  static std::once_flag once;
  std::call_once(once, [] {
    prepare_fatal_backtraces();
    struct sigaction action {};
    action.sa_sigaction = &on_crash_signal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (std::size_t row = 0; row < std::size(kCrashSignals); ++row)
      ::sigaction(kCrashSignals[row].number, &action, &g_previous[row]);
  });
}

void prepare_case_thread(const StackPool::Stack& stack) noexcept {
  sigset_t nothing;
  sigemptyset(&nothing);
  pthread_sigmask(SIG_SETMASK, &nothing, nullptr);
  if (stack.signal_stack.base != nullptr) {
    stack_t ours{};
    ours.ss_sp = stack.signal_stack.base;
    ours.ss_size = stack.signal_stack.size;
    stack_t before{};
    // A sanitizer gives each thread a signal stack of its own, and unmaps
    // whatever signal stack the thread has when it ends: it keeps its own.
    if (::sigaltstack(&ours, &before) == 0 && (before.ss_flags & SS_DISABLE) == 0)
      ::sigaltstack(&before, nullptr);
  }
  t_guard = stack.base != nullptr ? stack.guard : glibc_stack_guard();
}

namespace {

// The crash's message: "received " + the cause.
FatalMessage crash_message(const CrashCause& cause) noexcept {
  FixedText<96> message;
  message += "received ";
  message += crash_cause_text(cause).view();
  return with_running_cases(message.view());
}

// The report of the one thread that ends the process (take_process_end):
// too large for a signal stack.
FatalReportText g_report;

}  // namespace

void report_crash(std::string_view captured, const CrashCause& cause) noexcept {
  render_fatal_failure(g_report, crash_message(cause).view());
  write_fatal_report(g_report.view(), captured);
}

void write_crash_report(int out, int err, std::string_view captured,
                        const CrashCause& cause) noexcept {
  render_fatal_failure(g_report, crash_message(cause).view());
  (void)write_all(out, captured);
  (void)write_all(err, g_report.view());
}

void set_crash_sink(CrashSink sink) noexcept {
  g_sink.store(sink != nullptr ? sink : &report_crash);
}

}  // namespace runner
