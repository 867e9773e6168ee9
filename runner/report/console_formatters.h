// The console report formats: `pretty` (one line per case) and `terse` (one
// mark per case).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "runner/report/formatter.h"

namespace runner {

std::unique_ptr<ReportFormatter> make_pretty_formatter(OutputSink& out, FormatterSettings settings);
std::unique_ptr<ReportFormatter> make_terse_formatter(OutputSink& out, FormatterSettings settings);

// "test NAME ... ", or "test NAME - should panic ... " for an expected
// failure that is not ignored.
std::string console_case_name(const CaseDescriptor& descriptor);

// The benchmark summary shown after "bench: ".
std::string format_bench_summary(const BenchSummary& summary);

}  // namespace runner
