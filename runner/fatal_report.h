// How a run's report tells of a case that ends the run's process from
// inside (a crash signal, std::terminate, exit()): each format writes it in
// its own way, so that machine output stays machine output. Written from a
// signal handler or an exit handler while other threads may still run, so
// a writer allocates nothing, takes no lock and calls only what is safe in
// a signal handler.
#pragma once

#include <span>
#include <string_view>

namespace runner {

struct FatalReport {
  // The case on whose thread it happened; empty when that thread runs no
  // case (a thread the case started, say).
  std::string_view case_name;
  // What that case captured so far.
  std::string_view captured;
  // The failure report of the thread, with its backtrace note or frames.
  std::string_view report;
  // When it happened on no case's thread: the cases running.
  std::span<const std::string_view> running;
};

using FatalReportWriter = void (*)(const FatalReport& fatal) noexcept;

// The console's way: what the case captured to standard output, then the
// report to standard error.
void write_fatal_report_to_console(const FatalReport& fatal) noexcept;

// Nothing on standard output (a document's stream): what the case
// captured, then the report, to standard error.
void write_fatal_report_to_standard_error(const FatalReport& fatal) noexcept;

}  // namespace runner
