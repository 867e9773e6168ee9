/*
 * Runs the listing and the run of cases in-process and checks what they return and what they
 * write: the report, the log, the JUnit file and the warnings file. Small case bodies supply
 * passes, failures, output, blocking and stops. The fixture turns its own members into a fresh
 * context for each run and collects the report in a string sink. A recording formatter can replace
 * the real one, so that a test compares a sequence of events instead of text. Bodies that outlast
 * their run are steered by global flags and counters, which a test must reset before the run and
 * use afterwards to wait for those bodies.
 */
#include "runner/run_loop.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "runner/bench.h"
#include "runner/check.h"
#include "runner/concat.h"
#include "runner/report/formats.h"
#include "runner/report/test_support.h"
#include "runner/run/capture.h"
#include "runner/run/failure.h"
#include "runner/run/shuffle.h"
#include "runner/run/stop_cause.h"

namespace runner {
namespace {

using test_support::FailingSink;
using test_support::passing_body;
using test_support::read_file;
using test_support::test_case;

using namespace std::chrono_literals;

// Masks what varies between runs: thread ids and durations.
std::string masked(const std::string& text) {
  // The pattern starts at the quote that closes the thread's name and ends in "panicked", so other
  // numbers in parentheses that a case prints stay as they are.
  std::string out =
      std::regex_replace(text, std::regex("' \\([0-9]+\\) panicked"), "' (TID) panicked");
  // Exactly two decimals are asked for: a summary line in another precision stays unmasked and
  // fails the comparison.
  out = std::regex_replace(out, std::regex("finished in [0-9]+\\.[0-9]{2}s"), "finished in T");
  return out;
}

void fail_body() {
  std::cout << "before\n";
  check_eq(std::string("a"), std::string("b"), SourceLocation{20, 3});
}
// Writes to both streams, since the expected report holds "out line" and "err line" in one
// section, in the order they were written.
void print_body() {
  std::cout << "out line\n";
  std::cerr << "err line\n";
}

// The settings of a one-thread run with `options`.
RunSettings settings_of(const RunnerOptions& options) {
  RunSettings settings;
  settings.options = options;
  return settings;
}

// Passing cases named PREFIX + a number, from `first` on, with the names
// their descriptors refer to.
struct NumberedCases {
  std::vector<std::string> names;
  std::vector<CaseDescriptor> cases;
};
// The names are all stored before the first descriptor is made. In a single loop, a push_back that
// made the vector grow would move the strings and leave the earlier descriptors referring to the
// old place. For the same reason a copy of the result would have descriptors that still refer to
// the names of the original.
NumberedCases numbered_cases(std::string_view prefix, int first, int count) {
  NumberedCases numbered;
  for (int i = 0; i < count; ++i)
    numbered.names.push_back(concat({prefix, std::to_string(first + i)}));
  for (const std::string& name : numbered.names)
    numbered.cases.push_back(test_case(name, &passing_body));
  return numbered;
}

// Files a test writes, named after this process, removed when it ends.
class ScratchFiles {
 public:
  ScratchFiles() = default;
  // A copy would remove the same files when it ended, while the original's test may still need
  // them.
  ScratchFiles(const ScratchFiles&) = delete;
  ScratchFiles& operator=(const ScratchFiles&) = delete;
  ~ScratchFiles() {
    // The result of remove is ignored, so a path that was never created, or that was handed out
    // twice, does no harm here.
    for (const std::string& path : paths_)
      std::remove(path.c_str());
  }

  // Registers the path before anything is written there, so the file is removed even if the test
  // ends early. The same leaf gives the same path each time, so tests that call this in a loop
  // reuse one file; the process id keeps test processes running at once apart.
  std::string path(const std::string& leaf) {
    paths_.push_back(::testing::TempDir() + "/run_loop_test_" + std::to_string(::getpid()) + "_" +
                     leaf);
    return paths_.back();
  }

 private:
  std::vector<std::string> paths_;
};

// A test sets the members it cares about, then calls run or run_with, which read them anew at each
// call. The pointers among them own nothing: a recorder or sink that a test points them at has to
// live until its last run returns.
class RunLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    // The hint about the backtrace variable is part of the expected failure text. Resetting its
    // state here keeps that text the same whichever tests ran before in this process, and the
    // style is pinned so that no backtrace joins it.
    reset_backtrace_note_for_testing();
    set_backtrace_style(BacktraceStyle::Off);
  }

  // For tests that need nothing but options and a thread count. One thread is the default because
  // the order of events is then fixed.
  RunOutcome run(const RunnerOptions& options, std::span<const CaseDescriptor> cases,
                 std::size_t threads = 1) {
    RunSettings settings = settings_of(options);
    settings.threads.count = threads;
    return run_with(settings, cases);
  }
  RunOutcome run_with(const RunSettings& settings, std::span<const CaseDescriptor> cases) {
    // The wall clock is left unset, so an unseeded shuffle cannot go through here; its test builds
    // a context of its own.
    RunContext context;
    context.program = program;
    context.out = out;
    context.create_thread = create_thread;
    context.long_running_warning = long_running_warning;
    context.formatter = formatter;
    context.run_starting = run_starting;
    return run_cases(settings, cases, context);
  }

  // Only the last piece, runner_test, reaches the JUnit file, and file_suite below relies on that
  // name.
  std::string program = "build/runner_test";
  StringSink sink;
  // Points at the sink above until a test swaps in a failing one; sink.text() then stays empty.
  OutputSink* out = &sink;
  ThreadCreateFn create_thread = &pthread_create;
  std::chrono::steady_clock::duration long_running_warning = 60s;
  ReportFormatter* formatter = nullptr;
  std::function<void(const std::shared_ptr<ReportQueue>&)> run_starting;
  // Destroyed with the fixture, after the test's body, so files can be read up to the end of the
  // test.
  ScratchFiles scratch;
};

// The thread count's failure waits for a run, which it stops before any
// output; a listing never needs the count.
TEST_F(RunLoop, ThreadCountFailureStopsARunBeforeAnyOutput) {
  const CaseDescriptor cases[] = {test_case("a", &passing_body)};
  RunSettings settings;
  // Setting the failure text is all it takes to stand for a thread count that did not resolve; the
  // outcome must carry the text unchanged.
  settings.threads.failure = "the thread count's failure";
  const RunOutcome outcome = run_with(settings, cases);
  EXPECT_EQ(outcome.kind, RunOutcome::Kind::MainThreadFailure);
  EXPECT_EQ(outcome.message, "the thread count's failure");
  EXPECT_EQ(outcome.path, "runner/run_loop.cpp");
  EXPECT_GT(outcome.where.line, 0u);
  // Checked before the listing below, which writes to the same sink.
  EXPECT_EQ(sink.text(), "");
  RunContext context;
  context.out = &sink;
  // The very settings that stopped the run must still list.
  EXPECT_EQ(list_cases(settings, cases, context).kind, RunOutcome::Kind::Succeeded);
  EXPECT_EQ(sink.text(), "a: test\n\n1 test, 0 benchmarks\n");
}

TEST_F(RunLoop, OneThreadReportInRegistryOrder) {
  CaseDescriptor ignored = test_case("c_ignored", &passing_body);
  ignored.ignore = true;
  ignored.ignore_message = "later";
  const CaseDescriptor cases[] = {test_case("a_pass", &passing_body),
                                  test_case("b_fail", &fail_body), ignored};
  // With one thread the lines follow the order of the array. The opening count of 3 includes the
  // ignored case, and the summary splits it into 1 passed, 1 failed and 1 ignored.
  const RunOutcome outcome = run({}, cases);
  EXPECT_EQ(outcome.kind, RunOutcome::Kind::Failed);
  EXPECT_FALSE(outcome.abandoned);
  EXPECT_EQ(masked(sink.text()),
            "\nrunning 3 tests\n"
            "test a_pass ... ok\n"
            "test b_fail ... FAILED\n"
            "test c_ignored ... ignored, later\n"
            "\nfailures:\n"
            "\n---- b_fail stdout ----\n"
            "before\n"
            "\nthread 'b_fail' (TID) panicked at tests/x.cpp:20:3:\n"
            "assertion `left == right` failed\n  left: \"a\"\n right: \"b\"\n"
            "note: run with `QUORL_TEST_BACKTRACE=1` environment variable to display a backtrace\n"
            "\n"
            "\nfailures:\n"
            "    b_fail\n"
            "\ntest result: FAILED. 1 passed; 1 failed; 1 ignored; 0 measured; 0 filtered out; "
            "finished in T\n\n");
}

