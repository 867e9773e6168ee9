/*
 * Checks the log in two steps: first the text log_line makes for each kind of result, then which
 * events make the formatter write. The second test uses a sink that records writes separately, so
 * it sees how the text was divided as well as what it says.
 */
#include "runner/report/log_formatter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "runner/report/test_support.h"

namespace runner {
namespace {

using namespace std::chrono_literals;

TEST(LogLine, EveryResult) {
  const CaseDescriptor plain = test_support::test_case("c");
  CaseDescriptor ignored = plain;
  ignored.ignore_message = "why";
  struct Row {
    // A reference to one of the two descriptors above, which must outlive the rows.
    const CaseDescriptor& descriptor;
    CaseResult result;
    std::optional<Duration> duration;
    std::string expected;
  };
  // Durations print as seconds with three decimals, so 12ms becomes "0.012s" and 1500ms "1.500s".
  const Row rows[] = {
      {plain, CaseResult::passed(), std::nullopt, "ok c\n"},
      {plain, CaseResult::passed(), 12ms, "ok c <0.012s>\n"},
      {plain, CaseResult::failed(), std::nullopt, "failed c\n"},
      {plain, CaseResult::failed_with_note("n"), std::nullopt, "failed: n c\n"},
      {plain, CaseResult::ignored(), std::nullopt, "ignored c\n"},
      {ignored, CaseResult::ignored(), std::nullopt, "ignored: why c\n"},
      {plain, CaseResult::measured({100, 5, 0}), std::nullopt, "100 ns/iter (+/- 5) c\n"},
      {plain, CaseResult::over_ensured_time(), 1500ms, "failed (time limit exceeded) c <1.500s>\n"},
  };
  for (const Row& row : rows)
    EXPECT_EQ(log_line(row.descriptor, row.result, row.duration), row.expected);
}

// A listed case is a "test" line, whatever its kind; a finished one its
// result line, each in one write; the other events write nothing.
TEST(LogFormatter, ALineAWriteForEachListedOrFinishedCase) {
  test_support::RecordingSink sink;
  const std::unique_ptr<ReportFormatter> log = make_log_formatter(sink);
  const CaseDescriptor a = test_support::test_case("a");
  log->list_begin();
  log->list_entry(a, "test");
  log->list_entry(test_support::test_case("b"), "benchmark");
  log->list_end(1, 1, 0);
  log->run_begin(1, 42);
  log->case_begin(a);
  log->case_running_long(a);
  log->case_end(a, CaseResult::failed(), 12ms, "captured");
  log->run_end(RunTally{});
  // Nine events give three pieces. An entry split over two writes would add a piece and fail here,
  // and so would any trace of the "captured" output.
  EXPECT_EQ(sink.pieces, (std::vector<std::string>{"test a\n", "test b\n", "failed a <0.012s>\n"}));
}

}  // namespace
}  // namespace runner
