#include "runner/run/stop_signals.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstddef>
#include <string>
#include <utility>

namespace runner {

namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The watch's state: one of these, or the signal that stopped the run.
constexpr int kNotWatching = -1;
constexpr int kWatching = 0;
constexpr int kOver = -2;
std::atomic<int> g_state{kNotWatching};
// The signals blocked for the run; set before the waiting thread starts.
sigset_t g_watched;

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

struct Watch {
  sigset_t signals;
  std::shared_ptr<ReportQueue> queue;
};

// The waiting thread: never ends, the process ends with it.
void* wait_for_stop_signals(void* argument) {
  const std::unique_ptr<Watch> watch(static_cast<Watch*>(argument));
  for (;;) {
    int signal = 0;
    if (::sigwait(&watch->signals, &signal) != 0)
      continue;
    int watching = kWatching;
    if (g_state.compare_exchange_strong(watching, signal)) {
      watch->queue->stop(signal);
      continue;
    }
    // A second signal, or one after the run: nothing more to finish.
    end_process_by_signal(signal);
  }
}

}  // namespace

bool watch_stop_signals(std::shared_ptr<ReportQueue> queue) {
  sigset_t signals;
  if (signals_to_watch(signals) == 0)
    return false;
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &signals, &previous);
  g_watched = signals;
  g_state.store(kWatching);
  auto watch = std::make_unique<Watch>(Watch{signals, std::move(queue)});
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes,
                            std::max<std::size_t>(kWaiterStackSize, PTHREAD_STACK_MIN));
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  const int error = pthread_create(&thread, &attributes, &wait_for_stop_signals, watch.get());
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    g_state.store(kNotWatching);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return false;
  }
  watch.release();  // the waiting thread's
  return true;
}

int end_stop_signal_watch() {
  if (g_state.load() == kNotWatching)
    return 0;
  pthread_sigmask(SIG_UNBLOCK, &g_watched, nullptr);
  const int state = g_state.exchange(kOver);
  return state > 0 ? state : 0;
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

std::string signal_name(int signal) {
  switch (signal) {
    case SIGTERM:
      return "SIGTERM";
    case SIGINT:
      return "SIGINT";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "signal " + std::to_string(signal);
  }
}

}  // namespace runner
