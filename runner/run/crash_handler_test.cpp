#include "runner/run/crash_handler.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <errno.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <regex>
#include <string>
#include <thread>

#include "runner/environment.h"
#include "runner/run/capture.h"
#include "runner/run/case_exec.h"
#include "runner/run/failure.h"
#include "runner/run/test_support.h"
#include "runner/settings.h"
#include "runner/test_support.h"

namespace runner {
namespace {

const std::string kNote = concat({"note: run with `", variable_name(Variable::Backtrace),
                                  "=1` environment variable to display a backtrace\n"});

// Everything written to a pipe's writing end, once it is closed.
std::string read_all(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(got));
  return text;
}

struct Written {
  std::string out;
  std::string err;
  long thread_id = 0;
};

// write_crash_report from a thread running `descriptor`, into two pipes.
Written crash_report_of(const CaseDescriptor& descriptor, std::string_view captured,
                        const CrashCause& cause) {
  int out[2];
  int err[2];
  EXPECT_EQ(::pipe(out), 0);
  EXPECT_EQ(::pipe(err), 0);
  Written written;
  std::thread([&] {
    set_current_thread_name(descriptor.name);
    set_current_case(&descriptor);
    written.thread_id = ::gettid();
    write_crash_report(out[1], err[1], captured, cause);
  }).join();
  ::close(out[1]);
  ::close(err[1]);
  written.out = read_all(out[0]);
  written.err = read_all(err[0]);
  ::close(out[0]);
  ::close(err[0]);
  return written;
}

TEST(CrashReport, TheCaptureThenTheReportAtTheCasesDeclaration) {
  set_backtrace_style(BacktraceStyle::Off);
  reset_backtrace_note_for_testing();
  const CaseDescriptor descriptor = test_support::test_case("crashes");
  const FailureSite declaration{"tests/x.cpp", 12, 4};
  const CrashCause overflow{SIGSEGV, true};
  const Written first = crash_report_of(descriptor, "said before\n", overflow);
  EXPECT_EQ(first.out, "said before\n");
  EXPECT_EQ(first.err, failure_report_text("crashes", first.thread_id, declaration,
                                           "received SIGSEGV: stack overflow") +
                           kNote);
  // The note follows the first report of the process only; nothing
  // captured, nothing written there.
  const Written second = crash_report_of(descriptor, "", {SIGABRT, false});
  EXPECT_EQ(second.out, "");
  EXPECT_EQ(second.err, failure_report_text("crashes", second.thread_id, declaration,
                                            "received SIGABRT: aborted"));
}

// With backtraces on, the frames' addresses follow, those in the executable
// with the address addr2line takes.
TEST(CrashReport, BacktracesAreFrameAddresses) {
  set_backtrace_style(BacktraceStyle::Short);
  prepare_fatal_backtraces();
  const Written written = crash_report_of(test_support::test_case("crashes"), "", {SIGFPE, false});
  set_backtrace_style(BacktraceStyle::Off);
  const std::string head = "received SIGFPE: erroneous arithmetic operation\nstack backtrace:\n";
  const std::size_t at = written.err.find(head);
  ASSERT_NE(at, std::string::npos) << written.err;
  const std::string frames = written.err.substr(at + head.size());
  EXPECT_TRUE(std::regex_match(
      frames, std::regex("( {1,3}[0-9]+: 0x[0-9a-f]+( \\(" +
                         std::string(program_invocation_short_name) + "\\+0x[0-9a-f]+\\))?\n)+")))
      << frames;
  EXPECT_NE(frames.find("   0: 0x"), std::string::npos);
  EXPECT_NE(frames.find(std::string(" (") + program_invocation_short_name + "+0x"),
            std::string::npos)
      << frames;
}

// --- the handler, in processes of their own ---------------------------------------

// The signal the case of run_crashing_case raises.
int g_signal = 0;

void raising_body() {
  std::cout << "said before\n";
  std::raise(g_signal);
}

// Never set: a way out of the recursion that the compiler cannot rule out.
volatile bool g_deep_enough = false;

[[gnu::noinline]] int recurse(volatile char* caller) {
  volatile char frame[512];
  frame[0] = static_cast<char>(caller[0] + 1);
  if (g_deep_enough)
    return frame[0];
  return recurse(frame) + frame[0];
}

void overflowing_body() {
  std::cout << "said before\n";
  volatile char first = 0;
  (void)recurse(&first);
}

// Runs `body` as the case "dies" of tests/t.cpp:3:4 on a case thread, with
// the handler installed over the default actions (not a sanitizer's).
void run_crashing_case(void (*body)()) {
  for (const SignalRow& row : kCrashSignals)
    std::signal(row.number, SIG_DFL);
  install_routing_streams();
  install_crash_handler();
  test_support::run_dying_case(body);
}

std::string report_pattern(std::string_view cause) {
  return concat(
      {"said before\n\nthread 'dies' \\([0-9]+\\) panicked at tests/t.cpp:3:4:\n"
       "received ",
       cause, "\n"});
}

TEST(CrashHandlerDeathTest, ACaseThatReceivesASignalIsReportedThenEndsByIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ::dup2(STDERR_FILENO, STDOUT_FILENO);  // one stream shows the order of both
  for (const SignalRow& row : kCrashSignals) {
    g_signal = row.number;
    EXPECT_EXIT(run_crashing_case(&raising_body), ::testing::KilledBySignal(row.number),
                report_pattern(crash_cause_text({row.number, false}).view()))
        << row.name;
  }
}

TEST(CrashHandlerDeathTest, AStackOverflowIsNamed) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ::dup2(STDERR_FILENO, STDOUT_FILENO);
  EXPECT_EXIT(run_crashing_case(&overflowing_body), ::testing::KilledBySignal(SIGSEGV),
              report_pattern("SIGSEGV: stack overflow"));
}

