// A fixture for the fault-path end-to-end tests (tests/e2e/test_faults.py,
// test_stop.py): cases that end the process from inside (std::terminate,
// an exception escaping a noexcept function), a case that waits for its
// standard input to close, cases that never end (one silent, two that say
// so once they have written into their capture), and a plain case. Kept
// apart from runner_demo because these cases are meant to be picked one by
// one (with --exact): a run of all of them never gets to its summary.
#include <unistd.h>

#include <cstdint>
#include <exception>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "runner/runner.h"
#include "tests/fixture_case.h"

namespace {

// Tells a test that the case NAME has written what it writes, by the line
// "NAME is blocked" straight to standard error (never captured), then
// waits until the process ends.
[[noreturn]] void say_blocked_and_wait(std::string_view name) {
  const std::string line = std::string(name) + " is blocked\n";
  (void)!::write(STDERR_FILENO, line.data(), line.size());
  for (;;)
    ::pause();
}

void throw_runtime_error() {
  throw std::runtime_error("escaped a noexcept function");
}

// A throw that reaches a noexcept boundary calls std::terminate.
void call_without_exceptions() noexcept {
  throw_runtime_error();
}

}  // namespace

constexpr std::uint32_t kBlockLine = __LINE__ + 1;
void fault_block() {
  std::cout << "written before blocking\n";
  std::cout << "and a line not finished";
  say_blocked_and_wait("fault_block");
}

constexpr std::uint32_t kFloodLine = __LINE__ + 1;
void fault_flood() {
  // A mebibyte, more than a pipe holds: its report cannot be written at
  // once to a reader that does not read.
  const std::string line(1023, 'x');
  for (int i = 0; i < 1024; ++i)
    std::cout << line << '\n';
  say_blocked_and_wait("fault_flood");
}

constexpr std::uint32_t kHangLine = __LINE__ + 1;
void fault_hang() {
  for (;;)
    ::pause();  // abandoned by the run, never finishes
}

constexpr std::uint32_t kNoexceptLine = __LINE__ + 1;
void fault_noexcept() {
  std::cout << "before the escape\n";
  call_without_exceptions();
}

constexpr std::uint32_t kPassLine = __LINE__ + 1;
void fault_pass() {}

constexpr std::uint32_t kTerminateLine = __LINE__ + 1;
void fault_terminate() {
  std::cout << "out before terminate\n";
  std::cerr << "err before terminate\n";
  std::terminate();
}

constexpr std::uint32_t kWaitStdinLine = __LINE__ + 1;
void fault_wait_stdin() {
  // Returns once the test has closed this process's standard input.
  char byte;
  while (::read(STDIN_FILENO, &byte, 1) > 0) {
  }
}

namespace {

constexpr runner::CaseDescriptor fault_case(std::string_view name, std::uint32_t line,
                                            void (*body)()) {
  return fixture_case("tests/fault_demo.cpp", name, line, body);
}

// In byte order of names.
constexpr runner::CaseDescriptor kFaultRegistry[] = {
    fault_case("fault_block", kBlockLine, &fault_block),
    fault_case("fault_flood", kFloodLine, &fault_flood),
    fault_case("fault_hang", kHangLine, &fault_hang),
    fault_case("fault_noexcept", kNoexceptLine, &fault_noexcept),
    fault_case("fault_pass", kPassLine, &fault_pass),
    fault_case("fault_terminate", kTerminateLine, &fault_terminate),
    fault_case("fault_wait_stdin", kWaitStdinLine, &fault_wait_stdin),
};

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  runner::runner_main(args, kFaultRegistry);
}