TEST_F(RunLoop, ShowOutputAndNotesInTheSections) {
  CaseDescriptor no_panic = test_case("d_no_panic", &passing_body);
  // The body passes, so expecting a panic is what makes the case fail. It fails without output of
  // its own, which leaves the note alone in its section.
  no_panic.should_panic = ShouldPanic::yes();
  const CaseDescriptor cases[] = {test_case("a_print", &print_body), no_panic};
  RunnerOptions options;
  options.show_output = true;
  // One matching filter is enough to select a case: "a_" picks a_print and "d_" picks d_no_panic,
  // hence 0 filtered out.
  options.filters = {"a_", "d_"};
  const RunOutcome outcome = run(options, cases);
  EXPECT_EQ(outcome.kind, RunOutcome::Kind::Failed);
  EXPECT_EQ(masked(sink.text()),
            "\nrunning 2 tests\n"
            "test a_print ... ok\n"
            "test d_no_panic - should panic ... FAILED\n"
            "\nsuccesses:\n"
            "\n---- a_print stdout ----\nout line\nerr line\n\n"
            "\nsuccesses:\n    a_print\n"
            "\nfailures:\n"
            "\n---- d_no_panic stdout ----\n"
            "note: test did not panic as expected at tests/x.cpp:12:4\n"
            "\nfailures:\n    d_no_panic\n"
            "\ntest result: FAILED. 1 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out; "
            "finished in T\n\n");
}

TEST_F(RunLoop, NoCaptureLeavesOutputEmpty) {
  const CaseDescriptor cases[] = {test_case("a_print", &print_body)};
  RunnerOptions options;
  // Both options are on together: the case passes and is listed among the successes, but there is
  // no captured text to show for it.
  options.no_capture = true;
  options.show_output = true;
  ::testing::internal::CaptureStdout();
  const RunOutcome outcome = run(options, cases);
  // GoogleTest redirects the process's standard output, so it sees what the case writes directly,
  // while the report goes to the sink.
  const std::string direct = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(outcome.kind, RunOutcome::Kind::Succeeded);
  EXPECT_NE(direct.find("out line\n"), std::string::npos);
  // The first heading has no section beneath it, and the list of names follows at once.
  EXPECT_NE(sink.text().find("\nsuccesses:\n\nsuccesses:\n    a_print\n"), std::string::npos);
}

TEST_F(RunLoop, NothingSelected) {
  const CaseDescriptor cases[] = {test_case("a", &passing_body), test_case("b", &passing_body)};
  RunnerOptions options;
  // No name contains "zzz", so both cases count as filtered out, and a run of nothing still
  // succeeds.
  options.filters = {"zzz"};
  EXPECT_EQ(run(options, cases).kind, RunOutcome::Kind::Succeeded);
  EXPECT_EQ(masked(sink.text()),
            "\nrunning 0 tests\n\ntest result: ok. 0 passed; 0 failed; 0 ignored; 0 measured; "
            "2 filtered out; finished in T\n\n");
}

int count_and_refuse(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
std::atomic<int> g_thread_requests{0};
// Takes the place of pthread_create, which returns its error number instead of setting errno. It
// counts the requests, so a test can also prove that none was made.
int count_and_refuse(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) {
  ++g_thread_requests;
  return EPERM;
}

TEST_F(RunLoop, RunTestsOffIgnoresEverythingWithoutThreads) {
  const CaseDescriptor cases[] = {test_case("a", &fail_body), test_case("b", &fail_body)};
  RunnerOptions options;
  // Both bodies would fail if they ran, so a successful outcome with 2 ignored shows that neither
  // did. Two threads are allowed, yet none may be requested.
  options.run_tests = false;
  create_thread = &count_and_refuse;
  // The counter is global and the refusal test adds to it too, so it starts again from zero here.
  g_thread_requests = 0;
  EXPECT_EQ(run(options, cases, 2).kind, RunOutcome::Kind::Succeeded);
  EXPECT_EQ(g_thread_requests.load(), 0);
  EXPECT_NE(sink.text().find("0 passed; 0 failed; 2 ignored;"), std::string::npos);
}

TEST_F(RunLoop, SpawnRefusalIsAMainThreadFailure) {
  const CaseDescriptor cases[] = {test_case("a", &passing_body)};
  create_thread = &count_and_refuse;
  // A single-thread run asks for a thread as well, so the refusal has to end both kinds of run in
  // the same way.
  for (const std::size_t threads : {1u, 2u}) {
    const RunOutcome outcome = run({}, cases, threads);
    EXPECT_EQ(outcome.kind, RunOutcome::Kind::MainThreadFailure);
    // EPERM is 1 on Linux, which gives the number and the words at the end of the message.
    EXPECT_EQ(outcome.message,
              "failed to spawn thread to run test: Operation not permitted (os error 1)");
  }
}

// EAGAIN is what pthread_create returns when the system lacks the resources or the limit on
// threads is reached. Unlike EPERM above, it must not end the run.
int refuse_eagain(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) {
  return EAGAIN;
}

TEST_F(RunLoop, ThreadLimitRunsCasesOnTheMainThread) {
  const CaseDescriptor cases[] = {test_case("a", &passing_body), test_case("b", &fail_body)};
  create_thread = &refuse_eagain;
  const RunOutcome outcome = run({}, cases, 4);
  EXPECT_EQ(outcome.kind, RunOutcome::Kind::Failed);
  // The failure text still names the case b as its thread, though no thread could be created for
  // it.
  EXPECT_NE(masked(sink.text()).find("\nthread 'b' (TID) panicked at tests/x.cpp:20:3:\n"),
            std::string::npos);
}

// Many threads: every case reports once, lines in completion order.
TEST_F(RunLoop, SeveralThreadsReportEveryCase) {
  // The names run from case_100 to case_139. Because all have three digits, sorting them as text
  // gives the same order as their numbers, which the comparison below needs.
  const auto [names, cases] = numbered_cases("case_", 100, 40);
  const RunOutcome outcome = run({}, cases, 4);
  EXPECT_EQ(outcome.kind, RunOutcome::Kind::Succeeded);
  std::vector<std::string> lines;
  std::istringstream stream(sink.text());
  for (std::string line; std::getline(stream, line);) {
    // The longer prefix keeps the "test result:" line out of the collected lines.
    if (line.rfind("test case_", 0) == 0)
      lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  // Has to hold before the loop indexes both vectors with the same number.
  ASSERT_EQ(lines.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(lines[i], "test " + names[i] + " ... ok");
  }
  EXPECT_NE(sink.text().find("\ntest result: ok. 40 passed; 0 failed;"), std::string::npos);
}

// Records the events a run hands to its formatter.
class RecordingFormatter final : public ReportFormatter {
 public:
  void list_begin() override { add("list_begin"); }
  void list_entry(const CaseDescriptor& d, std::string_view word) override {
    add("entry " + std::string(d.name) + " " + std::string(word));
  }
  // The three numbers are the tests, the benchmarks and the ignored cases; an ignored test is
  // counted in the first as well, as in "list_end 2 0 1" for two tests of which one is ignored.
  void list_end(std::size_t t, std::size_t b, std::size_t i) override {
    add("list_end " + std::to_string(t) + " " + std::to_string(b) + " " + std::to_string(i));
  }
  // The seed is added only when the run was shuffled, so "run_begin 3" also states that there was
  // no shuffle.
  void run_begin(std::size_t count, std::optional<std::uint64_t> seed) override {
    add("run_begin " + std::to_string(count) +
        (seed ? " seed " + std::to_string(*seed) : std::string()));
  }
  void case_begin(const CaseDescriptor& d) override { add("begin " + std::string(d.name)); }
  void case_running_long(const CaseDescriptor& d) override {
    // The hook runs before the event is stored. A test uses it to release the blocked case at the
    // moment the warning arrives.
    if (on_running_long)
      on_running_long();
    add("running_long " + std::string(d.name));
  }
  void case_end(const CaseDescriptor& d, const CaseResult& result, std::optional<Duration> duration,
                std::string_view) override {
    // The result's kind is stored as its number: in the tests below 0 is a pass, 1 a failure, 3 an
    // ignored case and 4 a measured benchmark. The word "timed" shows that a duration was handed
    // over, without its value, which would differ between runs.
    add("end " + std::string(d.name) + " " + std::to_string(static_cast<int>(result.kind)) +
        (duration ? " timed" : ""));
  }
  void run_end(const RunTally& tally) override {
    // Kept as a copy, so that tests can look at the counts and the failures' output after the run
    // has returned.
    last_tally = tally;
    add("run_end " + std::to_string(tally.passed) + "/" + std::to_string(tally.failed) + "/" +
        std::to_string(tally.total));
  }

  // The names of the cases begun, in order.
  std::vector<std::string> begun() const {
    std::vector<std::string> names;
    for (const std::string& event : events) {
      // A match at position 0 is required, so "run_begin" does not count; 6 is the length of
      // "begin " with its space.
      if (event.rfind("begin ", 0) == 0)
        names.push_back(event.substr(6));
    }
    return names;
  }

  // No lock guards the events, so the hooks must be called one at a time, and tests read them
  // after the run has returned.
  std::vector<std::string> events;
  std::function<void()> on_running_long;
  RunTally last_tally;
  OutputSink* out = nullptr;  // where each event is also written, as a line

 private:
  // Writes first and stores afterwards, whatever became of the write: the event whose write failed
  // is therefore still the last one in the list. The write needs the text before it is moved away.
  void add(std::string event) {
    if (out != nullptr)
      out->write(event + "\n");
    events.push_back(std::move(event));
  }
};

// Shared by the bodies that block. A test sets it to false before its run, since an earlier test
// leaves it true.
std::atomic<bool> g_release{false};
std::atomic<int> g_blocked_done{0};
void blocking_body() {
  while (!g_release.load())
    std::this_thread::sleep_for(1ms);
  // Counted last, so a test that sees the count rise knows that the body has left its loop.
  ++g_blocked_done;
}

TEST_F(RunLoop, OneThreadEventsAndTallyOrder) {
  RecordingFormatter recorder;
  formatter = &recorder;
  const CaseDescriptor cases[] = {test_case("a", &passing_body), test_case("b", &fail_body),
                                  test_case("c", &passing_body)};
  RunnerOptions options;
  // Case b fails, so c never begins. The run's total stays 3 while only 2 cases have a result,
  // which is why the tally ends as 1/1/3 and the current count is 2.
  options.fail_fast = true;
  EXPECT_EQ(run(options, cases).kind, RunOutcome::Kind::Failed);
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"run_begin 3", "begin a", "end a 0",
                                                       "begin b", "end b 1", "run_end 1/1/3"}));
  EXPECT_EQ(recorder.last_tally.current_test_count(), 2u);
}

