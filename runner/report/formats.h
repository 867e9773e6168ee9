// The report formats, one row each. The values --format accepts, its help,
// which formats wait behind the unstable-options gate, the formatter of a
// run and that of a listing all come from this table: adding a format is a
// row here and its formatter.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "runner/fatal_report.h"
#include "runner/report/console_formatters.h"
#include "runner/report/formatter.h"
#include "runner/report/machine_formatters.h"
#include "runner/settings.h"

namespace runner {

struct ReportFormat {
  std::string_view name{};  // the value of --format
  bool unstable = false;    // accepted only with -Z unstable-options
  std::string_view help{};  // its line in the help of --format, after "NAME = "
  // A document for programs to read: standard output holds it and nothing
  // else, so warnings go to standard error.
  bool machine_readable = false;
  MakeFormatter make = nullptr;
  MakeFormatter make_listing = nullptr;  // how it lists; null: as `make`
  // How it tells of a case that ends the process from inside (a crash,
  // std::terminate, exit()), which leaves no time for the rest of it.
  FatalReportWriter fatal = &write_fatal_report_to_console;

  constexpr MakeFormatter listing() const { return make_listing != nullptr ? make_listing : make; }
};

// In help order. The first row is the default format.
inline constexpr std::array kReportFormats = {
    ReportFormat{.name = "pretty", .help = "Print verbose output", .make = &make_pretty_formatter},
    ReportFormat{
        .name = "terse", .help = "Display one character per test", .make = &make_terse_formatter},
    ReportFormat{.name = "json",
                 .unstable = true,
                 .help = "Output a json document",
                 .machine_readable = true,
                 .make = &make_json_formatter,
                 .fatal = &write_fatal_report_as_json},
    ReportFormat{.name = "junit",
                 .unstable = true,
                 .help = "Output a JUnit document",
                 .machine_readable = true,
                 .make = &make_junit_formatter,
                 .make_listing = &make_pretty_formatter,
                 // The document's stream gets nothing raw.
                 .fatal = &write_fatal_report_to_standard_error},
};

constexpr const ReportFormat& report_format(OutputFormat format) {
  return kReportFormats[static_cast<std::size_t>(format)];
}

// The format named `name` exactly, if there is one.
constexpr std::optional<OutputFormat> find_report_format(std::string_view name) {
  for (std::size_t row = 0; row < kReportFormats.size(); ++row) {
    if (kReportFormats[row].name == name)
      return static_cast<OutputFormat>(row);
  }
  return std::nullopt;
}

}  // namespace runner
