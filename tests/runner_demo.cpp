// A fixture for the runner's end-to-end tests: one case for each kind of
// outcome the report shows. Each case's position is the line and column of
// its name below (column 6, after "void ").
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "runner/check.h"
#include "runner/runner.h"

using runner::CaseDescriptor;
using runner::ShouldPanic;

// This constant must stay directly above the function it locates, because `__LINE__ + 1` is the
// number of the line that follows. A blank line or a comment between the two would shift the
// registered position; the same holds for the other line constants below.
constexpr std::uint32_t kFailEqLine = __LINE__ + 1;
void demo_fail_eq() {
  std::cout << "before the check\n";
  // The operands differ, so the check fails after the case has already written a line.
  runner::check_eq(std::string("a"), std::string("b"));
}

constexpr std::uint32_t kIgnoredLine = __LINE__ + 1;
void demo_ignored() {
  std::cout << "never runs\n";
}

constexpr std::uint32_t kPassLine = __LINE__ + 1;
void demo_pass() {}

constexpr std::uint32_t kPrintLine = __LINE__ + 1;
void demo_print() {
  std::cout << "out line\n";
  std::cerr << "err line\n";
}

constexpr std::uint32_t kShouldPanicLine = __LINE__ + 1;
void demo_should_panic() {
  const bool ready = false;
  runner::check_set(ready, "ready");
}

constexpr std::uint32_t kNoPanicLine = __LINE__ + 1;
void demo_should_panic_no_panic() {}

constexpr std::uint32_t kWithMessageLine = __LINE__ + 1;
void demo_should_panic_with_message() {
  // The registry expects "boom", which is only a part of this message; the "bang" of the next case
  // does not contain it.
  runner::fail("boom happened");
}

constexpr std::uint32_t kWrongMessageLine = __LINE__ + 1;
void demo_should_panic_wrong_message() {
  runner::fail("bang");
}

namespace demo_units {
constexpr std::uint32_t kNestedLine = __LINE__ + 1;
void nested_pass() {}
}  // namespace demo_units

namespace {

constexpr std::string_view kSource = "tests/runner_demo.cpp";

// Takes the name's length apart from the name because a qualified name is longer than what stands
// in the source: "demo_units::nested_pass" has 23 characters, `nested_pass` has 11.
constexpr CaseDescriptor demo_case(std::string_view name, std::uint32_t line, std::uint32_t column,
                                   std::uint32_t name_length, void (*body)()) {
  CaseDescriptor descriptor;
  descriptor.name = name;
  descriptor.source_path = kSource;
  descriptor.start_line = line;
  descriptor.start_col = column;
  descriptor.end_line = line;
  // One past the last character of the name: column 6 and length 11 give 17.
  descriptor.end_col = column + name_length;
  descriptor.body = body;
  return descriptor;
}

// For cases outside a namespace, where the registered name is also the identifier: "demo_pass"
// runs from column 6 to 15.
constexpr CaseDescriptor plain(std::string_view name, std::uint32_t line, void (*body)()) {
  return demo_case(name, line, 6, static_cast<std::uint32_t>(name.size()), body);
}

// Changes its own copy and returns it, as `expecting` and `unit` do, so that these calls can wrap
// one another inside the constant registry.
constexpr CaseDescriptor ignored(CaseDescriptor descriptor, std::string_view message) {
  descriptor.ignore = true;
  descriptor.ignore_message = message;
  return descriptor;
}

constexpr CaseDescriptor expecting(CaseDescriptor descriptor, ShouldPanic mode) {
  descriptor.should_panic = mode;
  return descriptor;
}

constexpr CaseDescriptor unit(CaseDescriptor descriptor) {
  descriptor.kind = runner::CaseKind::Unit;
  return descriptor;
}

constexpr CaseDescriptor kDemoRegistry[] = {
    plain("demo_fail_eq", kFailEqLine, &demo_fail_eq),
    ignored(plain("demo_ignored", kIgnoredLine, &demo_ignored), "not today"),
    plain("demo_pass", kPassLine, &demo_pass),
    plain("demo_print", kPrintLine, &demo_print),
    expecting(plain("demo_should_panic", kShouldPanicLine, &demo_should_panic), ShouldPanic::yes()),
    expecting(plain("demo_should_panic_no_panic", kNoPanicLine, &demo_should_panic_no_panic),
              ShouldPanic::yes()),
    expecting(
        plain("demo_should_panic_with_message", kWithMessageLine, &demo_should_panic_with_message),
        ShouldPanic::with_message("boom")),
    expecting(plain("demo_should_panic_wrong_message", kWrongMessageLine,
                    &demo_should_panic_wrong_message),
              ShouldPanic::with_message("boom")),
    unit(demo_case("demo_units::nested_pass", demo_units::kNestedLine, 6, 11,
                   &demo_units::nested_pass)),
};

}  // namespace

int main(int argc, char** argv) {
  // Keeps the program's name as the first element, as in `argv`.
  const std::vector<std::string> args(argv, argv + argc);
  runner::runner_main(args, kDemoRegistry);
}
