#include "runner/run/report_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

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

// A source of reports on the receiving thread: what it reads arrives at
// its `arrival`-th wait; another thread's send or stop wakes its wait.
class CountingSource final : public ReportSource {
 public:
  CountingSource(ReportQueue& queue, int arrival) : queue_(queue), arrival_(arrival) {}

  void wait(std::optional<Clock::time_point> deadline) override {
    ++waits;
    if (waits == arrival_) {
      queue_.push_here(numbered(10));
      return;
    }
    std::unique_lock<std::mutex> hold(lock_);
    const auto woken = [this] { return std::exchange(woken_, false); };
    if (deadline)
      ready_.wait_until(hold, *deadline, woken);
    else
      ready_.wait(hold, woken);
  }
  void wake() noexcept override {
    {
      std::lock_guard<std::mutex> hold(lock_);
      woken_ = true;
    }
    ready_.notify_one();
  }

  int waits = 0;

 private:
  ReportQueue& queue_;
  int arrival_;
  std::mutex lock_;
  std::condition_variable ready_;
  bool woken_ = false;
};

// With a source attached, the receiver waits in it: its reports, the
// other threads' and a stop arrive as without one, and a deadline still
// ends a wait.
TEST(ReportQueue, TheReceiverWaitsInItsSource) {
  ReportQueue queue;
  CountingSource source(queue, 2);
  queue.attach(&source);
  EXPECT_FALSE(queue.pop_until(ReportQueue::Clock::now() + 1ms));
  EXPECT_EQ(source.waits, 1);
  EXPECT_EQ(queue.pop().sequence, 10u);
  EXPECT_EQ(source.waits, 2);
  std::thread sender([&queue] { queue.push(numbered(3)); });
  EXPECT_EQ(queue.pop().sequence, 3u);
  sender.join();
  std::thread stopper([&queue] { queue.stop(StopCause::by_signal(SIGTERM)); });
  CaseReport report;
  EXPECT_FALSE(queue.pop_unless_stopped(report));
  stopper.join();
  // Detached, the queue waits alone again.
  queue.attach(nullptr);
  const int waits = source.waits;
  queue.push(numbered(4));
  EXPECT_EQ(queue.pop().sequence, 4u);
  EXPECT_EQ(source.waits, waits);
}

}  // namespace
}  // namespace runner