TEST_F(RunLoop, LongRunningCaseIsWarnedOnce) {
  RecordingFormatter recorder;
  // The case can end only after the warning has come, which fixes the order of the two events
  // without relying on timing. If no warning came, the run would not end.
  recorder.on_running_long = [] { g_release = true; };
  formatter = &recorder;
  long_running_warning = 20ms;
  g_release = false;
  const CaseDescriptor cases[] = {test_case("slow", &blocking_body)};
  // Two threads are needed even for one case, because a run with one thread gives no such warning.
  EXPECT_EQ(run({}, cases, 2).kind, RunOutcome::Kind::Succeeded);
  EXPECT_EQ(recorder.events,
            (std::vector<std::string>{"run_begin 1", "begin slow", "running_long slow",
                                      "end slow 0", "run_end 1/0/1"}));
}

TEST_F(RunLoop, NoRunningLongEventsWithOneThread) {
  RecordingFormatter recorder;
  formatter = &recorder;
  // The case sleeps for 20 times this threshold, so a warning would be well overdue if one thread
  // gave any.
  long_running_warning = 1ms;
  const CaseDescriptor cases[] = {test_case("a", [] { std::this_thread::sleep_for(20ms); })};
  EXPECT_EQ(run({}, cases).kind, RunOutcome::Kind::Succeeded);
  EXPECT_EQ(std::count(recorder.events.begin(), recorder.events.end(), "running_long a"), 0);
}

TEST_F(RunLoop, FailFastWithSeveralThreadsAbandonsRunningCases) {
  RecordingFormatter recorder;
  formatter = &recorder;
  g_release = false;
  g_blocked_done = 0;
  // The blocked case holds one of the two threads while the failing one ends on the other. The
  // third case would be next, but the failure comes first.
  const CaseDescriptor cases[] = {test_case("blocked", &blocking_body),
                                  test_case("fails", &fail_body),
                                  test_case("never_started", &passing_body)};
  RunnerOptions options;
  options.fail_fast = true;
  const RunOutcome outcome = run(options, cases, 2);
  EXPECT_EQ(outcome.kind, RunOutcome::Kind::Failed);
  // The blocked case is still inside its body when the run returns, and no end event is reported
  // for it.
  EXPECT_TRUE(outcome.abandoned);
  EXPECT_EQ(recorder.events,
            (std::vector<std::string>{"run_begin 3", "begin blocked", "begin fails", "end fails 1",
                                      "run_end 0/1/3"}));
  // The next test that sets the flag back to false could otherwise catch the abandoned body still
  // in its loop and hold it there.
  g_release = true;  // let the abandoned case end before its body's data goes
  while (g_blocked_done.load() == 0)
    std::this_thread::sleep_for(1ms);
}

TEST_F(RunLoop, OutputErrorStopsTheRunAfterTheHookThatMetIt) {
  FailingSink failing(2);  // run_begin and the first case_begin get through
  RecordingFormatter recorder;
  recorder.out = &failing;
  formatter = &recorder;
  out = &failing;
  const CaseDescriptor cases[] = {test_case("a", &passing_body), test_case("b", &passing_body)};
  const RunOutcome outcome = run({}, cases);
  EXPECT_EQ(outcome.kind, RunOutcome::Kind::OutputError);
  // The third write, for the end of case a, is the one that fails. Its event is recorded, but b
  // never begins and no run_end follows.
  EXPECT_EQ(outcome.error, std::error_code(EPIPE, std::system_category()));
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"run_begin 2", "begin a", "end a 0"}));
}

TEST_F(RunLoop, SeededShuffleIsReproducible) {
  RecordingFormatter first;
  RecordingFormatter second;
  const auto [names, cases] = numbered_cases("n", 0, 12);
  RunnerOptions options;
  options.shuffle_seed = 42;
  formatter = &first;
  run(options, cases);
  formatter = &second;
  run(options, cases);
  // The events can be compared whole, since they hold no times or thread ids.
  EXPECT_EQ(first.events, second.events);
  EXPECT_EQ(first.events.front(), "run_begin 12 seed 42");
  // The expected order comes from shuffling the plain names with the same function and seed, so
  // the run must shuffle exactly as that function does.
  std::vector<std::string> expected_order = names;
  shuffle_cases(std::span<std::string>(expected_order), 42,
                [](const std::string& name) { return name; });
  const std::vector<std::string> begun = first.begun();
  EXPECT_EQ(begun, expected_order);
  // Without this, a shuffle that left every case in its place would pass as well.
  EXPECT_NE(begun, names);
}

