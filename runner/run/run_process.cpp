#include "runner/run/run_process.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

namespace runner {

namespace {

// The run's process (0: none claimed) and, in a process forked from it,
// that it was forked. Each is written once per process, before any case
// runs, or in a child on its one thread.
std::atomic<pid_t> g_run_process{0};
std::atomic<bool> g_forked{false};
// The thread that claimed the run, valid once g_run_process is set.
pthread_t g_claimed_on{};

void mark_forked_child() {
  g_forked.store(true, std::memory_order_relaxed);
}

}  // namespace

void claim_run_process() noexcept {
  static std::once_flag once;
  std::call_once(once, [] { pthread_atfork(nullptr, nullptr, &mark_forked_child); });
  g_forked.store(false, std::memory_order_relaxed);
  g_claimed_on = pthread_self();
  g_run_process.store(::getpid(), std::memory_order_release);
}

bool in_run_process() noexcept {
  const pid_t run = g_run_process.load(std::memory_order_relaxed);
  return run == 0 || (!forked_from_run_process() && ::getpid() == run);
}

bool on_main_thread() noexcept {
  if (g_run_process.load(std::memory_order_acquire) == 0 || forked_from_run_process())
    return ::gettid() == ::getpid();
  return pthread_equal(pthread_self(), g_claimed_on) != 0;
}

bool forked_from_run_process() noexcept {
  return g_forked.load(std::memory_order_relaxed);
}

}  // namespace runner
