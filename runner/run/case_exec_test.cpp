/*
 * Checks how a case is judged, run and reported, from verdict functions given ready-made outcomes
 * up to real case threads. The ExecuteCase tests run small bodies either on the calling thread
 * through execute_case or through start_case, which delivers the report by a ReportQueue and takes
 * stacks from a StackPool. Where a thread was started, the order is fixed: pop the report, join
 * the thread, then give its stack back. The backtrace style and the note printed once per process
 * are shared state, so the fixture sets both again before each test.
 */
#include "runner/run/case_exec.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <chrono>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "runner/check.h"
#include "runner/run/capture.h"
#include "runner/run/failure.h"
#include "runner/test_support.h"

namespace runner {
namespace {

using namespace std::chrono_literals;
using Kind = BodyOutcome::Kind;

// The base case stands at tests/x.cpp:12:4, the position the expected notes and reports below
// spell out; only the panic mode differs.
CaseDescriptor described(ShouldPanic mode) {
  CaseDescriptor descriptor = test_support::test_case("case");
  descriptor.should_panic = mode;
  return descriptor;
}

TEST(JudgeCase, ShouldPanicModes) {
  struct Row {
    ShouldPanic mode;
    BodyOutcome outcome;
    CaseResult::Kind kind;
    std::string note;
  };
  const std::string did_not_panic = "test did not panic as expected at tests/x.cpp:12:4";
  // ShouldPanic::yes() accepts a failure with or without text. With an expected message the text
  // must contain it: "boom happened" contains "boom" and passes, while bang "x" does not, and the
  // note quotes it with its inner quotes escaped.
  const std::vector<Row> rows = {
      {ShouldPanic::no(), {Kind::Returned, "", ""}, CaseResult::Kind::Passed, ""},
      {ShouldPanic::no(), {Kind::FailedWithText, "x", ""}, CaseResult::Kind::Failed, ""},
      {ShouldPanic::no(), {Kind::FailedWithNonText, "", "int"}, CaseResult::Kind::Failed, ""},
      {ShouldPanic::yes(), {Kind::FailedWithText, "x", ""}, CaseResult::Kind::Passed, ""},
      {ShouldPanic::yes(), {Kind::FailedWithNonText, "", "int"}, CaseResult::Kind::Passed, ""},
      {ShouldPanic::yes(),
       {Kind::Returned, "", ""},
       CaseResult::Kind::FailedWithNote,
       did_not_panic},
      {ShouldPanic::with_message("boom"),
       {Kind::Returned, "", ""},
       CaseResult::Kind::FailedWithNote,
       did_not_panic},
      {ShouldPanic::with_message("boom"),
       {Kind::FailedWithText, "boom happened", ""},
       CaseResult::Kind::Passed,
       ""},
      {ShouldPanic::with_message("boom"),
       {Kind::FailedWithText, "bang \"x\"", ""},
       CaseResult::Kind::FailedWithNote,
       "panic did not contain expected string\n"
       "      panic message: \"bang \\\"x\\\"\"\n"
       " expected substring: \"boom\""},
      {ShouldPanic::with_message("boom"),
       {Kind::FailedWithNonText, "", "int"},
       CaseResult::Kind::FailedWithNote,
       "expected panic with string value,\n"
       " found non-string value: `int`\n"
       "     expected substring: \"boom\""},
  };
  for (const Row& row : rows) {
    // No duration is passed, so the mode and the outcome alone decide.
    const CaseResult result = judge_case(described(row.mode), row.outcome, std::nullopt, {});
    EXPECT_EQ(result.kind, row.kind) << row.outcome.message;
    EXPECT_EQ(result.note, row.note);
  }
}

TEST(JudgeCase, NoSourcePathNoLocationInNote) {
  CaseDescriptor descriptor = described(ShouldPanic::yes());
  descriptor.source_path = "";
  // The default outcome counts as a body that returned. With an empty path the whole " at
  // file:line:column" part goes, not just the file.
  EXPECT_EQ(judge_case(descriptor, {}, std::nullopt, {}).note, "test did not panic as expected");
}

TEST(JudgeCase, OverEnsuredTimeOnlyForCriticalPassesWithErrorOnExcess) {
  TimeThresholds thresholds;
  thresholds.error_on_excess = true;
  const CaseDescriptor descriptor = described(ShouldPanic::no());  // integration: 500ms, 1s
  // The upper limit is inclusive: exactly 1s is over it, while 999ms passes although it is beyond
  // the lower limit of 500ms.
  EXPECT_EQ(judge_case(descriptor, {}, 1s, thresholds).kind, CaseResult::Kind::OverEnsuredTime);
  EXPECT_EQ(judge_case(descriptor, {}, 999ms, thresholds).kind, CaseResult::Kind::Passed);
  // A failure of the body outranks the time: at 2s the case is still Failed, not OverEnsuredTime.
  EXPECT_EQ(judge_case(descriptor, {Kind::FailedWithText, "x", ""}, 2s, thresholds).kind,
            CaseResult::Kind::Failed);
  thresholds.error_on_excess = false;
  EXPECT_EQ(judge_case(descriptor, {}, 5s, thresholds).kind, CaseResult::Kind::Passed);
  EXPECT_EQ(judge_case(descriptor, {}, std::nullopt, thresholds).kind, CaseResult::Kind::Passed);
}

TEST(JudgeAfterJoin, OnlyAPassedCaseOfAnAbnormalThreadChanges) {
  EXPECT_EQ(judge_after_join(CaseResult::passed(), true).note, "panicked after reporting success");
  EXPECT_EQ(judge_after_join(CaseResult::passed(), true).kind, CaseResult::Kind::FailedWithNote);
  EXPECT_EQ(judge_after_join(CaseResult::passed(), false).kind, CaseResult::Kind::Passed);
  // A case that already failed keeps its verdict, so the abnormal end does not hide the first
  // cause.
  EXPECT_EQ(judge_after_join(CaseResult::failed(), true).kind, CaseResult::Kind::Failed);
}

TEST(OsThreadName, TruncatedToFifteenBytesAtACharacterBoundary) {
  EXPECT_EQ(os_thread_name("short"), "short");
  // Linux stores a thread name in 16 bytes including the terminating null, which leaves 15:
  // "parse_cleanup_" is 14 and the "s" is the last that fits.
  EXPECT_EQ(os_thread_name("parse_cleanup_session_with_id"), "parse_cleanup_s");
  // "é" is two bytes; byte 15 would split it.
  EXPECT_EQ(os_thread_name("abcdefghijklmn\xc3\xa9z"), "abcdefghijklmn");
}

// Bodies used by the executing tests.
void failing_body() {
  // Three ways of writing are mixed so that the test can see them captured in one sequence. The
  // failed check brings its own position, 77:9, which the report shows in place of the case's
  // 12:4.
  std::cout << "to cout\n";
  print("to print\n");
  std::cerr << "to cerr\n";
  check_eq(std::string("a"), std::string("b"), SourceLocation{77, 9});
}
void throwing_std_body() {
  throw std::runtime_error("plain error");
}
void throwing_int_body() {
  throw 42;
}
void exiting_body() {
  // glibc unwinds the thread from here, so the body neither returns nor throws an exception of its
  // own. Run this on a case thread only: through run_here it would end the test's own thread.
  pthread_exit(nullptr);
}

// Runs the case on the calling thread, which is why the reports name thread 'main'. Exactly one
// report is expected; at(0) throws if there is none.
CaseReport run_here(const CaseDescriptor& descriptor, bool capture) {
  CaseSettings settings;
  settings.capture = capture;
  std::vector<CaseReport> reports;
  execute_case(3, descriptor, settings, [&](CaseReport report) { reports.push_back(report); });
  EXPECT_EQ(reports.size(), 1u);
  return reports.at(0);
}

class ExecuteCase : public ::testing::Test {
 protected:
  // Without the reset, whether a report carries the backtrace note would depend on the tests run
  // before. The style is set for the same reason: one test below leaves it at Full.
  void SetUp() override {
    install_routing_streams();
    set_backtrace_style(BacktraceStyle::Off);
    reset_backtrace_note_for_testing();
  }
};

TEST_F(ExecuteCase, CapturedFailureReportFollowsTheOutput) {
  CaseDescriptor descriptor = described(ShouldPanic::no());
  descriptor.body = &failing_body;
  const CaseReport report = run_here(descriptor, true);
  EXPECT_EQ(report.sequence, 3u);
  EXPECT_EQ(report.result.kind, CaseResult::Kind::Failed);
  // The settings hold no time options, so nothing was measured.
  EXPECT_FALSE(report.duration);
  const std::string expected_tail =
      ") panicked at tests/x.cpp:77:9:\n"
      "assertion `left == right` failed\n  left: \"a\"\n right: \"b\"\n"
      "note: run with `QUORL_TEST_BACKTRACE=1` environment variable to display a backtrace\n";
  // The thread's id stands between head and tail and changes from run to run, so only the text on
  // either side is compared.
  const std::string head = "to cout\nto print\nto cerr\n\nthread 'main' (";
  // Also keeps the subtraction below from wrapping around when the output is too short.
  ASSERT_GT(report.output.size(), head.size() + expected_tail.size());
  EXPECT_EQ(report.output.substr(0, head.size()), head.substr(0, head.size())) << report.output;
  EXPECT_EQ(report.output.substr(report.output.size() - expected_tail.size()), expected_tail);
}

TEST_F(ExecuteCase, OnlyTheFirstReportOfTheProcessHasTheNote) {
  CaseDescriptor descriptor = described(ShouldPanic::no());
  descriptor.body = &throwing_std_body;
  const std::string first = run_here(descriptor, true).output;
  const std::string second = run_here(descriptor, true).output;
  EXPECT_NE(first.find("note: run with"), std::string::npos);
  EXPECT_EQ(second.find("note: run with"), std::string::npos);
  // A plain exception is located at the case's own position.
  EXPECT_NE(second.find(") panicked at tests/x.cpp:12:4:\nplain error\n"), std::string::npos);
}

TEST_F(ExecuteCase, NonTextFailureNamesItsType) {
  CaseDescriptor descriptor = described(ShouldPanic::with_message("boom"));
  descriptor.body = &throwing_int_body;
  const CaseReport report = run_here(descriptor, true);
  // A thrown int has no text to search for "boom", so the expectation fails even though the body
  // did throw.
  EXPECT_EQ(report.result.kind, CaseResult::Kind::FailedWithNote);
  EXPECT_NE(report.result.note.find("found non-string value: `int`"), std::string::npos);
  EXPECT_NE(report.output.find("uncaught exception of type int\n"), std::string::npos);
}

TEST_F(ExecuteCase, ShortBacktraceShowsTheCaseFrames) {
  set_backtrace_style(BacktraceStyle::Short);
  CaseDescriptor descriptor = described(ShouldPanic::no());
  descriptor.body = &failing_body;
  const std::string output = run_here(descriptor, true).output;
  EXPECT_NE(output.find("stack backtrace:\n"), std::string::npos) << output;
  // The note advises turning backtraces on, so it is left out when one is shown.
  EXPECT_EQ(output.find("note: run with"), std::string::npos);
  EXPECT_EQ(output.find("call_case_body"), std::string::npos) << output;
  set_backtrace_style(BacktraceStyle::Full);
  const std::string full = run_here(descriptor, true).output;
  // Finding the runner's frame here shows that its name can be resolved, so its absence above
  // comes from the short style.
  EXPECT_NE(full.find("runner::detail::call_case_body"), std::string::npos) << full;
}

TEST_F(ExecuteCase, WithoutCaptureTheReportGoesToStandardError) {
  CaseDescriptor descriptor = described(ShouldPanic::no());
  descriptor.body = &throwing_std_body;
  ::testing::internal::CaptureStderr();
  // The report is written during this call, so the call has to stand between the start and the end
  // of GoogleTest's own capture.
  const CaseReport report = run_here(descriptor, false);
  const std::string stderr_text = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(report.output, "");
  EXPECT_NE(stderr_text.find("plain error\n"), std::string::npos);
}

TEST_F(ExecuteCase, TimedCasesHaveADuration) {
  CaseDescriptor descriptor = described(ShouldPanic::no());
  descriptor.body = [] {};
  CaseSettings settings;
  // Having thresholds at all is what makes execute_case measure the time.
  settings.time_options = TimeThresholds{};
  std::optional<CaseReport> report;
  execute_case(0, descriptor, settings, [&](CaseReport r) { report = std::move(r); });
  ASSERT_TRUE(report);
  EXPECT_TRUE(report->duration);
  EXPECT_EQ(report->result.kind, CaseResult::Kind::Passed);
}

// A case thread: named after the case for the OS (truncated) and for
// reports (full name), on a stack of the pool of at least 2 MiB.
std::string g_os_name;
// The test reads these only after joining the case's thread, so the two threads do not touch them
// at once.
void* g_stack_base = nullptr;
std::size_t g_stack_size = 0;
void inspecting_body() {
  // pthread_getname_np fails with ERANGE if given less than 16 bytes.
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  g_os_name = name;
  pthread_attr_t attributes;
  // Asks for the stack the thread really runs on, its base being the lowest address. The call
  // initialises the attributes, so they must be destroyed afterwards.
  pthread_getattr_np(pthread_self(), &attributes);
  pthread_attr_getstack(&attributes, &g_stack_base, &g_stack_size);
  pthread_attr_destroy(&attributes);
  // Fails on purpose: the message carries the thread's reporting name into the output, where the
  // tests look for it.
  fail("named " + std::string(current_thread_name()));
}

TEST_F(ExecuteCase, CaseThreadsAreNamedAndRunOnTheStacksOfThePool) {
  CaseDescriptor descriptor = described(ShouldPanic::no());
  descriptor.name = "a_rather_long_case_name";
  descriptor.body = &inspecting_body;
  auto queue = std::make_shared<ReportQueue>();
  StackPool stacks(kDefaultStackSize);
  const CaseStart start = start_case(1, descriptor, {}, queue, stacks);
  ASSERT_EQ(start.kind, CaseStart::Kind::Thread);
  const CaseReport report = queue->pop();
  // False although the body failed: a failed check is not an abnormal end of the thread.
  EXPECT_FALSE(join_case_thread(start.thread));
  EXPECT_EQ(g_os_name, "a_rather_long_c");
  EXPECT_GE(g_stack_size, 2097152u);
  EXPECT_NE(report.output.find("\nthread 'a_rather_long_case_name' ("), std::string::npos);
  EXPECT_NE(report.output.find("named a_rather_long_case_name\n"), std::string::npos);

  if (!StackPool::kProvidesStacks)
    return;  // glibc allocates the stacks under ThreadSanitizer
  EXPECT_EQ(g_stack_base, start.stack.base);
  EXPECT_EQ(g_stack_size, start.stack.size);

  // Given back once joined, the stack is the next case's.
  stacks.give_back(start.stack);
  const CaseStart next = start_case(2, descriptor, {}, queue, stacks);
  ASSERT_EQ(next.kind, CaseStart::Kind::Thread);
  queue->pop();
  EXPECT_FALSE(join_case_thread(next.thread));
  EXPECT_EQ(next.stack.base, start.stack.base);
  // The second run has overwritten the global, so this shows the thread itself ran on the reused
  // stack, not just that the pool handed it out.
  EXPECT_EQ(g_stack_base, start.stack.base);
  stacks.give_back(next.stack);
}

// Takes the place of pthread_create and, like it, returns the error number instead of setting
// errno.
int refuse_with_eagain(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) {
  return EAGAIN;
}
int refuse_with_eperm(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) {
  return EPERM;
}

TEST_F(ExecuteCase, ThreadLimitRunsTheCaseHereAndOtherRefusalsAreErrors) {
  CaseDescriptor descriptor = described(ShouldPanic::no());
  descriptor.body = &inspecting_body;
  auto queue = std::make_shared<ReportQueue>();
  StackPool stacks(0);
  const CaseStart here = start_case(0, descriptor, {}, queue, stacks, &refuse_with_eagain);
  EXPECT_EQ(here.kind, CaseStart::Kind::NoThread);
  // The case has already run on this thread, so its report is waiting. Reports still use the
  // case's name, "case", not the calling thread's.
  EXPECT_NE(queue->pop().output.find("named case\n"), std::string::npos);
  const CaseStart refused = start_case(0, descriptor, {}, queue, stacks, &refuse_with_eperm);
  EXPECT_EQ(refused.kind, CaseStart::Kind::SpawnError);
  // The error number reaches the caller, and no report is awaited from the queue.
  EXPECT_EQ(refused.error, EPERM);
}

TEST_F(ExecuteCase, NoMemoryForAStackRunsTheCaseHere) {
  CaseDescriptor descriptor = described(ShouldPanic::no());
  descriptor.body = &inspecting_body;
  auto queue = std::make_shared<ReportQueue>();
  StackPool stacks(SIZE_MAX / 2);  // more than any address space holds
  // Thread creation is the real one here: it is the stack that cannot be had, and the fallback is
  // the same as for EAGAIN.
  const CaseStart here = start_case(0, descriptor, {}, queue, stacks);
  EXPECT_EQ(here.kind, CaseStart::Kind::NoThread);
  EXPECT_NE(queue->pop().output.find("named case\n"), std::string::npos);
}

TEST_F(ExecuteCase, IgnoredCasesReportWithoutAThread) {
  CaseDescriptor descriptor = described(ShouldPanic::no());
  descriptor.ignore = true;
  auto queue = std::make_shared<ReportQueue>();
  StackPool stacks(0);
  // The refusing function is a tripwire: had a thread been tried, the kind would be SpawnError.
  EXPECT_EQ(start_case(0, descriptor, {}, queue, stacks, &refuse_with_eperm).kind,
            CaseStart::Kind::NoThread);
  EXPECT_EQ(queue->pop().result.kind, CaseResult::Kind::Ignored);
  descriptor.ignore = false;
  CaseSettings no_tests;
  // Turning tests off has the same effect on a case that is not itself marked as ignored.
  no_tests.run_tests = false;
  EXPECT_EQ(start_case(0, descriptor, no_tests, queue, stacks, &refuse_with_eperm).kind,
            CaseStart::Kind::NoThread);
  EXPECT_EQ(queue->pop().result.kind, CaseResult::Kind::Ignored);
}

TEST_F(ExecuteCase, AThreadEndedInsideTheBodyStillReports) {
  CaseDescriptor descriptor = described(ShouldPanic::yes());
  descriptor.body = &exiting_body;
  auto queue = std::make_shared<ReportQueue>();
  StackPool stacks(kDefaultStackSize);
  const CaseStart start = start_case(0, descriptor, {}, queue, stacks);
  ASSERT_EQ(start.kind, CaseStart::Kind::Thread);
  CaseReport report = queue->pop();
  EXPECT_EQ(report.result.kind, CaseResult::Kind::Passed);  // it did end abnormally
  EXPECT_NE(report.output.find("the case's thread was ended before its body returned"),
            std::string::npos)
      << report.output;
  const bool abnormal = join_case_thread(start.thread);
  // Only after the join, since the thread uses its stack until it has ended.
  stacks.give_back(start.stack);
  EXPECT_TRUE(abnormal);
  // The verdict in the report comes before the thread's end is known. The join then turns the pass
  // into a failure, even for a case that should panic.
  EXPECT_EQ(judge_after_join(report.result, abnormal).note, "panicked after reporting success");
}

}  // namespace
}  // namespace runner
