// The report side of a run: hands each event to the formatter, writes the
// log line of each finished case and keeps the tally.
#pragma once

#include <optional>
#include <string>
#include <system_error>

#include "runner/report/formatter.h"
#include "runner/run/log_file.h"
#include "runner/run/report_queue.h"

namespace runner {

class RunReporter {
 public:
  RunReporter(ReportFormatter& formatter, LogFile& log) : formatter_(formatter), log_(log) {}

  RunTally tally;

  // A case is done: its log line, the formatter's case_end (which sees the
  // tally as it was before), then the tally.
  std::error_code case_done(CaseReport report);

 private:
  ReportFormatter& formatter_;
  LogFile& log_;
};

// The result log line: "ok NAME\n", "failed: NOTE NAME <0.010s>\n", ...
std::string log_line(const CaseDescriptor& descriptor, const CaseResult& result,
                     std::optional<Duration> duration);

}  // namespace runner
