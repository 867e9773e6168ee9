// A fixture for the end-to-end test of the bytes a case writes
// (tests/e2e/test_bytes.py): every byte from 0x00 to 0xFF, a coloured log
// line, and a failed check whose message holds control bytes, which the
// machine-readable reports must carry without breaking their documents.
#include <cstdint>
#include <iostream>
#include <string>
#include <string_view>

#include "runner/check.h"
#include "runner/runner.h"
#include "tests/fixture_case.h"

using namespace std::string_view_literals;

constexpr std::uint32_t kEveryByteLine = __LINE__ + 1;
void bytes_every_byte() {
  std::string all;
  for (int byte = 0; byte < 256; ++byte)
    all += static_cast<char>(byte);
  std::cout << all;
}

constexpr std::uint32_t kColouredLine = __LINE__ + 1;
void bytes_coloured_log() {
  std::cout << "\x1b[1;31merror\x1b[0m: disk full\n";
}

constexpr std::uint32_t kFailedCheckLine = __LINE__ + 1;
void bytes_failed_check() {
  runner::fail(std::string("nul \0, esc \x1b[7m, bel \a"sv));
}

namespace {

constexpr runner::CaseDescriptor bytes_case(std::string_view name, std::uint32_t line,
                                            void (*body)()) {
  return fixture_case("tests/bytes_demo.cpp", name, line, body);
}

// In byte order of names.
constexpr runner::CaseDescriptor kBytesRegistry[] = {
    bytes_case("bytes_coloured_log", kColouredLine, &bytes_coloured_log),
    bytes_case("bytes_every_byte", kEveryByteLine, &bytes_every_byte),
    bytes_case("bytes_failed_check", kFailedCheckLine, &bytes_failed_check),
};

}  // namespace

int main(int argc, char** argv) {
  runner::runner_main(argc, argv, kBytesRegistry);
}
