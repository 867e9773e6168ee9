/*
 * Checks how finished cases end up in a RunTally: which counter rises, which list gets the output
 * and what text is kept. The first test builds reports with a given result, the second lets
 * fail_with_note set it, and both read the outcome back after record().
 */
#include "runner/result.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/test_support.h"

namespace runner {
namespace {

// Each result is counted once and its output kept in the list of its kind;
// a failure's note ends its output.
TEST(RunTally, RecordsEachResultInItsCountAndList) {
  struct Row {
    CaseResult result;
    // Pointers to members let one loop check a different counter and list for each row.
    std::size_t RunTally::*count;
    std::vector<CaseOutput> RunTally::*list;  // null: none
    std::string kept;
  };
  const Row rows[] = {
      {CaseResult::passed(), &RunTally::passed, &RunTally::successes, "out"},
      {CaseResult::ignored(), &RunTally::ignored, &RunTally::ignores, "out"},
      {CaseResult::measured({}), &RunTally::measured, nullptr, ""},
      {CaseResult::failed(), &RunTally::failed, &RunTally::failures, "out"},
      {CaseResult::failed_with_note("why"), &RunTally::failed, &RunTally::failures, "outnote: why"},
      {CaseResult::over_ensured_time(), &RunTally::failed, &RunTally::time_failures, "out"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.result.kind));
    // A fresh tally for each row, so the counts below can be compared with exactly one.
    RunTally tally;
    CaseReport report;
    report.descriptor = test_support::test_case("c");
    report.result = row.result;
    report.output = "out";
    tally.record(std::move(report));
    EXPECT_EQ(tally.current_test_count(), 1u);
    EXPECT_EQ(tally.*row.count, 1u);
    // Summing all four lists also catches output filed in a second list or, for a measured case,
    // in any list.
    const std::size_t kept = tally.successes.size() + tally.ignores.size() + tally.failures.size() +
                             tally.time_failures.size();
    EXPECT_EQ(kept, row.list != nullptr ? 1u : 0u);
    if (row.list != nullptr) {
      ASSERT_EQ((tally.*row.list).size(), 1u);
      EXPECT_EQ((tally.*row.list)[0].descriptor.name, "c");
      EXPECT_EQ((tally.*row.list)[0].output, row.kept);
    }
    // Ties two separate rules together: the kinds is_failure() names must be those that record()
    // adds to `failed`.
    EXPECT_EQ(tally.succeeded(), !row.result.is_failure());
  }
}

// A case that never ended by itself: its note on a line of its own.
TEST(CaseReport, FailsWithANoteAfterWhatTheCaseWrote) {
  // Only unfinished output gains a line feed; empty output gets no blank line before the note, and
  // a finished line gets no second feed.
  const struct Row {
    std::string output;
    std::string kept;
  } rows[] = {{"", "note: why"},
              {"a line\n", "a line\nnote: why"},
              {"unfinished", "unfinished\nnote: why"}};
  for (const Row& row : rows) {
    CaseReport report;
    report.output = row.output;
    report.fail_with_note("why");
    EXPECT_EQ(report.result.kind, CaseResult::Kind::FailedWithNote);
    RunTally tally;
    // The note joins the output only here; fail_with_note by itself stores it in the result, so
    // the kept text needs both calls.
    tally.record(std::move(report));
    ASSERT_EQ(tally.failures.size(), 1u);
    EXPECT_EQ(tally.failures[0].output, row.kept);
  }
}

}  // namespace
}  // namespace runner
