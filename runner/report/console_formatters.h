// The console report formats: `pretty` (one line per case) and `terse` (one
// mark per case).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "runner/report/formatter.h"
#include "runner/report/output.h"
#include "runner/report/term_color.h"

namespace runner {

struct ConsoleSettings {
  Palette palette;             // Palette::off() for plain text
  bool multithreaded = false;  // cases may finish out of order
  bool show_output = false;    // list the output of passed cases too
  std::optional<TimeThresholds> time_options;
};

std::unique_ptr<ReportFormatter> make_pretty_formatter(OutputSink& out, ConsoleSettings settings);
std::unique_ptr<ReportFormatter> make_terse_formatter(OutputSink& out, ConsoleSettings settings);

// "test NAME ... ", or "test NAME - should panic ... " for an expected
// failure that is not ignored.
std::string console_case_name(const CaseDescriptor& descriptor);

// The benchmark summary shown after "bench: ".
std::string format_bench_summary(const BenchSummary& summary);

}  // namespace runner
