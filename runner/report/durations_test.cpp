#include "runner/report/durations.h"

#include <gtest/gtest.h>

#include <chrono>

namespace runner {
namespace {

using namespace std::chrono_literals;

TEST(Durations, CaseAndRunTexts) {
  EXPECT_EQ(format_case_duration(0ns), "0.000s");
  EXPECT_EQ(format_case_duration(1234567us), "1.235s");
  EXPECT_EQ(format_run_duration(0ns), "0.00s");
  EXPECT_EQ(format_run_duration(61500ms), "61.50s");
}

TEST(FormatSecondsShortest, WritesShortestFixedText) {
  EXPECT_EQ(format_seconds_shortest(0ns), "0");
  EXPECT_EQ(format_seconds_shortest(1s), "1");
  EXPECT_EQ(format_seconds_shortest(1500ms), "1.5");
  EXPECT_EQ(format_seconds_shortest(120s), "120");
  EXPECT_EQ(format_seconds_shortest(1ns), "0.000000001");
  EXPECT_EQ(format_seconds_shortest(123456789ns), "0.123456789");
  EXPECT_EQ(format_seconds_shortest(100ms), "0.1");
  EXPECT_EQ(format_seconds_shortest(1000000000s), "1000000000");
  EXPECT_EQ(format_seconds_shortest(12345678901234ns), "12345.678901234");
}

}  // namespace
}  // namespace runner
