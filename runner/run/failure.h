// Failure reports: the text a failing case (or the main thread) leaves
// behind, the backtrace that may follow it, and the hook for failures that
// cannot unwind.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "runner/backtrace.h"
#include "runner/case.h"
#include "runner/concat.h"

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

// Sets the case running on this thread (null: none).
void set_current_case(const CaseDescriptor* descriptor) noexcept;

// The case running on this thread, for the failure hook and the crash path
// (null: none).
const CaseDescriptor* current_case() noexcept;

// Where a failure that is not a failed check happened: the declaration of
// the case running on this thread, or a place in the runner.
FailureSite current_case_site() noexcept;

// The failure report: "\nthread 'NAME' (TID) panicked at PATH:LINE:COL:\n"
// + MESSAGE + "\n", put together without allocating (a signal handler
// writes it too). It refers to `thread_name`, `site.path` and `message`.
class FailureReportText {
 public:
  FailureReportText(std::string_view thread_name, unsigned long thread_id, const FailureSite& site,
                    std::string_view message) noexcept;
  FailureReportText(const FailureReportText&) = delete;
  FailureReportText& operator=(const FailureReportText&) = delete;

  // Hands the report to `write`: whole when it fits in 512 bytes, so that it
  // goes out in one write, else piece by piece.
  template <class Write>
  void write(Write&& write) const {
    if (!whole_.cut()) {
      write(whole_.view());
      return;
    }
    for (std::string_view piece : pieces_)
      write(piece);
  }

 private:
  // The numbers' text, made before the pieces that refer to it.
  FixedText<20> thread_id_;
  FixedText<20> line_;
  FixedText<20> column_;
  std::string_view pieces_[13];
  FixedText<512> whole_;
};

// The report's text as one string.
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

// Held while a failure report is written, so that reports never mix.
// Recursive: the terminate hook may run while its own thread is writing a
// report.
std::recursive_mutex& failure_lock();

// The text report_failure writes, for a report that goes elsewhere (the
// failure hook's, an exit's): the note counts as shown.
std::string failure_report(const FailureSite& site, std::string_view message,
                           bool use_recorded_stack = false);

// Writes the failure report of the main thread to standard error and ends
// the process with status 101. Use SourceLocation::current() for `where`.
[[noreturn]] void fail_on_main_thread(std::string_view path, SourceLocation where,
                                      std::string_view message);

// The failure report of this thread for a failure it cannot go on from (a
// signal), with `message`, at the case's declaration; then the note as
// after any report or, with backtraces on, the frames' addresses (their
// names are not looked up in a signal handler). Replaces what `out` held.
// No allocation and no lock: async-signal-safe, but for the backtrace,
// which prepare_fatal_backtraces() makes safe to take.
using FatalReportText = FixedText<16384>;
void render_fatal_failure(FatalReportText& out, std::string_view message) noexcept;

// Loads what taking a backtrace loads at its first use (the unwinder), and
// notes where the executable lies, so that render_fatal_failure can take
// one in a signal handler. Does nothing when backtraces are off.
void prepare_fatal_backtraces();

// The demangled type name of the exception being handled ("int",
// "std::runtime_error"), or "unknown" outside a handler.
std::string current_exception_type_name();

// The note that follows the first failure report, shared with the
// processes that run cases for this one (workers): answers a descriptor
// (close-on-exec) of the page that holds whether it has been shown, for
// them to adopt; -1 when there is none, and each process then shows the
// note once. Made at the first call, once per process.
int share_backtrace_note() noexcept;
// In a worker: the note follows the first report of the parent's run, as
// the page at `fd` says (share_backtrace_note). Closes `fd`.
void adopt_backtrace_note(int fd) noexcept;

// Test support: make the next report count as the first of the process.
void reset_backtrace_note_for_testing() noexcept;

}  // namespace runner
