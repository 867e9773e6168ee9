#include "runner/run/report_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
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
  EXPECT_EQ(queue.stop_signal(), 0);
  std::thread stopper([&queue] {
    queue.push(numbered(1));
    queue.stop(SIGINT);
  });
  CaseReport report;
  ASSERT_TRUE(queue.pop_unless_stopped(report));
  EXPECT_EQ(report.sequence, 1u);
  EXPECT_FALSE(queue.pop_unless_stopped(report));
  EXPECT_EQ(report.sequence, 1u) << "left untouched";
  stopper.join();
  EXPECT_EQ(queue.stop_signal(), SIGINT);
  queue.stop(SIGTERM);
  EXPECT_EQ(queue.stop_signal(), SIGINT) << "the first stop counts";
  EXPECT_FALSE(queue.pop_until(ReportQueue::Clock::now() + 1h));
  queue.push(numbered(2));
  EXPECT_EQ(queue.pop_until(ReportQueue::Clock::now() + 1h)->sequence, 2u);
  std::thread late_sender([&queue] { queue.push(numbered(3)); });
  EXPECT_EQ(queue.pop().sequence, 3u);
  late_sender.join();
}

}  // namespace
}  // namespace runner