TEST_F(RunLoop, UnseededShuffleUsesTheWallClock) {
  RecordingFormatter recorder;
  formatter = &recorder;
  const CaseDescriptor cases[] = {test_case("a", &passing_body)};
  RunnerOptions options;
  // Only shuffling is asked for, with no seed, so the seed has to come from the clock. The
  // injected clock returns a fixed number, which must appear unchanged in run_begin.
  options.shuffle = true;
  RunContext context;
  context.out = &sink;
  context.formatter = &recorder;
  context.wall_clock_ns = [] { return std::uint64_t{1700000000123456789}; };
  run_cases(settings_of(options), cases, context);
  EXPECT_EQ(recorder.events.front(), "run_begin 1 seed 1700000000123456789");
}

TEST_F(RunLoop, LogFileHasOneLinePerCase) {
  CaseDescriptor ignored = test_case("c", &passing_body);
  ignored.ignore = true;
  ignored.ignore_message = "why";
  CaseDescriptor no_panic = test_case("d", &passing_body);
  no_panic.should_panic = ShouldPanic::yes();
  const CaseDescriptor cases[] = {test_case("a", &passing_body), test_case("b", &fail_body),
                                  ignored, no_panic};
  RunnerOptions options;
  options.logfile = scratch.path("log.txt");
  run(options, cases);
  // Each line holds the result, then the ignore message or the note if there is one, and the
  // case's name last. That is why c comes after "why" and d after the location.
  EXPECT_EQ(read_file(*options.logfile),
            "ok a\nfailed b\nignored: why c\n"
            "failed: test did not panic as expected at tests/x.cpp:12:4 d\n");
  options.logfile = "/nonexistent-dir/log.txt";
  // The sink still holds the first run's report; cleared, it shows that a log file that cannot be
  // opened stops the run before any output.
  sink.clear();
  const RunOutcome outcome = run(options, cases);
  EXPECT_EQ(outcome.kind, RunOutcome::Kind::OutputError);
  EXPECT_EQ(outcome.error, std::error_code(ENOENT, std::system_category()));
  EXPECT_EQ(sink.text(), "");
}

// The shard's cases run, shuffled among themselves when shuffling, with any
// thread count; the other shards' count as filtered out.
TEST_F(RunLoop, ShardRunsItsCasesTheOthersAreFilteredOut) {
  // Eleven cases, n10 to n20, are dealt out in turn to 3 shards. Shard 1 gets positions 1, 4, 7
  // and 10, which are n11, n14, n17 and n20; the other 7 count as filtered out.
  const NumberedCases numbered = numbered_cases("n", 10, 11);
  const std::vector<std::string> shard_names = {"n11", "n14", "n17", "n20"};
  RunSettings settings;
  settings.shard = {3, 1};
  for (const std::optional<std::uint64_t> seed : {std::optional<std::uint64_t>(), {7u}, {42u}}) {
    for (const std::size_t threads : {1u, 2u}) {
      RecordingFormatter recorder;
      formatter = &recorder;
      settings.options.shuffle_seed = seed;
      settings.threads.count = threads;
      EXPECT_EQ(run_with(settings, numbered.cases).kind, RunOutcome::Kind::Succeeded);
      std::vector<std::string> begun = recorder.begun();
      std::vector<std::string> expected = shard_names;
      if (seed) {
        // Only the shard's own four names are shuffled. The shard is thus chosen before the
        // shuffle, and a seed changes the order of its cases but not which cases they are.
        shuffle_cases(std::span<std::string>(expected), *seed,
                      [](const std::string& name) { return name; });
      }
      if (threads == 1) {
        EXPECT_EQ(begun, expected) << "seed " << seed.value_or(0);
      } else {
        // With two threads only the set of cases is checked, not the order in which they began.
        // All names have the same length, so sorting restores the shard's order.
        std::sort(begun.begin(), begun.end());
        EXPECT_EQ(begun, shard_names) << "seed " << seed.value_or(0);
      }
      EXPECT_EQ(recorder.last_tally.total, 4u);
      EXPECT_EQ(recorder.last_tally.passed, 4u);
      EXPECT_EQ(recorder.last_tally.filtered_out, 7u);
    }
  }
}

// The values of a JUnit document's time attributes, in order.
std::vector<std::string> junit_times(const std::string& document) {
  static const std::regex kTime("time=\"([^\"]*)\"");
  std::vector<std::string> times;
  // The iterator refers to the document's characters and to the pattern, so both must outlive the
  // loop; the pattern is static and built once.
  for (auto it = std::sregex_iterator(document.begin(), document.end(), kTime);
       it != std::sregex_iterator(); ++it) {
    times.push_back((*it)[1]);
  }
  return times;
}

// A JUnit document with every time attribute masked.
std::string masked_times(const std::string& document) {
  return std::regex_replace(document, std::regex("time=\"[^\"]*\""), "time=\"T\"");
}

// `document` of --format junit as the JUnit file names its suite: by the
// executable, runner_test (the fixture's program name).
std::string file_suite(const std::string& document) {
  // Only the names in the testsuite tag change. Everything else has to match between the file and
  // the output, so a test can compare the two texts directly.
  return std::regex_replace(document, std::regex("<testsuite name=\"test\" package=\"test\""),
                            "<testsuite name=\"runner_test\" package=\"runner_test\"");
}

// The JUnit file holds what --format junit prints for the same run, with the
// same show-output setting, whatever format goes to the output; but its
// suite is named after the executable, and each case's time is the one the
// run measured, with or without time options.
TEST_F(RunLoop, JunitFileHoldsTheJunitDocument) {
  const CaseDescriptor cases[] = {test_case("a_print", &print_body),
                                  test_case("b_fail", &fail_body)};
  // The lookup gives an optional and is dereferenced unchecked, so a format called "junit" must
  // exist in the table.
  const OutputFormat junit = *find_report_format("junit");
  for (const bool show_output : {false, true}) {
    for (const bool timed : {false, true}) {
      SCOPED_TRACE(concat({show_output ? "show output" : "", timed ? ", time options" : ""}));
      RunSettings settings;
      settings.options.show_output = show_output;
      settings.options.format = junit;
      if (timed)
        settings.options.time_options = TimeThresholds{};
      settings.files.junit = scratch.path("junit.xml");
      sink.clear();
      // Done before each run whose text is compared, so that every document carries the same
      // backtrace hint.
      reset_backtrace_note_for_testing();
      EXPECT_EQ(run_with(settings, cases).kind, RunOutcome::Kind::Failed);
      const std::string document = sink.text();
      const std::string file = read_file(*settings.files.junit);
      // The captured text of a passing case appears in the document only when output is to be
      // shown, which proves that the setting takes effect in both rounds.
      EXPECT_EQ(document.find("<system-out><![CDATA[out line]]>") != std::string::npos,
                show_output);
      EXPECT_NE(document.find("<testsuite name=\"test\" package=\"test\""), std::string::npos);
      if (timed) {
        // The same run writes both: the same bytes.
        EXPECT_EQ(file, file_suite(document));
      } else {
        // The output's cases take no time, the file's what they took.
        EXPECT_EQ(masked_times(file), masked_times(file_suite(document)));
        // Without time options the output gives each case a time of 0, while the file must hold
        // measured times above 0. The two are therefore compared with their times masked.
        EXPECT_EQ(junit_times(document), (std::vector<std::string>{"0", "0"}));
        const std::vector<std::string> times = junit_times(file);
        ASSERT_EQ(times.size(), 2u);
        for (const std::string& time : times)
          EXPECT_GT(std::stod(time), 0.0) << time;
      }
      for (std::size_t row = 0; row < kReportFormats.size(); ++row) {
        SCOPED_TRACE(kReportFormats[row].name);
        // The row number is turned into the format's value, so the table must keep the order of
        // the enumeration.
        settings.options.format = static_cast<OutputFormat>(row);
        sink.clear();
        reset_backtrace_note_for_testing();
        EXPECT_EQ(run_with(settings, cases).kind, RunOutcome::Kind::Failed);
        // These are new runs, so their thread ids and times differ from those in the document kept
        // above; both are masked before comparing.
        EXPECT_EQ(masked(masked_times(read_file(*settings.files.junit))),
                  masked(masked_times(file_suite(document))));
        EXPECT_EQ(junit_times(read_file(*settings.files.junit)).size(), 2u);
      }
    }
  }
}