// The handler that was there before, which says it ran and returns.
void previous_handler(int) {
  constexpr std::string_view kRan = "the previous handler ran\n";
  (void)!::write(STDERR_FILENO, kRan.data(), kRan.size());
}
void previous_action(int signal, siginfo_t*, void*) {
  previous_handler(signal);
}

// Installs previous_handler (with SA_SIGINFO or not) for SIGSEGV, then the
// crash handler over it; then runs `crash`.
void with_previous_handler(bool siginfo, void (*crash)()) {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  if (siginfo) {
    action.sa_sigaction = &previous_action;
    action.sa_flags = SA_SIGINFO;
  } else {
    action.sa_handler = &previous_handler;
  }
  ::sigaction(SIGSEGV, &action, nullptr);
  install_crash_handler();
  crash();
  std::_Exit(0);  // not reached
}

void case_raises_sigsegv() {
  g_signal = SIGSEGV;
  test_support::run_dying_case(&raising_body);
}

void other_thread_raises_sigsegv() {
  std::thread([] { std::raise(SIGSEGV); }).join();
  // The previous handler returned, as it would have without the crash
  // handler: the process goes on.
  std::_Exit(7);
}

// The handler that was there before is called after the report, and the
// process still ends by the signal when it returns. On a thread that runs
// no case, it is called alone.
TEST(CrashHandlerDeathTest, ThePreviousHandlerIsCalled) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const bool siginfo : {true, false}) {
    EXPECT_EXIT(with_previous_handler(siginfo, &case_raises_sigsegv),
                ::testing::KilledBySignal(SIGSEGV),
                "panicked at tests/t.cpp:3:4:\nreceived SIGSEGV: invalid memory reference\n"
                "(note: [^\n]*\n)?the previous handler ran\n$")
        << siginfo;
    EXPECT_EXIT(with_previous_handler(siginfo, &other_thread_raises_sigsegv),
                ::testing::ExitedWithCode(7), "^the previous handler ran\n$")
        << siginfo;
  }
}

// A sink of its own gets what the case captured and the cause, and the
// process still ends by the signal.
void sink_to_standard_error(std::string_view captured, const CrashCause& cause) noexcept {
  FixedText<256> text;
  text += "captured: ";
  text += captured;
  text += "signal ";
  text.append_number(static_cast<unsigned>(cause.signal));
  text += cause.stack_overflow ? ", stack overflow\n" : "\n";
  (void)!::write(STDERR_FILENO, text.view().data(), text.view().size());
}

TEST(CrashHandlerDeathTest, ASinkOfItsOwnGetsTheCaptureAndTheCause) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto run_with_sink = [](void (*body)()) {
    set_crash_sink(&sink_to_standard_error);
    run_crashing_case(body);
  };
  g_signal = SIGBUS;
  EXPECT_EXIT(run_with_sink(&raising_body), ::testing::KilledBySignal(SIGBUS),
              concat({"^captured: said before\nsignal ", std::to_string(SIGBUS), "\n$"}));
  EXPECT_EXIT(
      run_with_sink(&overflowing_body), ::testing::KilledBySignal(SIGSEGV),
      concat({"^captured: said before\nsignal ", std::to_string(SIGSEGV), ", stack overflow\n$"}));
}

}  // namespace
}  // namespace runner
