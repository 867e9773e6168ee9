#include "runner/run/failure.h"
#include "runner/run/fatal_end.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <exception>
#include <iostream>
#include <regex>
#include <string>
#include <thread>

#include "runner/check.h"
#include "runner/run/capture.h"
#include "runner/run/case_exec.h"
#include "runner/run/test_support.h"

// Case bodies outside the runner's namespace, with exported names a
// backtrace can show (short backtraces drop the runner's frames on top).
namespace backtrace_fixture {

[[gnu::noinline]] void failing_check() {
  runner::check_set(false, "ready", runner::SourceLocation{40, 3});
  asm volatile("" ::: "memory");  // not a tail call: this frame stays
}

// The check fails on a helper thread; the case rethrows its failure, so no
// stack was recorded on the case's own thread.
[[gnu::noinline]] void failure_from_another_thread() {
  std::exception_ptr failure;
  std::thread([&failure] {
    try {
      runner::check_set(false, "ready", runner::SourceLocation{41, 3});
    } catch (...) {
      failure = std::current_exception();
    }
  }).join();
  std::rethrow_exception(failure);
}

[[gnu::noinline]] void check_in_noexcept() noexcept {
  runner::check_set(false, "ready", runner::SourceLocation{42, 5});
}
[[gnu::noinline]] void noexcept_case_body() {
  check_in_noexcept();
}

}  // namespace backtrace_fixture

// A case body of the runner's own: every frame above the one that called it
// is the runner's, as when a check is a body's tail call.
namespace runner::own_frames {
[[gnu::noinline]] void failing_check() {
  check_set(false, "ready", SourceLocation{43, 3});
}
}  // namespace runner::own_frames

namespace runner {
namespace {

TEST(FailureReport, Text) {
  EXPECT_EQ(failure_report_text("parse_list", 4242, {"tests/cli_parse.cpp", 225, 5},
                                "assertion failed: online"),
            "\nthread 'parse_list' (4242) panicked at tests/cli_parse.cpp:225:5:\n"
            "assertion failed: online\n");
}

TEST(FailureReport, LongMessagesAreWrittenWhole) {
  set_backtrace_style(BacktraceStyle::Off);
  CaptureScope scope(true);
  const std::string message(2000, 'x');
  report_failure({"p.cpp", 1, 2}, message);
  const std::string output = scope.finish();
  EXPECT_NE(output.find(":\n" + message + "\n"), std::string::npos);
}

TEST(FailureReport, MainThreadFailureEndsTheProcessWith101) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(fail_on_main_thread("runner/run_loop.cpp", {10, 7},
                                  "QUORL_TEST_THREADS is `abc`, should be a positive integer."),
              ::testing::ExitedWithCode(101),
              "^\nthread 'main' \\([0-9]+\\) panicked at runner/run_loop.cpp:10:7:\n"
              "QUORL_TEST_THREADS is `abc`, should be a positive integer.\n");
}

// A short backtrace is the case's own frames, from the function whose check
// failed down to the case body, and nothing of the runner above or below
// them. When the failure recorded no stack on the case's thread, it is the
// current stack, never an empty one.
TEST(FailureReport, ShortBacktraceIsTheFailedChecksStackElseTheCurrentOne) {
  struct Row {
    void (*body)();
    std::string backtrace;  // its start
  };
  const Row rows[] = {
      {&backtrace_fixture::failing_check,
       "\nstack backtrace:\n   0: backtrace_fixture::failing_check()\nnote: "},
      {&own_frames::failing_check, "\nstack backtrace:\nnote: "},
      {&backtrace_fixture::failure_from_another_thread, "\nstack backtrace:\n   0: "},
  };
  set_backtrace_style(BacktraceStyle::Short);
  for (const Row& row : rows) {
    CaseDescriptor descriptor;
    descriptor.name = "fails";
    descriptor.source_path = "tests/t.cpp";
    descriptor.body = row.body;
    CaseReport report;
    execute_case(0, descriptor, {}, [&](CaseReport r) { report = std::move(r); });
    EXPECT_EQ(report.result.kind, CaseResult::Kind::Failed);
    EXPECT_NE(report.output.find("panicked at tests/t.cpp:4"), std::string::npos) << report.output;
    EXPECT_NE(report.output.find(row.backtrace), std::string::npos) << report.output;
  }
  set_backtrace_style(BacktraceStyle::Off);
}

void terminating_body() {
  std::cout << "said before\n";
  std::terminate();
}

void noexcept_violation() noexcept {
  check_set(false, "ready", SourceLocation{31, 5});
}
void noexcept_body() {
  std::cout << "said first\n";
  noexcept_violation();
}

// std::terminate on a case thread: the captured output reaches standard
// output, the failure report standard error, and the process ends with 101.
void run_terminating_case(void (*body)(), BacktraceStyle style = BacktraceStyle::Off) {
  ::dup2(STDERR_FILENO, STDOUT_FILENO);  // one stream shows the order of both
  install_routing_streams();
  install_failure_hook();
  set_backtrace_style(style);
  test_support::run_dying_case(body);
}

// g++ (12) under ThreadSanitizer gives a noexcept function an exception
// cleanup (its __tsan_func_exit), and so a landing pad, which calls
// std::terminate itself with the exception in flight but never caught: the
// hook finds no current exception (std::uncaught_exceptions() is 1), so it
// cannot report the check that failed. Elsewhere the personality routine
// catches the exception before it calls std::terminate.
#if defined(__SANITIZE_THREAD__) && !defined(__clang__)
constexpr bool kTerminateSeesTheEscapedException = false;
#else
constexpr bool kTerminateSeesTheEscapedException = true;
#endif
constexpr const char* kEscapedExceptionLost =
    "g++ under ThreadSanitizer calls std::terminate from a noexcept function's landing pad "
    "without catching the exception: the hook cannot see the failed check";

TEST(FailureHookDeathTest, TerminateWritesCapturedOutputThenTheReport) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(run_terminating_case(&terminating_body), ::testing::ExitedWithCode(101),
              "said before\n\nthread 'dies' \\([0-9]+\\) panicked at tests/t.cpp:3:4:\n"
              "terminate called without an active exception\n");
  if (!kTerminateSeesTheEscapedException)
    GTEST_SKIP() << kEscapedExceptionLost;
  EXPECT_EXIT(run_terminating_case(&noexcept_body), ::testing::ExitedWithCode(101),
              "said first\n\nthread 'dies' \\([0-9]+\\) panicked at tests/t.cpp:31:5:\n"
              "assertion failed: ready\n");
}

// A check that fails where nothing can catch it: the backtrace is still the
// stack of the check, not the hook's.
TEST(FailureHookDeathTest, TerminateBacktraceIsTheFailedChecksStack) {
  if (!kTerminateSeesTheEscapedException)
    GTEST_SKIP() << kEscapedExceptionLost;
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(run_terminating_case(&backtrace_fixture::noexcept_case_body, BacktraceStyle::Short),
              ::testing::ExitedWithCode(101),
              "panicked at tests/t.cpp:42:5:\nassertion failed: ready\n"
              "stack backtrace:\n   0: backtrace_fixture::check_in_noexcept\\(\\)\n");
}

}  // namespace
}  // namespace runner
