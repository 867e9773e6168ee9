// Failure reports: the text a failing case (or the main thread) leaves
// behind, the backtrace that may follow it, and the hook for failures that
// cannot unwind.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runner/backtrace.h"
#include "runner/case.h"

namespace runner {

// Where a failure happened: source path, line and column.
struct FailureSite {
  std::string_view path;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
};

// The name used in failure reports for this thread: the case name on a case
// thread, "main" on the process's main thread, "<unnamed>" otherwise.
std::string_view current_thread_name() noexcept;
// Names this thread for failure reports; `name` must outlive the thread's
// use of it (case names are static text).
void set_current_thread_name(std::string_view name) noexcept;

// The case running on this thread, for the failure hook (null: none).
void set_current_case(const CaseDescriptor* descriptor) noexcept;

// "\nthread 'NAME' (TID) panicked at PATH:LINE:COL:\nMESSAGE\n".
std::string failure_report_text(std::string_view thread_name, long thread_id,
                                const FailureSite& site, std::string_view message);

// Writes the failure report of the current thread, under the process-wide
// failure lock, into the thread's capture buffer when capturing, else to
// standard error; then the backtrace note (first report of the process
// only) or a backtrace, as the backtrace style says. The backtrace is the
// stack recorded by the last CaseFailure raised on this thread when
// `use_recorded_stack`, else the current stack.
void report_failure(const FailureSite& site, std::string_view message,
                    bool use_recorded_stack = false);

// Writes the failure report of the main thread to standard error and ends
// the process with status 101. Use SourceLocation::current() for `where`.
[[noreturn]] void fail_on_main_thread(std::string_view path, SourceLocation where,
                                      std::string_view message);

// Installs the capture-aware hook for std::terminate: the failing case's
// captured output goes to standard output first, then the failure report
// to standard error, then the process ends with status 101.
void install_failure_hook();

// The demangled type name of the exception being handled ("int",
// "std::runtime_error"), or "unknown" outside a handler.
std::string current_exception_type_name();

// Test support: make the next report count as the first of the process.
void reset_backtrace_note_for_testing() noexcept;

}  // namespace runner