// The JUnit file's suite is named after the executable: the program name's
// last piece; "test", as on the output, when that is empty; and after its
// shard, when it holds one.
TEST_F(RunLoop, JunitFileNamesItsSuiteAfterTheExecutable) {
  const CaseDescriptor cases[] = {test_case("a", &passing_body)};
  // Each row pairs a program name with the suite expected in the file. The ampersand must arrive
  // escaped for XML, and a name that ends in a slash has an empty last piece, so it falls back to
  // "test" just as the empty name does.
  const std::pair<std::string, std::string> rows[] = {
      {"/work/build/cli_parse", "cli_parse"},
      {"runner_demo", "runner_demo"},
      {"./bytes_demo", "bytes_demo"},
      {"bazel-out/k8-fastbuild/bin/cli_parse.runfiles/__main__/cli_parse", "cli_parse"},
      {"odd&name", "odd&amp;name"},
      {"", "test"},
      {"build/", "test"},
  };
  RunSettings settings;
  settings.options.format = *find_report_format("junit");
  settings.files.junit = scratch.path("named.xml");
  for (const auto& [name, suite] : rows) {
    SCOPED_TRACE(name);
    program = name;
    sink.clear();
    EXPECT_EQ(run_with(settings, cases).kind, RunOutcome::Kind::Succeeded);
    EXPECT_NE(read_file(*settings.files.junit)
                  .find("<testsuite name=\"" + suite + "\" package=\"" + suite + "\" id=\"0\""),
              std::string::npos)
        << read_file(*settings.files.junit);
    // Standard output's document keeps its name.
    EXPECT_NE(sink.text().find("<testsuite name=\"test\" package=\"test\" id=\"0\""),
              std::string::npos)
        << sink.text();
  }
  // A shard's names its shard too, counting from 1 as Bazel's folders do.
  program = "build/cli_parse";
  // Four shards, and index 2 is shown as "shard 3 of 4". The only case belongs to shard 0, so the
  // suite is written and named even though this shard has nothing to run. The package keeps the
  // plain name.
  settings.shard = {4, 2};
  EXPECT_EQ(run_with(settings, cases).kind, RunOutcome::Kind::Succeeded);
  EXPECT_NE(read_file(*settings.files.junit)
                .find("<testsuite name=\"cli_parse shard 3 of 4\" package=\"cli_parse\" id=\"0\""),
            std::string::npos)
      << read_file(*settings.files.junit);
}

// The output's report and the log are the same with the JUnit file as
// without it: the cases are timed for the file alone.
TEST_F(RunLoop, JunitFileLeavesTheOtherReportsAsTheyAre) {
  const CaseDescriptor cases[] = {test_case("a_print", &print_body),
                                  test_case("b_fail", &fail_body)};
  for (std::size_t row = 0; row < kReportFormats.size(); ++row) {
    SCOPED_TRACE(kReportFormats[row].name);
    RunSettings settings;
    settings.options.format = static_cast<OutputFormat>(row);
    settings.options.logfile = scratch.path("log.txt");
    // Runs the same cases with or without a JUnit file and joins the output and the log into one
    // text. Each call starts from an empty sink and a fresh log, so it does not matter which of
    // the two calls in the comparison runs first.
    const auto reports = [&](std::optional<std::string> junit_file) {
      settings.files.junit = std::move(junit_file);
      sink.clear();
      reset_backtrace_note_for_testing();
      EXPECT_EQ(run_with(settings, cases).kind, RunOutcome::Kind::Failed);
      // The run's time, which a JSON report ends with.
      const std::string output = std::regex_replace(
          masked(sink.text()), std::regex("\"exec_time\": [0-9.]+ \\}\n$"), "\"exec_time\": T }\n");
      return concat({output, "--- log\n", read_file(*settings.options.logfile)});
    };
    EXPECT_EQ(reports(scratch.path("junit.xml")), reports(std::nullopt));
  }
}

TEST_F(RunLoop, JunitFileThatCannotBeWrittenFailsTheRun) {
  const CaseDescriptor cases[] = {test_case("a", &fail_body)};
  struct Row {
    std::string path;
    std::string message;
    std::string output;  // what the report wrote before
  };
  // /dev/null is no directory, so nothing can be created below it, and the temporary directory
  // cannot be opened as a file. Both fail before the report's first line, hence the empty output.
  std::vector<Row> rows = {
      {"/dev/null/reports/test.xml",
       "cannot write the JUnit report to /dev/null/reports/test.xml: Not a directory (os error "
       "20)",
       ""},
      {::testing::TempDir(),
       "cannot write the JUnit report to " + ::testing::TempDir() +
           ": Is a directory (os error 21)",
       ""}};
  // Created, but its first write fails.
  if (::access("/dev/full", W_OK) == 0) {
    rows.push_back({"/dev/full",
                    "cannot write the JUnit report to /dev/full: No space left on device (os "
                    "error 28)",
                    "\nrunning 1 test\n"});
  }
  for (const Row& row : rows) {
    RunSettings settings;
    settings.files.junit = row.path;
    sink.clear();
    const RunOutcome outcome = run_with(settings, cases);
    EXPECT_EQ(outcome.kind, RunOutcome::Kind::FileError) << row.path;
    EXPECT_EQ(outcome.message, row.message);
    EXPECT_EQ(sink.text(), row.output) << "no case ran";
  }
}

