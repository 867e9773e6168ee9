// A fixture for the end-to-end test of output without capture
// (tests/e2e/test_runs.py): cases that write many lines, each in several
// pieces, through every stream a case writes through, so that cases
// running at once would cut each other's lines if a piece went out alone.
#include <iostream>
#include <string>
#include <string_view>

#include "runner/run/capture.h"
#include "runner/test.h"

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

QUORL_TEST(lines_cerr) {
  stream_lines(std::cerr, "lines_cerr");
}

QUORL_TEST(lines_clog) {
  for (int i = 0; i < kLines; ++i)
    std::clog << "lines_clog " << i << kFiller << " end" << std::endl;
}

QUORL_TEST(lines_cout) {
  stream_lines(std::cout, "lines_cout");
}

QUORL_TEST(lines_eprint) {
  print_lines(&runner::eprint, "lines_eprint");
}

QUORL_TEST(lines_print) {
  print_lines(&runner::print, "lines_print");
}

// Its text goes out, in one piece, when the case ends.
QUORL_TEST(lines_unfinished) {
  std::cout << "an unfinished line" << ' ' << "from lines_unfinished";
}
