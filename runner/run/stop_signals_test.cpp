#include "runner/run/stop_signals.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <memory>

namespace runner {
namespace {

// Each test watches in a process of its own (a death test): the watch
// blocks the signals and starts its thread for the rest of the process. A
// step that goes wrong ends it with its own status.
class StopSignalsDeathTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Watches, sends `signal` to the process and waits for the stop it makes.
std::shared_ptr<ReportQueue> stopped_by(int signal) {
  auto queue = std::make_shared<ReportQueue>();
  if (!watch_stop_signals(queue))
    std::_Exit(2);
  ::kill(::getpid(), signal);
  CaseReport report;
  if (queue->pop_unless_stopped(report) || queue->stop_signal() != signal)
    std::_Exit(3);
  return queue;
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
        stopped_by(SIGTERM);
        end_by_own_signal(SIGTERM);
      },
      ::testing::KilledBySignal(SIGTERM), "");
}

// The run's end answers the signal; the process then ends by it.
TEST_F(StopSignalsDeathTest, TheRunsEndAnswersTheSignalThatStoppedIt) {
  EXPECT_EXIT(
      {
        stopped_by(SIGINT);
        const int signal = end_stop_signal_watch();
        if (signal != SIGINT)
          std::_Exit(4);
        end_process_by_signal(signal);
      },
      ::testing::KilledBySignal(SIGINT), "");
}

// After a run that no signal stopped, a signal has its default action.
TEST_F(StopSignalsDeathTest, AfterTheRunASignalEndsTheProcess) {
  EXPECT_EXIT(
      {
        if (!watch_stop_signals(std::make_shared<ReportQueue>()))
          std::_Exit(2);
        if (end_stop_signal_watch() != 0)
          std::_Exit(4);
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
        auto queue = std::make_shared<ReportQueue>();
        if (!watch_stop_signals(queue))
          std::_Exit(2);
        sigset_t blocked;
        pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
        if (sigismember(&blocked, SIGHUP) || !sigismember(&blocked, SIGTERM) ||
            !sigismember(&blocked, SIGINT)) {
          std::_Exit(5);
        }
        ::kill(::getpid(), SIGHUP);
        ::kill(::getpid(), SIGINT);
        CaseReport report;
        if (queue->pop_unless_stopped(report) || queue->stop_signal() != SIGINT)
          std::_Exit(3);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(StopSignals, NamesTheSignals) {
  EXPECT_EQ(signal_name(SIGTERM), "SIGTERM");
  EXPECT_EQ(signal_name(SIGINT), "SIGINT");
  EXPECT_EQ(signal_name(SIGHUP), "SIGHUP");
  EXPECT_EQ(signal_name(SIGUSR1), "signal " + std::to_string(SIGUSR1));
}

}  // namespace
}  // namespace runner
