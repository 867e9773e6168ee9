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

// The benchmark summary shown after "bench: ".
std::string format_bench_summary(const BenchSummary& summary);

}  // namespace runner
