// The machine-readable report formats: JSON event lines and a JUnit document.
#pragma once

#include <memory>

#include "runner/fatal_report.h"
#include "runner/report/formatter.h"

namespace runner {

// One JSON object per line, each written with a single write. With
// `show_output`, passed cases also carry their captured output. No colour.
std::unique_ptr<ReportFormatter> make_json_formatter(OutputSink& out, FormatterSettings settings);

// A one-line JUnit XML document: its XML declaration when the run begins,
// the rest, on the same line, when the run ends.
std::unique_ptr<ReportFormatter> make_junit_formatter(OutputSink& out, FormatterSettings settings);

// A case that ends the process (fatal_report.h), in the `json` report: its
// `failed` event, what it captured and its failure report as "stdout", so
// that every line of standard output still parses; on a thread that runs
// no case, such an event for each case running. Standard output alone,
// one write per line, no allocation.
void write_fatal_report_as_json(const FatalReport& fatal) noexcept;

}  // namespace runner
