#include "runner/run/report_queue.h"

#include <gtest/gtest.h>

#include <chrono>

namespace runner {
namespace {

using namespace std::chrono_literals;

TEST(ReportQueue, DeliversInArrivalOrderAndTimesOut) {
  ReportQueue queue;
  EXPECT_FALSE(queue.pop_until(ReportQueue::Clock::now()));
  CaseReport first;
  first.sequence = 1;
  CaseReport second;
  second.sequence = 2;
  queue.push(first);
  queue.push(second);
  EXPECT_EQ(queue.pop_until(ReportQueue::Clock::now() + 1h)->sequence, 1u);
  EXPECT_EQ(queue.pop().sequence, 2u);
}

}  // namespace
}  // namespace runner
