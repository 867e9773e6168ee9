// The machine-readable report formats: JSON event lines and a JUnit document.
#pragma once

#include <memory>

#include "runner/report/formatter.h"
#include "runner/report/output.h"

namespace runner {

// One JSON object per line, each written with a single write.
// `show_output`: passed cases also carry their captured output.
std::unique_ptr<ReportFormatter> make_json_formatter(OutputSink& out, bool show_output);

// A one-line JUnit XML document: its XML declaration when the run begins,
// the rest, on the same line, when the run ends.
std::unique_ptr<ReportFormatter> make_junit_formatter(OutputSink& out, bool show_output);

}  // namespace runner
