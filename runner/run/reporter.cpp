/*
 * Passes each event of a run to the formatter, then answers with whatever error out_ holds, so
 * that the caller learns of failed output at the event where it shows. A finished case also goes
 * to the log, when one is open, and into the tally. The tally grows case by case until run_end()
 * adds the run's time and hands it to the formatter.
 */
#include "runner/run/reporter.h"

#include <utility>

#include "runner/concat.h"
#include "runner/report/console_formatters.h"
#include "runner/report/durations.h"

namespace runner {

std::error_code RunReporter::run_begin(std::size_t count, std::optional<std::uint64_t> seed) {
  formatter_.run_begin(count, seed);
  return out_.error();
}

std::error_code RunReporter::case_begin(const CaseDescriptor& descriptor) {
  formatter_.case_begin(descriptor);
  return out_.error();
}

std::error_code RunReporter::case_timeout(const CaseDescriptor& descriptor) {
  formatter_.case_timeout(descriptor);
  return out_.error();
}

std::error_code RunReporter::case_done(CaseReport&& report) {
  if (log_.is_open()) {
    // A log line that cannot be written ends the event here: the case is neither formatted nor
    // counted.
    if (auto error = log_.write(log_line(report.descriptor, report.result, report.duration)))
      return error;
  }
  // Must come before the switch, which moves the output into the tally. A note is appended only
  // there, so the formatter gets the output without it.
  formatter_.case_end(report.descriptor, report.result, report.duration, report.output);
  if (auto error = out_.error())
    return error;
  using Kind = CaseResult::Kind;
  switch (report.result.kind) {
    case Kind::Passed:
      ++tally.passed;
      tally.successes.push_back({report.descriptor, std::move(report.output)});
      break;
    case Kind::Ignored:
      ++tally.ignored;
      tally.ignores.push_back({report.descriptor, std::move(report.output)});
      break;
    case Kind::Measured:
      ++tally.measured;
      break;
    case Kind::Failed:
      ++tally.failed;
      tally.failures.push_back({report.descriptor, std::move(report.output)});
      break;
    case Kind::FailedWithNote:
      ++tally.failed;
      report.output += "note: " + report.result.note;
      tally.failures.push_back({report.descriptor, std::move(report.output)});
      break;
    case Kind::OverTimeLimit:
      // Counted as failed but listed apart, so `failed` can exceed the length of `failures`.
      ++tally.failed;
      tally.time_failures.push_back({report.descriptor, std::move(report.output)});
      break;
  }
  return {};
}

std::error_code RunReporter::run_end(Duration exec_time) {
  tally.exec_time = exec_time;
  formatter_.run_end(tally);
  return out_.error();
}

// The outcome comes first, then the name, then the duration if there is one: a case "a::b" ignored
// with the message "slow" and no duration gives "ignored: slow a::b" and a newline.
std::string log_line(const CaseDescriptor& descriptor, const CaseResult& result,
                     std::optional<Duration> duration) {
  std::string line;
  using Kind = CaseResult::Kind;
  switch (result.kind) {
    case Kind::Passed:
      line = "ok";
      break;
    case Kind::Failed:
      line = "failed";
      break;
    case Kind::FailedWithNote:
      line = "failed: " + result.note;
      break;
    case Kind::Ignored:
      line = "ignored";
      if (descriptor.ignore_message) {
        line += ": ";
        line += *descriptor.ignore_message;
      }
      break;
    case Kind::Measured:
      line = format_bench_summary(result.bench);
      break;
    case Kind::OverTimeLimit:
      line = "failed (time limit exceeded)";
      break;
  }
  line += ' ';
  line += descriptor.name;
  if (duration)
    line += concat({" <", format_case_duration(*duration), ">"});
  line += '\n';
  return line;
}

}  // namespace runner