// A test filter that selects no case at all adds its line to the warnings
// file, and the run passes. A selection that only this shard's part leaves
// empty, or that the command line's filters alone leave empty, writes none;
// nor does a listing.
TEST_F(RunLoop, WarningsFileWhenTheTestFilterSelectsNothing) {
  const NumberedCases numbered = numbered_cases("n", 1, 3);
  const std::string path = scratch.path("warnings.txt");
  const std::string line =
      concat({variable_name(Variable::TestFilter), "=zzz selected no test case\n"});
  struct Row {
    std::optional<std::string> test_filter;
    std::vector<std::string> filters;
    Shard shard;
    bool warned;
  };
  // The first two rows warn because the test filter matches none of n1, n2 and n3, with or without
  // shards. The third has a filter from the command line as well, which is enough to keep the
  // warning away.
  const Row rows[] = {
      {"zzz", {}, {}, true},
      {"zzz", {}, {3, 2}, true},
      {"zzz", {"n1"}, {}, false},
      {"n1", {}, {2, 1}, false},  // n1 is shard 0's
      {std::nullopt, {"zzz"}, {}, false},
      {"n", {}, {}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(
        concat({row.test_filter.value_or("(unset)"), ", shard ", std::to_string(row.shard.index),
                " of ", std::to_string(row.shard.count)}));
    // The rows share one path and the file's existence is itself checked, so a file left by the
    // row before has to go first.
    std::remove(path.c_str());
    RunSettings settings;
    settings.test_filter = row.test_filter;
    settings.options.filters = row.filters;
    settings.shard = row.shard;
    settings.files.warnings = path;
    EXPECT_EQ(run_with(settings, numbered.cases).kind, RunOutcome::Kind::Succeeded);
    EXPECT_EQ(::access(path.c_str(), F_OK) == 0, row.warned);
    // A missing file reads as an empty string, so the two checks together tell a file that was
    // never created from one that is merely empty.
    EXPECT_EQ(read_file(path), row.warned ? line : "");
    RunContext context;
    context.out = &sink;
    // Removes what the run has just written, so that a file found after the listing could only be
    // the listing's.
    std::remove(path.c_str());
    EXPECT_EQ(list_cases(settings, numbered.cases, context).kind, RunOutcome::Kind::Succeeded);
    EXPECT_NE(::access(path.c_str(), F_OK), 0) << "a listing warns of nothing";
  }
  // The line is added to what the file holds.
  {
    // The inner block closes the stream, so the text is in the file before the run adds its own
    // line.
    std::ofstream earlier(path, std::ios::trunc);
    earlier << "earlier\n";
  }
  RunSettings settings;
  settings.test_filter = "zzz";
  settings.files.warnings = path;
  EXPECT_EQ(run_with(settings, numbered.cases).kind, RunOutcome::Kind::Succeeded);
  EXPECT_EQ(read_file(path), "earlier\n" + line);
}

// A warnings file that cannot be written fails the run before it starts,
// as the other files of a build system do.
TEST_F(RunLoop, WarningsFileThatCannotBeWrittenFailsTheRun) {
  const CaseDescriptor cases[] = {test_case("a")};
  struct Row {
    std::string path;
    std::string reason;
  };
  const Row rows[] = {{"/dev/null/warnings", "Not a directory (os error 20)"},
                      {::testing::TempDir(), "Is a directory (os error 21)"}};
  for (const Row& row : rows) {
    RunSettings settings;
    // The filter must select nothing, or the run would have no warning to write and the bad path
    // would not matter.
    settings.test_filter = "zzz";
    settings.files.warnings = row.path;
    sink.clear();
    const RunOutcome outcome = run_with(settings, cases);
    EXPECT_EQ(outcome.kind, RunOutcome::Kind::FileError) << row.path;
    EXPECT_EQ(outcome.message,
              concat({"cannot write the test warnings file ", row.path, ": ", row.reason}));
    // Even the line that announces 0 tests is missing: the warning is written before the report
    // begins.
    EXPECT_EQ(sink.text(), "") << "nothing ran";
  }
}

// Each format lists through its own listing formatter, and the log file
// names each listed case whatever the format.
TEST(Listing, EachFormatAndTheLog) {
  ScratchFiles scratch;
  // A listing never calls a body, so null will do.
  CaseDescriptor ignored = test_case("b", nullptr);
  ignored.ignore = true;
  const CaseDescriptor cases[] = {test_case("a", nullptr), ignored};
  for (std::size_t row = 0; row < kReportFormats.size(); ++row) {
    SCOPED_TRACE(kReportFormats[row].name);
    RunnerOptions options;
    options.format = static_cast<OutputFormat>(row);
    options.logfile = scratch.path("list.txt");
    StringSink sink;
    RunContext context;
    context.out = &sink;
    EXPECT_EQ(list_cases(settings_of(options), cases, context).kind, RunOutcome::Kind::Succeeded);
    StringSink expected;
    // The expected text comes from the format's own listing formatter, driven by hand with the
    // calls the listing should make. The ignored case is listed with the word "test", counts among
    // the 2 tests and is also the 1 at the end.
    const std::unique_ptr<ReportFormatter> listing =
        kReportFormats[row].listing()(expected, FormatterSettings{});
    listing->list_begin();
    listing->list_entry(cases[0], "test");
    listing->list_entry(cases[1], "test");
    listing->list_end(2, 0, 1);
    EXPECT_EQ(sink.text(), expected.text());
    // The path is the same for every format, so the match also shows that each listing starts the
    // log afresh.
    EXPECT_EQ(read_file(*options.logfile), "test a\ntest b\n");
  }
  // The default format's listing.
  StringSink sink;
  RunContext context;
  context.out = &sink;
  EXPECT_EQ(list_cases({}, cases, context).kind, RunOutcome::Kind::Succeeded);
  EXPECT_EQ(sink.text(), "a: test\nb: test\n\n2 tests, 0 benchmarks\n");
  // The shard's cases alone, and no JUnit file.
  RunSettings sharded;
  // Two shards, index 1: the case at position 1, which is b, is the only one listed.
  sharded.shard = {2, 1};
  sharded.files.junit = scratch.path("listing.xml");
  ::unlink(sharded.files.junit->c_str());
  sink.clear();
  EXPECT_EQ(list_cases(sharded, cases, context).kind, RunOutcome::Kind::Succeeded);
  EXPECT_EQ(sink.text(), "b: test\n\n1 test, 0 benchmarks\n");
  EXPECT_NE(::access(sharded.files.junit->c_str(), F_OK), 0);
  // The context is used again, now with a recorder, which must be preferred to the formatter of
  // the chosen format.
  RecordingFormatter recorder;
  context.formatter = &recorder;
  list_cases({}, cases, context);
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"list_begin", "entry a test", "entry b test",
                                                       "list_end 2 0 1"}));
}

// A run logs each result before its report line; a listing names each case
// in its report first: where the report's output fails, the log holds the
// run's case and not the listing's.
TEST(LogFile, WrittenBeforeARunsReportLineAfterAListingsOne) {
  ScratchFiles scratch;
  const CaseDescriptor cases[] = {test_case("a", &passing_body), test_case("b", &passing_body)};
  RunnerOptions options;
  options.logfile = scratch.path("order.txt");
  RecordingFormatter recorder;
  RunContext context;
  context.formatter = &recorder;
  FailingSink run_out(2);  // run_begin and case a's begin get through
  recorder.out = &run_out;
  context.out = &run_out;
  EXPECT_EQ(run_cases(settings_of(options), cases, context).kind, RunOutcome::Kind::OutputError);
  // The third write, the report of a's end, fails, but the result is already in the log. Case b
  // never ran and leaves no line.
  EXPECT_EQ(read_file(*options.logfile), "ok a\n");
  FailingSink list_out(1);  // list_begin gets through
  recorder.out = &list_out;
  context.out = &list_out;
  EXPECT_EQ(list_cases(settings_of(options), cases, context).kind, RunOutcome::Kind::OutputError);
  // The entry for a fails in the report before it reaches the log. The run's "ok a" is gone as
  // well, because the listing starts the log anew.
  EXPECT_EQ(read_file(*options.logfile), "");
}

// Benchmarks: run once as tests, or measured after the tests with --bench.
void bench_body(Bencher& bencher) {
  bencher.iter([] {
    // Volatile keeps the compiler from dropping the work, so there is something left to measure.
    volatile int x = 0;
    x = x + 1;
  });
}

TEST_F(RunLoop, BenchmarksRunAfterTests) {
  RecordingFormatter recorder;
  formatter = &recorder;
  CaseDescriptor bench = test_case("a_bench", nullptr);
  bench.bench = &bench_body;
  const CaseDescriptor cases[] = {bench, test_case("b_test", &passing_body)};
  RunnerOptions options;
  EXPECT_EQ(run(options, cases).kind, RunOutcome::Kind::Succeeded);
  // Without the benchmark option the benchmark is treated as a test: it keeps its first place in
  // the array and ends with kind 0, a pass.
  EXPECT_EQ(recorder.events[1], "begin a_bench");
  EXPECT_EQ(recorder.events[2], "end a_bench 0");
  recorder.events.clear();
  options.run_benchmarks = true;
  // The test is now ignored (kind 3) and still comes first, ahead of the benchmark that precedes
  // it in the array. A measured benchmark (kind 4) counts as neither passed nor failed, so the
  // tally reads 0/0 of 2.
  options.run_tests = false;
  EXPECT_EQ(run(options, cases).kind, RunOutcome::Kind::Succeeded);
  EXPECT_EQ(recorder.events,
            (std::vector<std::string>{"run_begin 2", "begin b_test", "end b_test 3",
                                      "begin a_bench", "end a_bench 4", "run_end 0/0/2"}));
}

