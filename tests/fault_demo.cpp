// A fixture for the fault-path end-to-end tests (tests/e2e/test_faults.py,
// test_stop.py, test_isolation.py): cases that end the process from inside
// (std::terminate, an exception escaping a noexcept function), a case that
// waits for its standard input to close, cases that never end (one silent,
// two that say so once they have written into their capture), a case that
// sleeps, an ignored one and a plain case. Kept apart from runner_demo
// because these cases are meant to be picked one by one (with --exact): a
// run of all of them never gets to its summary.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "runner/test.h"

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

QUORL_TEST(fault_block) {
  std::cout << "written before blocking\n";
  std::cout << "and a line not finished";
  say_blocked_and_wait("fault_block");
}

QUORL_TEST(fault_flood) {
  // A mebibyte, more than a pipe holds: its report cannot be written at
  // once to a reader that does not read.
  const std::string line(1023, 'x');
  for (int i = 0; i < 1024; ++i)
    std::cout << line << '\n';
  say_blocked_and_wait("fault_flood");
}

QUORL_TEST(fault_hang) {
  for (;;)
    ::pause();  // abandoned by the run, never finishes
}

QUORL_TEST(fault_noexcept) {
  std::cout << "before the escape\n";
  call_without_exceptions();
}

QUORL_TEST(fault_ignored, runner::ignored("never run")) {}

QUORL_TEST(fault_pass) {}

QUORL_TEST(fault_sleep) {
  // FAULT_DEMO_SLEEP_MS milliseconds (a whole number), a second without it.
  const char* value = std::getenv("FAULT_DEMO_SLEEP_MS");
  const long milliseconds = value != nullptr ? std::strtol(value, nullptr, 10) : 1000;
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

QUORL_TEST(fault_terminate) {
  std::cout << "out before terminate\n";
  std::cerr << "err before terminate\n";
  std::terminate();
}

QUORL_TEST(fault_wait_stdin) {
  // Returns once the test has closed this process's standard input.
  char byte;
  while (::read(STDIN_FILENO, &byte, 1) > 0) {
  }
}
