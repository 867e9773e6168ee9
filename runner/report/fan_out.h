// One formatter that feeds several, each writing to a sink of its own: the
// chosen format, the log file and the JUnit file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "runner/report/formatter.h"

namespace runner {

// Which duration of a case a formatter is handed.
enum class CaseTimes : std::uint8_t {
  Reported,  // the one the report shows: only with --report-time or --ensure-time
  Measured,  // whatever the run measured: the JUnit file's, which build systems chart
};

// Hands each event to its formatters in the order they were added. Once a
// sink has failed nothing more is handed on, to any of them: an event stops
// at the formatter whose write failed, as the run does.
class FanOutFormatter final : public ReportFormatter {
 public:
  // `formatter` writes to `sink`; both outlive this.
  void add(ReportFormatter& formatter, const OutputSink& sink,
           CaseTimes times = CaseTimes::Reported);
  // The first error of any sink, or none.
  std::error_code error() const;

  void list_begin() override;
  void list_entry(const CaseDescriptor& descriptor, std::string_view kind_word) override;
  void list_end(std::size_t tests, std::size_t benchmarks, std::size_t ignored) override;
  void run_begin(std::size_t count, std::optional<std::uint64_t> seed) override;
  void case_begin(const CaseDescriptor& descriptor) override;
  void case_running_long(const CaseDescriptor& descriptor) override;
  // Every formatter is handed `duration`.
  void case_end(const CaseDescriptor& descriptor, const CaseResult& result,
                std::optional<Duration> duration, std::string_view output) override;
  // `measured` is what the run measured of the case, `reported` what the
  // report shows of it: each formatter is handed the one it was added for.
  void case_end(const CaseDescriptor& descriptor, const CaseResult& result,
                std::optional<Duration> reported, std::optional<Duration> measured,
                std::string_view output);
  void run_end(const RunTally& tally) override;

 private:
  struct Target {
    ReportFormatter* formatter;
    const OutputSink* sink;
    CaseTimes times;
  };

  template <class Hook>
  void each(const Hook& hook) {
    for (const Target& target : targets_) {
      if (error())
        return;
      hook(*target.formatter, target.times);
    }
  }

  std::vector<Target> targets_;
};

}  // namespace runner
