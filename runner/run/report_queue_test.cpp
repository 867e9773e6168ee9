#include "runner/run/report_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <thread>

namespace runner {
namespace {

using namespace std::chrono_literals;

CaseReport numbered(std::size_t sequence) {
  CaseReport report;
  report.sequence = sequence;
  return report;
}

TEST(ReportQueue, DeliversInArrivalOrderAndTimesOut) {
  ReportQueue queue;
  EXPECT_FALSE(queue.pop_until(ReportQueue::Clock::now()));
  queue.push(numbered(1));
  queue.push(numbered(2));
  EXPECT_EQ(queue.pop_until(ReportQueue::Clock::now() + 1h)->sequence, 1u);
  EXPECT_EQ(queue.pop().sequence, 2u);
  EXPECT_FALSE(queue.try_pop());
}

// A stop wakes a receiver that waits without a deadline, or with one far
// off; reports sent before it come first, and pop() still waits for one.
TEST(ReportQueue, AStopWakesTheReceiverAfterTheReportsSentBefore) {
  ReportQueue queue;
  EXPECT_FALSE(queue.stopped());
  EXPECT_EQ(queue.stop_cause(), std::nullopt);
  std::thread stopper([&queue] {
    queue.push(numbered(1));
    EXPECT_TRUE(queue.stop(StopCause::by_signal(SIGINT)));
  });
  CaseReport report;
  ASSERT_TRUE(queue.pop_unless_stopped(report));
  EXPECT_EQ(report.sequence, 1u);
  EXPECT_FALSE(queue.pop_unless_stopped(report));
  EXPECT_EQ(report.sequence, 1u) << "left untouched";
  stopper.join();
  EXPECT_TRUE(queue.stopped());
  EXPECT_EQ(queue.stop_cause(), StopCause::by_signal(SIGINT));
  EXPECT_FALSE(queue.stop(StopCause::by_signal(SIGTERM)));
  EXPECT_EQ(queue.stop_cause(), StopCause::by_signal(SIGINT)) << "the first stop counts";
  EXPECT_FALSE(queue.pop_until(ReportQueue::Clock::now() + 1h));
  queue.push(numbered(2));
  EXPECT_EQ(queue.pop_until(ReportQueue::Clock::now() + 1h)->sequence, 2u);
  std::thread late_sender([&queue] { queue.push(numbered(3)); });
  EXPECT_EQ(queue.pop().sequence, 3u);
  late_sender.join();
}

// Closing stops answers the one that counted, and refuses every later one.
TEST(ReportQueue, ClosedStopsAnswerTheOneThatCountedAndRefuseTheRest) {
  ReportQueue stopped;
  EXPECT_TRUE(stopped.stop(StopCause::by_signal(SIGHUP)));
  EXPECT_EQ(stopped.close_stops(), StopCause::by_signal(SIGHUP));
  EXPECT_FALSE(stopped.stop(StopCause::by_signal(SIGTERM)));
  EXPECT_EQ(stopped.stop_cause(), StopCause::by_signal(SIGHUP));

  ReportQueue unstopped;
  EXPECT_EQ(unstopped.close_stops(), std::nullopt);
  EXPECT_FALSE(unstopped.stop(StopCause::by_signal(SIGTERM)));
  EXPECT_FALSE(unstopped.stopped());
  EXPECT_EQ(unstopped.stop_cause(), std::nullopt);
}

}  // namespace
}  // namespace runner
