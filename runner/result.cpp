#include "runner/result.h"

namespace runner {

void RunTally::record(CaseReport&& report) {
  using Kind = CaseResult::Kind;
  switch (report.result.kind) {
    case Kind::Passed:
      ++passed;
      successes.push_back({report.descriptor, std::move(report.output)});
      break;
    case Kind::Ignored:
      ++ignored;
      ignores.push_back({report.descriptor, std::move(report.output)});
      break;
    case Kind::Measured:
      ++measured;
      break;
    case Kind::Failed:
      ++failed;
      failures.push_back({report.descriptor, std::move(report.output)});
      break;
    case Kind::FailedWithNote:
      ++failed;
      report.output += "note: " + report.result.note;
      failures.push_back({report.descriptor, std::move(report.output)});
      break;
    case Kind::OverTimeLimit:
      ++failed;
      time_failures.push_back({report.descriptor, std::move(report.output)});
      break;
  }
}

}  // namespace runner
