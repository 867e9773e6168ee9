#include "runner/run/fatal_end.h"

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>

#include "runner/case.h"
#include "runner/run/capture.h"
#include "runner/run/failure.h"
#include "runner/run/run_process.h"
#include "runner/run/running_cases.h"

namespace runner {

namespace {

std::atomic<FatalReportWriter> g_writer{&write_fatal_report_to_console};
std::atomic<bool> g_watched{false};

// Cases named at most, on a thread that runs none.
constexpr std::size_t kNamedAtMost = 64;

// exit() while a run is watched, in the run's process: the case (or the
// thread it started) ends the process under the run's feet. Its report
// goes out as a crash's would, and the process ends with 101, so that no
// one reads the run as passed.
void on_exit_during_run(int status, void*) {
  if (!g_watched.load() || !in_run_process())
    return;
  take_process_end();
  remove_files_on_crash();
  // What the case printed through C stdio, which exit() would have written.
  std::fflush(nullptr);
  FixedText<64> message;
  message += "called exit(";
  if (status < 0)
    message += "-";
  message.append_number(status < 0 ? 0ULL - static_cast<unsigned long long>(status)
                                   : static_cast<unsigned long long>(status));
  message += ") during the run";
  const std::string captured = abandon_capture();
  write_fatal_report(failure_report(current_case_site(), with_running_cases(message.view()).view()),
                     captured);
  ::_exit(101);
}

}  // namespace

FatalEndWatch::FatalEndWatch(const std::optional<std::string>& removed, FatalReportWriter writer)
    : removed_(removed) {
  static std::once_flag once;
  std::call_once(once, [] { ::on_exit(&on_exit_during_run, nullptr); });
  g_writer.store(writer != nullptr ? writer : &write_fatal_report_to_console);
  g_watched.store(true);
}

FatalEndWatch::~FatalEndWatch() {
  g_watched.store(false);
  g_writer.store(&write_fatal_report_to_console);
}

bool fatal_end_watched() noexcept {
  return g_watched.load();
}

FatalMessage with_running_cases(std::string_view message) noexcept {
  FatalMessage text;
  text += message;
  if (current_case() != nullptr)
    return text;
  std::string_view names[kNamedAtMost];
  const std::size_t count = running_case_names(names);
  for (std::size_t i = 0; i < count; ++i) {
    text += i == 0 ? "\nwhile running: " : ", ";
    text += names[i];
  }
  return text;
}

void write_fatal_report(std::string_view report, std::string_view captured) noexcept {
  FatalReport fatal;
  fatal.report = report;
  fatal.captured = captured;
  std::string_view names[kNamedAtMost];
  if (const CaseDescriptor* descriptor = current_case()) {
    fatal.case_name = descriptor->name;
  } else {
    fatal.running = std::span<const std::string_view>(names, running_case_names(names));
  }
  g_writer.load()(fatal);
}

namespace {

// Whether this thread runs the terminate hook: a failure inside it ends the
// process at once.
thread_local bool t_in_hook = false;

// The hook that was there before, for a process a case forked.
std::terminate_handler g_previous_terminate = nullptr;

[[noreturn]] void failure_hook() {
  if (!in_run_process()) {
    // A child a case forked: it terminates as any child would.
    if (g_previous_terminate != nullptr)
      g_previous_terminate();
    std::abort();
  }
  if (t_in_hook)
    ::_exit(101);  // the hook itself failed
  t_in_hook = true;
  take_process_end();
  remove_files_on_crash();
  std::lock_guard<std::recursive_mutex> hold(failure_lock());
  std::fflush(nullptr);
  // The captured output is taken first, so that it is not lost. A worker's
  // capture is already its parent's: the report goes into it, after what
  // the case wrote.
  const bool streamed = captures_are_streamed();
  const std::string captured = streamed ? std::string() : abandon_capture();

  FailureSite site = current_case_site();
  std::string message = "terminate called without an active exception";
  bool recorded = false;
  if (std::exception_ptr current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const CaseFailure& failure) {
      message = failure.message();
      if (current_case() == nullptr)
        site.path = "<unknown>";
      site.line = failure.location().line;
      site.column = failure.location().column;
      recorded = true;
    } catch (const std::exception& error) {
      message = error.what();
    } catch (...) {
      message = concat({"uncaught exception of type ", current_exception_type_name()});
    }
  }
  if (streamed) {
    report_failure(site, message, recorded);
  } else {
    write_fatal_report(failure_report(site, with_running_cases(message).view(), recorded),
                       captured);
  }
  ::_exit(101);
}

}  // namespace

void install_failure_hook() {
  const std::terminate_handler previous = std::set_terminate(failure_hook);
  if (previous != &failure_hook)
    g_previous_terminate = previous;
}

}  // namespace runner
