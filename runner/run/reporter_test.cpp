/*
 * Compares whole log lines with the text log_line returns for a finished case, newline included,
 * one table row per kind of result.
 */
#include "runner/run/reporter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "runner/test_support.h"

namespace runner {
namespace {

using namespace std::chrono_literals;

TEST(LogLine, EveryResult) {
  const CaseDescriptor plain = test_support::test_case("c");
  CaseDescriptor ignored = plain;
  ignored.ignore_message = "why";
  struct Row {
    // A reference, so plain and ignored have to outlive the table.
    const CaseDescriptor& descriptor;
    CaseResult result;
    std::optional<Duration> duration;
    std::string expected;
  };
  // The duration is printed in seconds with three decimals, so 12ms becomes <0.012s>, and without
  // one the angle brackets are left out too. An ignore message shows up only in the row whose
  // descriptor carries it.
  const Row rows[] = {
      {plain, CaseResult::passed(), std::nullopt, "ok c\n"},
      {plain, CaseResult::passed(), 12ms, "ok c <0.012s>\n"},
      {plain, CaseResult::failed(), std::nullopt, "failed c\n"},
      {plain, CaseResult::failed_with_note("n"), std::nullopt, "failed: n c\n"},
      {plain, CaseResult::ignored(), std::nullopt, "ignored c\n"},
      {ignored, CaseResult::ignored(), std::nullopt, "ignored: why c\n"},
      {plain, CaseResult::measured({100, 5, 0}), std::nullopt, "100 ns/iter (+/- 5) c\n"},
      {plain, CaseResult::over_time_limit(), 1500ms, "failed (time limit exceeded) c <1.500s>\n"},
  };
  for (const Row& row : rows)
    EXPECT_EQ(log_line(row.descriptor, row.result, row.duration), row.expected);
}

}  // namespace
}  // namespace runner
