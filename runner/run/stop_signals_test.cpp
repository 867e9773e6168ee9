#include "runner/run/stop_signals.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>

#include "runner/run/process_end.h"
#include "runner/run/run_process.h"

namespace runner {
namespace {

// Each test watches in a process of its own (a death test): the watch
// blocks the signals and starts its thread for the rest of the process. A
// step that goes wrong ends it with its own status.
class StopSignalsDeathTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Starts `watch` over a queue of its own, or ends the process with 2.
std::shared_ptr<ReportQueue> started(StopSignalWatch& watch) {
  auto queue = std::make_shared<ReportQueue>();
  if (!watch.start(queue))
    std::_Exit(2);
  return queue;
}

// Sends `signal` to the process and waits for the stop it makes in `queue`.
void stop_by(int signal, ReportQueue& queue) {
  ::kill(::getpid(), signal);
  CaseReport report;
  if (queue.pop_unless_stopped(report) || queue.stop_cause() != StopCause::by_signal(signal))
    std::_Exit(3);
}

// Sends `signal` to the process and waits for it to end the process.
[[noreturn]] void end_by_own_signal(int signal) {
  ::kill(::getpid(), signal);
  for (;;)
    ::pause();
}

TEST_F(StopSignalsDeathTest, TheFirstSignalStopsTheRunASecondEndsTheProcess) {
  EXPECT_EXIT(
      {
        StopSignalWatch watch;
        stop_by(SIGTERM, *started(watch));
        end_by_own_signal(SIGTERM);
      },
      ::testing::KilledBySignal(SIGTERM), "");
}

// The watch's end answers the cause the queue holds; the process then ends
// by its signal.
TEST_F(StopSignalsDeathTest, TheWatchsEndAnswersTheQueuesStop) {
  EXPECT_EXIT(
      {
        StopSignalWatch watch;
        stop_by(SIGINT, *started(watch));
        const std::optional<StopCause> cause = watch.finish();
        if (cause != StopCause::by_signal(SIGINT))
          std::_Exit(4);
        end_process_by_signal(*cause->signal());
      },
      ::testing::KilledBySignal(SIGINT), "");
}

// After a run that no signal stopped, a signal has its default action.
TEST_F(StopSignalsDeathTest, AfterTheWatchASignalEndsTheProcess) {
  EXPECT_EXIT(
      {
        StopSignalWatch watch;
        const std::shared_ptr<ReportQueue> queue = started(watch);
        if (watch.finish() || watch.finish())
          std::_Exit(4);
        if (queue->stop(StopCause::by_signal(SIGTERM)))
          std::_Exit(5);  // the queue takes no stop after the watch
        end_by_own_signal(SIGHUP);
      },
      ::testing::KilledBySignal(SIGHUP), "");
}

// A signal the process was started ignoring stays ignored: not blocked,
// not waited for.
TEST_F(StopSignalsDeathTest, AnIgnoredSignalStaysIgnored) {
  EXPECT_EXIT(
      {
        std::signal(SIGHUP, SIG_IGN);
        StopSignalWatch watch;
        const std::shared_ptr<ReportQueue> queue = started(watch);
        sigset_t blocked;
        pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
        if (sigismember(&blocked, SIGHUP) || !sigismember(&blocked, SIGTERM) ||
            !sigismember(&blocked, SIGINT)) {
          std::_Exit(5);
        }
        ::kill(::getpid(), SIGHUP);
        stop_by(SIGINT, *queue);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// A case's thread blocks nothing (what it starts inherits its mask): a
// signal that lands there stops the run all the same.
TEST_F(StopSignalsDeathTest, ASignalOnAThreadThatBlocksNothingStopsTheRun) {
  EXPECT_EXIT(
      {
        StopSignalWatch watch;
        const std::shared_ptr<ReportQueue> queue = started(watch);
        std::thread([] {
          sigset_t nothing;
          sigemptyset(&nothing);
          pthread_sigmask(SIG_SETMASK, &nothing, nullptr);
          pthread_kill(pthread_self(), SIGTERM);
        }).join();
        CaseReport report;
        if (queue->pop_unless_stopped(report) ||
            queue->stop_cause() != StopCause::by_signal(SIGTERM))
          std::_Exit(3);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// How a process a case forks ends by `signal`, which it sends itself.
int child_ended_by(int signal) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::kill(::getpid(), signal);
    std::_Exit(9);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return status;
}

// In the run's process a broken pipe is a write error; a process a case
// forks dies of it, as any program does.
TEST_F(StopSignalsDeathTest, ABrokenPipeIsAnErrorHereAndAnEndInAChild) {
  EXPECT_EXIT(
      {
        claim_run_process();
        quiet_broken_pipes();
        int ends[2];
        if (::pipe(ends) != 0)
          std::_Exit(2);
        ::close(ends[0]);
        if (::write(ends[1], "x", 1) != -1 || errno != EPIPE)
          std::_Exit(3);
        const int status = child_ended_by(SIGPIPE);
        if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGPIPE)
          std::_Exit(4);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// A worker goes on when a stop signal comes (the run ends it); a process
// its case forks takes the default action.
TEST_F(StopSignalsDeathTest, AWorkerLeavesTheStopSignalsToTheRun) {
  EXPECT_EXIT(
      {
        claim_run_process();
        leave_stop_signals_to_the_run();
        for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
          ::kill(::getpid(), signal);
          const int status = child_ended_by(signal);
          if (!WIFSIGNALED(status) || WTERMSIG(status) != signal)
            std::_Exit(4);
        }
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// With every stop signal ignored there is nothing to watch: the watch does
// not start, and its end answers nothing.
TEST_F(StopSignalsDeathTest, NothingToWatchDoesNotStart) {
  EXPECT_EXIT(
      {
        for (const int signal : {SIGTERM, SIGINT, SIGHUP})
          std::signal(signal, SIG_IGN);
        StopSignalWatch watch;
        if (watch.start(std::make_shared<ReportQueue>()) || watch.finish())
          std::_Exit(4);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace runner
