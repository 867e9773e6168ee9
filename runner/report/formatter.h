// The interface every report format implements, with the settings a
// formatter is built with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "runner/case.h"
#include "runner/report/output.h"
#include "runner/report/term_color.h"
#include "runner/result.h"
#include "runner/settings.h"

namespace runner {

// What a formatter is built with.
struct FormatterSettings {
  Palette palette;             // Palette::off() for plain text
  bool multithreaded = false;  // cases may finish out of order
  bool show_output = false;    // report the output of passed cases too
  std::optional<TimeThresholds> time_options;
  // The JUnit testsuite's name and package (copied).
  std::string_view junit_suite = "test";
  std::string_view junit_package = "test";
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
  virtual void case_running_long(const CaseDescriptor& /*descriptor*/) {}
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