TEST_F(RunLoop, BenchmarksAfterTestsWithSeveralThreads) {
  RecordingFormatter recorder;
  formatter = &recorder;
  CaseDescriptor bench = test_case("a_bench", nullptr);
  bench.bench = &bench_body;
  const CaseDescriptor cases[] = {bench, test_case("b_test", &passing_body),
                                  test_case("c_test", &passing_body)};
  RunnerOptions options;
  options.run_benchmarks = true;
  EXPECT_EQ(run(options, cases, 2).kind, RunOutcome::Kind::Succeeded);
  // Eight events: the run's begin and end, and a begin and an end for each of three cases. The two
  // tests may interleave at positions 1 to 4, so only the benchmark's places, 5 and 6, are fixed
  // and checked.
  ASSERT_EQ(recorder.events.size(), 8u);
  EXPECT_EQ(recorder.events[5], "begin a_bench");
  EXPECT_EQ(recorder.events[6], "end a_bench 4");
}

void failing_bench_body(Bencher& bencher) {
  // The failure is raised inside the measured code, so it has to find its way out through the
  // measuring loop to count against the case.
  bencher.iter([] { fail("the measured code broke", SourceLocation{30, 5}); });
}

// Fail-fast holds for benchmarks as for tests: after a failed test no
// benchmark starts, after a failed benchmark no other one does.
TEST_F(RunLoop, FailFastStopsBenchmarksToo) {
  CaseDescriptor failing_bench = test_case("a_bench_fails", nullptr);
  failing_bench.bench = &failing_bench_body;
  CaseDescriptor bench = test_case("b_bench", nullptr);
  bench.bench = &bench_body;
  const CaseDescriptor bench_fails_first[] = {failing_bench, bench, test_case("c_test")};
  const CaseDescriptor test_fails[] = {bench, test_case("c_fails", &fail_body)};
  struct Row {
    std::span<const CaseDescriptor> cases;
    std::vector<std::string> events;
  };
  // In the first row the test passes, the first benchmark fails and b_bench never begins, which
  // gives 1/1 of 3. In the second the test's failure keeps the only benchmark from starting. Each
  // row has a single test, so the order is the same with two threads.
  const Row rows[] = {
      {bench_fails_first,
       {"run_begin 3", "begin c_test", "end c_test 0", "begin a_bench_fails", "end a_bench_fails 1",
        "run_end 1/1/3"}},
      {test_fails, {"run_begin 2", "begin c_fails", "end c_fails 1", "run_end 0/1/2"}},
  };
  RunnerOptions options;
  options.run_benchmarks = true;
  options.fail_fast = true;
  for (const std::size_t threads : {1u, 2u}) {
    for (const Row& row : rows) {
      RecordingFormatter recorder;
      formatter = &recorder;
      EXPECT_EQ(run(options, row.cases, threads).kind, RunOutcome::Kind::Failed);
      EXPECT_EQ(recorder.events, row.events) << threads << " threads";
    }
  }
}

// --- a run stopped by a signal ----------------------------------------------
// A stop is sent into the run's queue, as the thread that waits for the
// signals sends it, by the case bodies below once they have written.

std::shared_ptr<ReportQueue> g_run_queue;
// Bodies that wait for the test to release them, and those that have ended.
std::atomic<int> g_waiting{0};
// Compared with the count of waiting bodies at the end of a test, to know when all of them have
// left.
std::atomic<int> g_ended{0};

// Waits until the test releases it; then it ends, too late to be reported.
void wait_for_release() {
  while (!g_release.load())
    std::this_thread::sleep_for(1ms);
  ++g_ended;
}
// The order matters: the body counts itself first, so that TearDown waits for it, and writes
// before it sends the stop, so that the text is there when the run reads the capture. It then
// stays in its loop, because only a case still running is reported as stopped. The last line lacks
// its newline so that the report has to add one before the note.
void stopping_body() {
  ++g_waiting;
  std::cout << "before the stop\n";
  std::cerr << "a line not finished";
  g_run_queue->stop(StopCause::by_signal(SIGTERM));
  wait_for_release();
}
// Stops the run once another case waits.
void stopping_after_another_body() {
  ++g_waiting;
  // Needs a second thread to run the other case; with one thread this loop would never end.
  while (g_waiting.load() < 2)
    std::this_thread::sleep_for(1ms);
  std::cout << "stopping\n";
  g_run_queue->stop(StopCause::by_signal(SIGINT));
  wait_for_release();
}
void waiting_body() {
  // Printed before the body counts itself: the other case sends the stop as soon as it sees the
  // count reach 2, and this line must already be captured by then.
  std::cout << "waiting\n";
  ++g_waiting;
  wait_for_release();
}
// Writes until released, the stop sent after its first line: the run reads
// its capture while it writes.
void writing_body() {
  ++g_waiting;
  std::cout << "tick\n";
  // One line is certain to be written before the stop, so the copied capture cannot be empty.
  g_run_queue->stop(StopCause::by_signal(SIGHUP));
  while (!g_release.load())
    std::cout << "tick\n";
  ++g_ended;
}

// Adds to the fixture what a stop needs: the run's queue, caught through the run_starting hook for
// the bodies to use, and counters that show when the bodies left behind have ended.
class StoppedRun : public RunLoop {
 protected:
  void SetUp() override {
    RunLoop::SetUp();
    g_release = false;
    g_waiting = 0;
    g_ended = 0;
    // The hook is called before any case starts, so a body always finds the queue set.
    run_starting = [](const std::shared_ptr<ReportQueue>& queue) { g_run_queue = queue; };
  }
  // Lets the stopped cases end before their bodies' data goes.
  void TearDown() override {
    // Releases the bodies and waits until as many have ended as had begun waiting. This also holds
    // when a check ended the test early, and when no body ran, where 0 is compared with 0.
    g_release = true;
    while (g_ended.load() < g_waiting.load())
      std::this_thread::sleep_for(1ms);
    // Comes after the wait, because the bodies call the queue through this pointer.
    g_run_queue.reset();
  }
};

// "the run was stopped by SIGNAL after the case had run for D.DDDs".
const std::regex kStopNote(
    "the run was stopped by (SIG[A-Z]+) after the case had run for "
    "[0-9]+\\.[0-9]{3}s");

// One thread: the case that ran before the stop is reported as it ended,
// the running one as failed with its output and the note, the one after
// never starts and counts as filtered out.
TEST_F(StoppedRun, TheRunningCaseFailsWithItsOutputAndTheRestIsFilteredOut) {
  const CaseDescriptor cases[] = {test_case("a_pass"), test_case("b_stopped", &stopping_body),
                                  test_case("c_never")};
  const RunOutcome outcome = run({}, cases);
  EXPECT_EQ(outcome.kind, RunOutcome::Kind::Failed);
  EXPECT_EQ(g_run_queue->stop_cause(), StopCause::by_signal(SIGTERM));
  // The stopped body is still waiting for its release when the run returns.
  EXPECT_TRUE(outcome.abandoned);
  // The note's duration has three decimals and its own wording, so the masking shared by the other
  // tests does not cover it.
  const std::string text = std::regex_replace(
      masked(sink.text()), std::regex("had run for [0-9]+\\.[0-9]{3}s"), "had run for D");
  EXPECT_EQ(text,
            "\nrunning 3 tests\n"
            "test a_pass ... ok\n"
            "test b_stopped ... FAILED\n"
            "\nfailures:\n"
            "\n---- b_stopped stdout ----\n"
            "before the stop\n"
            "a line not finished\n"
            "note: the run was stopped by SIGTERM after the case had run for D\n"
            "\nfailures:\n"
            "    b_stopped\n"
            "\ntest result: FAILED. 1 passed; 1 failed; 0 ignored; 0 measured; 1 filtered out; "
            "finished in T\n\n");
}

