#include "runner/run/stop_signals.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <memory>
#include <utility>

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

sigset_t stop_signal_set() noexcept {
  sigset_t signals;
  sigemptyset(&signals);
  for (const int signal : kStopSignals)
    sigaddset(&signals, signal);
  return signals;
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
