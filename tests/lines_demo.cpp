// A fixture for the end-to-end test of output without capture
// (tests/e2e/test_runs.py): cases that write many lines, each in several
// pieces, through every stream a case writes through, so that cases
// running at once would cut each other's lines if a piece went out alone.
#include <cstdint>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "runner/run/capture.h"
#include "runner/runner.h"
#include "tests/fixture_case.h"

namespace {

constexpr int kLines = 2000;
constexpr std::string_view kFiller = "................................................";

// Line i of a case: "NAME I FILLER end", written in five pieces.
void stream_lines(std::ostream& stream, std::string_view name) {
  for (int i = 0; i < kLines; ++i)
    stream << name << ' ' << i << kFiller << " end\n";
}

void print_lines(void (*print)(std::string_view), std::string_view name) {
  for (int i = 0; i < kLines; ++i) {
    print(name);
    print(" ");
    print(std::to_string(i));
    print(kFiller);
    print(" end\n");
  }
}

}  // namespace

constexpr std::uint32_t kCerrLine = __LINE__ + 1;
void lines_cerr() {
  stream_lines(std::cerr, "lines_cerr");
}

constexpr std::uint32_t kClogLine = __LINE__ + 1;
void lines_clog() {
  for (int i = 0; i < kLines; ++i)
    std::clog << "lines_clog " << i << kFiller << " end" << std::endl;
}

constexpr std::uint32_t kCoutLine = __LINE__ + 1;
void lines_cout() {
  stream_lines(std::cout, "lines_cout");
}

constexpr std::uint32_t kEprintLine = __LINE__ + 1;
void lines_eprint() {
  print_lines(&runner::eprint, "lines_eprint");
}

constexpr std::uint32_t kPrintLine = __LINE__ + 1;
void lines_print() {
  print_lines(&runner::print, "lines_print");
}

// Its text goes out, in one piece, when the case ends.
constexpr std::uint32_t kUnfinishedLine = __LINE__ + 1;
void lines_unfinished() {
  std::cout << "an unfinished line" << ' ' << "from lines_unfinished";
}

namespace {

constexpr runner::CaseDescriptor lines_case(std::string_view name, std::uint32_t line,
                                            void (*body)()) {
  return fixture_case("tests/lines_demo.cpp", name, line, body);
}

// In byte order of names.
constexpr runner::CaseDescriptor kLinesRegistry[] = {
    lines_case("lines_cerr", kCerrLine, &lines_cerr),
    lines_case("lines_clog", kClogLine, &lines_clog),
    lines_case("lines_cout", kCoutLine, &lines_cout),
    lines_case("lines_eprint", kEprintLine, &lines_eprint),
    lines_case("lines_print", kPrintLine, &lines_print),
    lines_case("lines_unfinished", kUnfinishedLine, &lines_unfinished),
};

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  runner::runner_main(args, kLinesRegistry);
}
