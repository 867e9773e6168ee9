#include "runner/run/stop_signals.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <memory>
#include <utility>

#include "runner/run/process_end.h"
#include "runner/run/run_process.h"

namespace runner {

namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The waiting thread needs little: sigwait and a notification.
constexpr std::size_t kWaiterStackSize = 64 * 1024;

// The stop signals but those the process was started ignoring (by nohup,
// or as a background job of a shell without job control): they stay
// ignored. Answers how many there are.
int signals_to_watch(sigset_t& signals) {
  sigemptyset(&signals);
  int count = 0;
  for (const int signal : kStopSignals) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
      continue;
    sigaddset(&signals, signal);
    ++count;
  }
  return count;
}

// The thread that waits for the signals, which a case's thread hands them
// to.
std::atomic<pthread_t> g_waiter{};

// Takes the default action of `signal` once this handler returns: in a
// process a case forked, any handler of the runner's acts as if it were
// not there.
void default_action_after_return(int signal) noexcept {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  ::sigaction(signal, &default_action, nullptr);
  ::raise(signal);  // pending until the handler returns
}

// A stop signal that landed on a thread that does not block it (a case's).
void hand_to_waiter(int signal) {
  const int saved_errno = errno;
  if (in_run_process())
    pthread_kill(g_waiter.load(), signal);
  else
    default_action_after_return(signal);
  errno = saved_errno;
}

// Installs `handler` for `signal`, restarting what it interrupts.
void handle(int signal, void (*handler)(int)) noexcept {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
}

// Whether `signal` is at its default action.
bool at_default_action(int signal) noexcept {
  struct sigaction current {};
  return ::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_DFL &&
         (current.sa_flags & SA_SIGINFO) == 0;
}

// Does nothing in the runner's process; takes the default action in a
// process a case forked.
void only_in_children(int signal) {
  const int saved_errno = errno;
  if (!in_run_process())
    default_action_after_return(signal);
  errno = saved_errno;
}

// What the waiting thread holds: its own copy of the signals, and the queue
// it shares with the run and the watch.
struct Waiter {
  sigset_t signals;
  std::shared_ptr<ReportQueue> queue;
};

// The waiting thread: never ends, the process ends with it.
void* wait_for_stop_signals(void* argument) {
  const std::unique_ptr<Waiter> waiter(static_cast<Waiter*>(argument));
  for (;;) {
    int signal = 0;
    if (::sigwait(&waiter->signals, &signal) != 0)
      continue;
    // A second signal, or one after the watch: nothing more to finish.
    if (!waiter->queue->stop(StopCause::by_signal(signal)))
      end_process_by_signal(signal);
  }
}

}  // namespace

bool StopSignalWatch::start(std::shared_ptr<ReportQueue> queue) {
  sigset_t signals;
  if (signals_to_watch(signals) == 0)
    return false;
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &signals, &previous);
  auto waiter = std::make_unique<Waiter>(Waiter{signals, queue});
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes,
                            std::max<std::size_t>(kWaiterStackSize, PTHREAD_STACK_MIN));
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  const int error = pthread_create(&thread, &attributes, &wait_for_stop_signals, waiter.get());
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return false;
  }
  waiter.release();  // the waiting thread's
  g_waiter.store(thread);
  for (const int signal : kStopSignals) {
    if (sigismember(&signals, signal) == 1)
      handle(signal, &hand_to_waiter);
  }
  signals_ = signals;
  queue_ = std::move(queue);
  return true;
}

std::optional<StopCause> StopSignalWatch::finish() {
  if (!queue_)
    return std::nullopt;
  pthread_sigmask(SIG_UNBLOCK, &signals_, nullptr);
  return std::exchange(queue_, nullptr)->close_stops();
}

void quiet_broken_pipes() noexcept {
  if (at_default_action(SIGPIPE))
    handle(SIGPIPE, &only_in_children);
}

void leave_stop_signals_to_the_run() noexcept {
  for (const int signal : kStopSignals) {
    if (at_default_action(signal))
      handle(signal, &only_in_children);
  }
}

}  // namespace runner
