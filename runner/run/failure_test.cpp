#include "runner/run/failure.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <exception>
#include <iostream>
#include <regex>
#include <string>

#include "runner/check.h"
#include "runner/run/capture.h"
#include "runner/run/case_exec.h"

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
void run_terminating_case(void (*body)()) {
  ::dup2(STDERR_FILENO, STDOUT_FILENO);  // one stream shows the order of both
  install_routing_streams();
  install_failure_hook();
  set_backtrace_style(BacktraceStyle::Off);
  static CaseDescriptor descriptor;
  descriptor.name = "dies";
  descriptor.source_path = "tests/t.cpp";
  descriptor.start_line = 3;
  descriptor.start_col = 4;
  descriptor.body = body;
  auto queue = std::make_shared<ReportQueue>();
  const CaseStart start = start_case(0, descriptor, {}, queue, 2u << 20);
  if (start.kind == CaseStart::Kind::Thread)
    join_case_thread(start.thread);
  std::_Exit(0);  // not reached
}

TEST(FailureHookDeathTest, TerminateWritesCapturedOutputThenTheReport) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(run_terminating_case(&terminating_body), ::testing::ExitedWithCode(101),
              "said before\n\nthread 'dies' \\([0-9]+\\) panicked at tests/t.cpp:3:4:\n"
              "terminate called without an active exception\n");
  EXPECT_EXIT(run_terminating_case(&noexcept_body), ::testing::ExitedWithCode(101),
              "said first\n\nthread 'dies' \\([0-9]+\\) panicked at tests/t.cpp:31:5:\n"
              "assertion failed: ready\n");
}

}  // namespace
}  // namespace runner
