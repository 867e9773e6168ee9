/*
 * Checks the duration texts in two ways: against fixed examples, and against printf and
 * std::to_chars over a large set of nanosecond counts. sample_nanoseconds() supplies both
 * comparisons, so all three formatters meet the same edge values, rounding ties and random
 * durations. The reference helpers convert to seconds as the tested code does, so both sides start
 * from the same double.
 */
#include "runner/report/durations.h"

#include <gtest/gtest.h>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace runner {
namespace {

using namespace std::chrono_literals;

TEST(Durations, CaseAndRunTexts) {
  EXPECT_EQ(format_case_duration(0ns), "0.000s");
  // 1.234567 s is rounded up at the third decimal, not cut off.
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
  // 10^18 ns lies above the limit of 10^15 for the integer path, so this takes the loop of
  // snprintf and strtod. The value on the next line is below the limit again.
  EXPECT_EQ(format_seconds_shortest(1000000000s), "1000000000");
  EXPECT_EQ(format_seconds_shortest(12345678901234ns), "12345.678901234");
}

// The texts are worked out without floating-point formatting; they must be
// those of printf and of the library's shortest to_chars, which is what the
// reports wrote before, for every duration.
std::string printf_text(Duration d, int decimals) {
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%.*fs", decimals, std::chrono::duration<double>(d).count());
  return buffer;
}

std::string to_chars_text(Duration d) {
  char buffer[400];
  const double seconds = static_cast<double>(d.count()) / 1e9;
  // The fixed format rules out an exponent. to_chars writes no terminating null, so the string
  // ends at result.ptr.
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
  return std::string(buffer, result.ptr);
}

std::vector<std::int64_t> sample_nanoseconds() {
  // 0.125 s is exact in binary and a true tie at two decimals: it goes to the even 0.12, and 0.375
  // to 0.38. 1.005 has no exact double and follows its binary value. 10^15 and the number before
  // it stand on either side of the integer path's limit, and negative counts take the printf path.
  std::vector<std::int64_t> values = {0,
                                      1,
                                      9,
                                      10,
                                      499'999,
                                      500'000,
                                      500'001,
                                      4'999'999,
                                      5'000'000,
                                      5'000'001,
                                      125'000'000,
                                      375'000'000,
                                      625'000'000,
                                      875'000'000,
                                      1'005'000'000,
                                      2'675'000'000,
                                      999'999'999'999'999,
                                      1'000'000'000'000'000,
                                      4'503'599'627'370'496'000,
                                      INT64_MAX,
                                      -1,
                                      -1'500'000'000};
  // Ties at every decimal printed, where the binary value decides.
  for (std::int64_t tie = 500'000; tie < 3'000'000'000; tie += 1'000'000)
    values.push_back(tie);
  for (std::int64_t tie = 5'000'000; tie < 30'000'000'000; tie += 10'000'000)
    values.push_back(tie);
  // The fixed seed gives the same values in each run, so a failure can be repeated.
  std::mt19937_64 random(13);
  for (int i = 0; i < 20'000; ++i) {
    // Drawing the number of digits first, from 1 to 18, gives short durations as much weight as
    // long ones. The largest limit, 10^18, still fits in 64 bits.
    const int digits = 1 + static_cast<int>(random() % 18);
    std::int64_t limit = 1;
    for (int k = 0; k < digits; ++k)
      limit *= 10;
    values.push_back(static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(limit)));
  }
  return values;
}

TEST(Durations, AsPrintfWritesThemForEveryDuration) {
  for (const std::int64_t ns : sample_nanoseconds()) {
    const Duration d(ns);
    // ASSERT stops at the first mismatch, so one error does not print thousands of lines.
    ASSERT_EQ(format_case_duration(d), printf_text(d, 3)) << ns << " ns";
    ASSERT_EQ(format_run_duration(d), printf_text(d, 2)) << ns << " ns";
  }
}

TEST(FormatSecondsShortest, AsToCharsWritesItForEveryDuration) {
  for (const std::int64_t ns : sample_nanoseconds()) {
    const Duration d(ns);
    ASSERT_EQ(format_seconds_shortest(d), to_chars_text(d)) << ns << " ns";
  }
}

}  // namespace
}  // namespace runner
