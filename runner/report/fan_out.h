// One formatter that feeds several, each writing to a sink of its own: the
// chosen format and the log file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "runner/report/formatter.h"

namespace runner {

// Hands each event to its formatters in the order they were added. Once a
// sink has failed nothing more is handed on, to any of them: an event stops
// at the formatter whose write failed, as the run does.
class FanOutFormatter final : public ReportFormatter {
 public:
  // `formatter` writes to `sink`; both outlive this.
  void add(ReportFormatter& formatter, const OutputSink& sink);
  // The first error of any sink, or none.
  std::error_code error() const;

  void list_begin() override;
  void list_entry(const CaseDescriptor& descriptor, std::string_view kind_word) override;
  void list_end(std::size_t tests, std::size_t benchmarks, std::size_t ignored) override;
  void run_begin(std::size_t count, std::optional<std::uint64_t> seed) override;
  void case_begin(const CaseDescriptor& descriptor) override;
  void case_timeout(const CaseDescriptor& descriptor) override;
  void case_end(const CaseDescriptor& descriptor, const CaseResult& result,
                std::optional<Duration> duration, std::string_view output) override;
  void run_end(const RunTally& tally) override;

 private:
  struct Target {
    ReportFormatter* formatter;
    const OutputSink* sink;
  };

  template <class Hook>
  void each(const Hook& hook) {
    for (const Target& target : targets_) {
      if (error())
        return;
      hook(*target.formatter);
    }
  }

  std::vector<Target> targets_;
};

}  // namespace runner
