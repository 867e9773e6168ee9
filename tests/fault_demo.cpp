// A fixture for the fault-path end-to-end tests (tests/e2e/test_faults.py):
// cases that end the process from inside (std::terminate, an exception
// escaping a noexcept function), a case that waits for its standard input
// to close, one that never ends, and a plain case. Kept apart from
// runner_demo because these cases are meant to be picked one by one (with
// --exact): a run of all of them never gets to its summary.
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

void throw_runtime_error() {
  throw std::runtime_error("escaped a noexcept function");
}

// A throw that reaches a noexcept boundary calls std::terminate.
void call_without_exceptions() noexcept {
  throw_runtime_error();
}

}  // namespace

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
