// Results of cases, the run's tally, and the interface every report format
// implements.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "runner/bench.h"
#include "runner/case.h"
#include "runner/settings.h"

namespace runner {

// The judgement of one case.
struct CaseResult {
  enum class Kind : std::uint8_t {
    Passed,
    Failed,
    FailedWithNote,
    Ignored,
    Measured,
    OverTimeLimit
  };
  Kind kind = Kind::Passed;
  std::string note;    // FailedWithNote
  BenchSummary bench;  // Measured

  static CaseResult passed() { return {}; }
  static CaseResult failed() { return {Kind::Failed, {}, {}}; }
  static CaseResult failed_with_note(std::string note) {
    return {Kind::FailedWithNote, std::move(note), {}};
  }
  static CaseResult ignored() { return {Kind::Ignored, {}, {}}; }
  static CaseResult measured(BenchSummary summary) { return {Kind::Measured, {}, summary}; }
  static CaseResult over_time_limit() { return {Kind::OverTimeLimit, {}, {}}; }
};

// A case with the output it left, as kept in the tally's lists.
struct CaseOutput {
  CaseDescriptor descriptor;
  std::string output;
};

struct RunTally {
  std::size_t total = 0;
  std::size_t passed = 0;
  std::size_t failed = 0;
  std::size_t ignored = 0;
  std::size_t measured = 0;
  std::size_t filtered_out = 0;
  std::optional<Duration> exec_time;  // the whole run, once it has ended
  std::vector<CaseOutput> successes;
  std::vector<CaseOutput> failures;
  std::vector<CaseOutput> ignores;
  std::vector<CaseOutput> time_failures;

  std::size_t current_test_count() const noexcept { return passed + failed + ignored + measured; }
};

// Every report format implements these hooks; the run loop calls them from
// its main thread only. Each answers an empty error_code or the output error
// that stops the run.
class ReportFormatter {
 public:
  virtual ~ReportFormatter() = default;

  // Listing mode: before the first entry.
  virtual std::error_code list_begin() = 0;
  // Listing mode: one selected case; `kind_word` is "test" or "benchmark".
  virtual std::error_code list_entry(const CaseDescriptor& descriptor,
                                     std::string_view kind_word) = 0;
  // Listing mode: after the last entry.
  virtual std::error_code list_end(std::size_t tests, std::size_t benchmarks,
                                   std::size_t ignored) = 0;

  // The run starts with `count` selected cases, shuffled when `seed` is set.
  virtual std::error_code run_begin(std::size_t count, std::optional<std::uint64_t> seed) = 0;
  // A case is about to start.
  virtual std::error_code case_begin(const CaseDescriptor& descriptor) = 0;
  // A case has been running for over 60 seconds.
  virtual std::error_code case_timeout(const CaseDescriptor& descriptor) = 0;
  // A case ended; `tally` is as it was before this case is counted.
  virtual std::error_code case_end(const CaseDescriptor& descriptor, const CaseResult& result,
                                   std::optional<Duration> duration, std::string_view output,
                                   const RunTally& tally) = 0;
  // The run ended; sets `succeeded` (true when no case failed).
  virtual std::error_code run_end(const RunTally& tally, bool& succeeded) = 0;
};

}  // namespace runner
