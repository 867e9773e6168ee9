#include "runner/run/process_end.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace runner {

namespace {

// The thread whose failure ends the process (0: none yet).
std::atomic<pid_t> g_ending_thread{0};

std::atomic<const char*> g_removed_on_crash{nullptr};

}  // namespace

void take_process_end() noexcept {
  const pid_t self = ::gettid();
  pid_t ending = 0;
  if (g_ending_thread.compare_exchange_strong(ending, self) || ending == self)
    return;
  for (;;)
    ::pause();  // until the ending thread has ended the process
}

RemovedOnCrash::RemovedOnCrash(const std::optional<std::string>& path) noexcept
    : previous_(g_removed_on_crash.load()) {
  if (path && !path->empty())
    g_removed_on_crash.store(path->c_str());
}

RemovedOnCrash::~RemovedOnCrash() {
  g_removed_on_crash.store(previous_);
}

void remove_files_on_crash() noexcept {
  if (const char* path = g_removed_on_crash.exchange(nullptr))
    ::unlink(path);
}

void end_process_by_signal(int signal) {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  ::sigaction(signal, &default_action, nullptr);
  // Pending while blocked here, delivered as soon as it is not.
  ::raise(signal);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::_exit(128 + signal);  // not reached: the default action of every stop signal ends the process
}

}  // namespace runner
