// The report side of a run: hands each event to the formatter, writes the
// log line of each finished case and keeps the tally. Each event answers the
// first output error so far, which stops the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>

#include "runner/report/formatter.h"
#include "runner/report/output.h"
#include "runner/run/log_file.h"
#include "runner/run/report_queue.h"

namespace runner {

class RunReporter {
 public:
  // `out` is where `formatter` writes.
  RunReporter(ReportFormatter& formatter, OutputSink& out, LogFile& log)
      : formatter_(formatter), out_(out), log_(log) {}

  RunTally tally;

  std::error_code run_begin(std::size_t count, std::optional<std::uint64_t> seed);
  std::error_code case_begin(const CaseDescriptor& descriptor);
  std::error_code case_timeout(const CaseDescriptor& descriptor);
  // A case is done: its log line, the formatter's case_end, then the tally.
  std::error_code case_done(CaseReport&& report);
  // The run took `exec_time`: the formatter's run_end.
  std::error_code run_end(Duration exec_time);

 private:
  ReportFormatter& formatter_;
  OutputSink& out_;
  LogFile& log_;
};

// The result log line: "ok NAME\n", "failed: NOTE NAME <0.010s>\n", ...
std::string log_line(const CaseDescriptor& descriptor, const CaseResult& result,
                     std::optional<Duration> duration);

}  // namespace runner
