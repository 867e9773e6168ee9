// The machine-readable report formats: JSON event lines and a JUnit document.
#pragma once

#include <memory>

#include "runner/report.h"

namespace runner {

// One JSON object per line, each written with a single write.
// `show_output`: passed cases also carry their captured output.
std::unique_ptr<ReportFormatter> make_json_formatter(OutputSink& out, bool show_output);

// One-line JUnit XML document written at the end of the run.
std::unique_ptr<ReportFormatter> make_junit_formatter(OutputSink& out, bool show_output);

// Shortest decimal text that reads back as the same double, never with an
// exponent, without a fractional part when whole ("0", "1.5").
std::string format_seconds_shortest(Duration d);

}  // namespace runner