// The JUnit file times the stopped case by how long it ran, as it times
// the others, without time options.
TEST_F(StoppedRun, TheJunitFileTimesTheStoppedCase) {
  // The stopped case never hands in a result of its own, so its time has to be worked out by the
  // run.
  const CaseDescriptor cases[] = {test_case("a_pass"), test_case("b_stopped", &stopping_body)};
  RunSettings settings;
  settings.files.junit = scratch.path("stopped.xml");
  EXPECT_EQ(run_with(settings, cases).kind, RunOutcome::Kind::Failed);
  const std::string document = read_file(*settings.files.junit);
  EXPECT_NE(document.find("name=\"b_stopped\""), std::string::npos) << document;
  const std::vector<std::string> times = junit_times(document);
  ASSERT_EQ(times.size(), 2u) << document;
  for (const std::string& time : times)
    EXPECT_GT(std::stod(time), 0.0) << time;
}

// Several threads: every case running when the stop comes is reported,
// with its note and its own output, in the run's order; none starts after.
// The counts add up to the cases given, the total being the cases started.
TEST_F(StoppedRun, EveryRunningCaseIsReportedWithSeveralThreads) {
  RecordingFormatter recorder;
  formatter = &recorder;
  RunnerOptions options;
  options.time_options = TimeThresholds{};  // a stopped case's duration is how long it ran
  const CaseDescriptor cases[] = {test_case("a_stops", &stopping_after_another_body),
                                  test_case("b_waits", &waiting_body), test_case("c_never"),
                                  test_case("d_never")};
  const RunOutcome outcome = run(options, cases, 2);
  EXPECT_EQ(outcome.kind, RunOutcome::Kind::Failed);
  EXPECT_EQ(g_run_queue->stop_cause(), StopCause::by_signal(SIGINT));
  // The kind's number is taken from the enumeration, so the expected events follow it if its order
  // changes.
  const std::string failed = std::to_string(static_cast<int>(CaseResult::Kind::FailedWithNote));
  // Both stopped cases end in the order they began, whichever was stopping or waiting. The run
  // announced 4 cases, but the total at the end is 2, as the other two were never started.
  EXPECT_EQ(recorder.events,
            (std::vector<std::string>{"run_begin 4", "begin a_stops", "begin b_waits",
                                      "end a_stops " + failed + " timed",
                                      "end b_waits " + failed + " timed", "run_end 0/2/2"}));
  const RunTally& tally = recorder.last_tally;
  EXPECT_EQ(tally.filtered_out, 2u);
  // 2 cases reported and 2 filtered out make the 4 that were given.
  EXPECT_EQ(tally.current_test_count() + tally.filtered_out, std::size(cases));
  ASSERT_EQ(tally.failures.size(), 2u);
  const std::string outputs[] = {"stopping\n", "waiting\n"};
  for (std::size_t i = 0; i < 2; ++i) {
    const std::string& output = tally.failures[i].output;
    ASSERT_EQ(output.rfind(outputs[i] + "note: ", 0), 0u) << output;
    std::smatch note;
    // Skips the case's own line and the 6 characters of "note: ". The rest is kept in a named
    // string because the match result refers to its characters.
    const std::string rest = output.substr(outputs[i].size() + 6);
    // The whole rest must match, so nothing may follow the note.
    EXPECT_TRUE(std::regex_match(rest, note, kStopNote)) << rest;
    EXPECT_EQ(note[1], "SIGINT");
  }
}

// The run copies the capture of a case that goes on writing into it
// (race-free under ThreadSanitizer): whole lines of it, then the note.
TEST_F(StoppedRun, TheCaptureOfACaseThatStillWritesIsCopied) {
  RecordingFormatter recorder;
  formatter = &recorder;
  const CaseDescriptor cases[] = {test_case("writes", &writing_body)};
  run({}, cases, 2);
  EXPECT_EQ(g_run_queue->stop_cause(), StopCause::by_signal(SIGHUP));
  ASSERT_EQ(recorder.last_tally.failures.size(), 1u);
  const std::string& output = recorder.last_tally.failures[0].output;
  // The body writes nothing but ticks, so the first "note: " is the one the run added.
  const std::size_t note = output.find("note: ");
  ASSERT_NE(note, std::string::npos);
  ASSERT_GT(note, 0u);
  // The argument is a set of characters: before the note there may be only letters of "tick" and
  // line ends.
  EXPECT_EQ(output.substr(0, note).find_first_not_of("tick\n"), std::string::npos);
  EXPECT_TRUE(std::regex_match(output.substr(note + 6), kStopNote)) << output.substr(note);
}

// A stop before the first case: none starts, each counts as filtered out.
TEST_F(StoppedRun, AStopBeforeTheFirstCaseStartsNone) {
  RecordingFormatter recorder;
  formatter = &recorder;
  run_starting = [](const std::shared_ptr<ReportQueue>& queue) {
    // The queue is stored here as well, since this hook replaces the one from SetUp and the check
    // of the cause below reads it.
    g_run_queue = queue;
    queue->stop(StopCause::by_signal(SIGTERM));
  };
  const CaseDescriptor cases[] = {test_case("a"), test_case("b")};
  const RunOutcome outcome = run({}, cases, 2);
  // Nothing failed, so the outcome is a success; that the run was stopped can be told only from
  // the queue's cause.
  EXPECT_EQ(outcome.kind, RunOutcome::Kind::Succeeded);
  EXPECT_EQ(g_run_queue->stop_cause(), StopCause::by_signal(SIGTERM));
  EXPECT_FALSE(outcome.abandoned);
  // The run still opens with its 2 selected cases and closes with a total of 0, both having moved
  // to the filtered-out count.
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"run_begin 2", "run_end 0/0/0"}));
  EXPECT_EQ(recorder.last_tally.filtered_out, 2u);
}

// Benchmarks run each on a thread of their own, so that a stop during one
// is reported as during a test.
std::atomic<std::thread::id> g_bench_thread;
// Notes its thread before it sends the stop. The id is atomic because the test reads it from
// another thread while this body is still waiting.
void stopping_bench_body(Bencher&) {
  g_bench_thread = std::this_thread::get_id();
  stopping_body();
}

TEST_F(StoppedRun, ABenchmarkIsStoppedAsATestIs) {
  RecordingFormatter recorder;
  formatter = &recorder;
  CaseDescriptor bench = test_case("a_bench", nullptr);
  bench.bench = &stopping_bench_body;
  CaseDescriptor later = test_case("b_bench", nullptr);
  later.bench = &bench_body;
  const CaseDescriptor cases[] = {bench, later, test_case("c_test")};
  RunnerOptions options;
  options.run_benchmarks = true;
  const RunOutcome outcome = run(options, cases);
  EXPECT_EQ(g_run_queue->stop_cause(), StopCause::by_signal(SIGTERM));
  // Even with one thread the benchmark must not run on the caller's, which has to stay free to
  // react to the stop.
  EXPECT_NE(g_bench_thread.load(), std::this_thread::get_id());
  const std::string failed = std::to_string(static_cast<int>(CaseResult::Kind::FailedWithNote));
  // The test passes first, the running benchmark fails with a note and b_bench never starts: 1
  // passed and 1 failed of 2, and 1 filtered out, make up the 3 cases.
  EXPECT_EQ(recorder.events,
            (std::vector<std::string>{"run_begin 3", "begin c_test", "end c_test 0",
                                      "begin a_bench", "end a_bench " + failed, "run_end 1/1/2"}));
  EXPECT_EQ(recorder.last_tally.filtered_out, 1u);
}

}  // namespace
}  // namespace runner
