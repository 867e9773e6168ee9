/*
 * Files each finished case in the tally: one counter goes up and, except for measured cases, the
 * output moves from the report into a list.
 */
#include "runner/result.h"

namespace runner {

namespace {

// Counts the case and keeps its output in `list`.
void keep(std::size_t& count, std::vector<CaseOutput>& list, CaseReport& report) {
  ++count;
  list.push_back({report.descriptor, std::move(report.output)});
}

}  // namespace

void CaseReport::fail_with_note(std::string note) {
  if (!output.empty() && output.back() != '\n')
    output += '\n';
  result = CaseResult::failed_with_note(std::move(note));
}

void RunTally::record(CaseReport&& report) {
  using Kind = CaseResult::Kind;
  switch (report.result.kind) {
    case Kind::Passed:
      return keep(passed, successes, report);
    case Kind::Ignored:
      return keep(ignored, ignores, report);
    case Kind::Measured:
      ++measured;
      return;
    case Kind::Failed:
      return keep(failed, failures, report);
    case Kind::FailedWithNote:
      // Added without a separator: "out" and "why" give "outnote: why". fail_with_note supplies
      // the line feed beforehand where one is needed.
      report.output += "note: " + report.result.note;
      return keep(failed, failures, report);
    // Counted in `failed` but listed apart, so `failures` can be shorter than that count.
    case Kind::OverEnsuredTime:
      return keep(failed, time_failures, report);
  }
}

}  // namespace runner
