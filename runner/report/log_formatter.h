// The plain result log of --logfile, a report of its own beside the chosen
// format: a line "test NAME" per listed case, a result line per finished case.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "runner/report/formatter.h"

namespace runner {

std::unique_ptr<ReportFormatter> make_log_formatter(OutputSink& out);

// The result log line: "ok NAME\n", "failed: NOTE NAME <0.010s>\n", ...
std::string log_line(const CaseDescriptor& descriptor, const CaseResult& result,
                     std::optional<Duration> duration);

}  // namespace runner
