// Results of cases, the run's tally, and the interface every report format
// implements, with the settings a formatter is built with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runner/bench.h"
#include "runner/case.h"
#include "runner/report/output.h"
#include "runner/report/term_color.h"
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
  // Whether the run passed: the exit status and every format's verdict.
  bool succeeded() const noexcept { return failed == 0; }
};

// What a formatter is built with.
struct FormatterSettings {
  Palette palette;             // Palette::off() for plain text
  bool multithreaded = false;  // cases may finish out of order
  bool show_output = false;    // report the output of passed cases too
  std::optional<TimeThresholds> time_options;
};

// Every report format overrides the hooks it writes for; the others write
// nothing. The run loop calls them from its main thread only. A hook writes
// to its sink without checking each piece: the sink keeps the first error,
// and the run loop asks it after every hook.
class ReportFormatter {
 public:
  virtual ~ReportFormatter() = default;

  // Listing mode: before the first entry.
  virtual void list_begin() {}
  // Listing mode: one selected case; `kind_word` is "test" or "benchmark".
  virtual void list_entry(const CaseDescriptor& /*descriptor*/, std::string_view /*kind_word*/) {}
  // Listing mode: after the last entry.
  virtual void list_end(std::size_t /*tests*/, std::size_t /*benchmarks*/,
                        std::size_t /*ignored*/) {}

  // The run starts with `count` selected cases, shuffled when `seed` is set.
  virtual void run_begin(std::size_t /*count*/, std::optional<std::uint64_t> /*seed*/) {}
  // A case is about to start.
  virtual void case_begin(const CaseDescriptor& /*descriptor*/) {}
  // A case has been running for over 60 seconds.
  virtual void case_timeout(const CaseDescriptor& /*descriptor*/) {}
  // A case ended.
  virtual void case_end(const CaseDescriptor& /*descriptor*/, const CaseResult& /*result*/,
                        std::optional<Duration> /*duration*/, std::string_view /*output*/) {}
  // The run ended.
  virtual void run_end(const RunTally& /*tally*/) {}
};

// Builds a format's formatter, writing to `out`.
using MakeFormatter = std::unique_ptr<ReportFormatter> (*)(OutputSink& out,
                                                           FormatterSettings settings);

}  // namespace runner
