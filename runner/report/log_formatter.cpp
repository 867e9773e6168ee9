/*
 * Writes a plain text log with one entry for each listed or finished case. LogFormatter keeps no
 * state but its sink: each event is turned into a complete string and written at once, so entries
 * appear in the order of the events. The wording of results lives in log_line, a free function
 * that can be used without a formatter.
 */
#include "runner/report/log_formatter.h"

#include "runner/concat.h"
#include "runner/report/console_formatters.h"
#include "runner/report/durations.h"

namespace runner {

namespace {

class LogFormatter final : public ReportFormatter {
 public:
  explicit LogFormatter(OutputSink& out) : out_(out) {}

  void list_entry(const CaseDescriptor& descriptor, std::string_view /*kind_word*/) override {
    out_.write(concat({"test ", descriptor.name, "\n"}));
  }
  void case_end(const CaseDescriptor& descriptor, const CaseResult& result,
                std::optional<Duration> duration, std::string_view /*output*/) override {
    out_.write(log_line(descriptor, result, duration));
  }

 private:
  OutputSink& out_;
};

}  // namespace

std::unique_ptr<ReportFormatter> make_log_formatter(OutputSink& out) {
  return std::make_unique<LogFormatter>(out);
}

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
      // The reason is optional; without one the entry is just "ignored NAME".
      if (descriptor.ignore_message) {
        line += ": ";
        line += *descriptor.ignore_message;
      }
      break;
    case Kind::Measured:
      // The benchmark summary takes the place of a status word, as in "100 ns/iter (+/- 5) c".
      line = format_bench_summary(result.bench);
      break;
    case Kind::OverEnsuredTime:
      line = "failed (time limit exceeded)";
      break;
  }
  line += ' ';
  line += descriptor.name;
  // An untimed case ends at its name, with no empty "<>".
  if (duration)
    line += concat({" <", format_case_duration(*duration), ">"});
  line += '\n';
  return line;
}

}  // namespace runner
