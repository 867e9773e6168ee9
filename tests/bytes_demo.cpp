// A fixture for the end-to-end test of the bytes a case writes
// (tests/e2e/test_bytes.py): every byte from 0x00 to 0xFF, a coloured log
// line, and a failed check whose message holds control bytes, which the
// machine-readable reports must carry without breaking their documents.
#include <iostream>
#include <string>
#include <string_view>

#include "runner/test.h"

using namespace std::string_view_literals;

QUORL_TEST(bytes_every_byte) {
  std::string all;
  for (int byte = 0; byte < 256; ++byte)
    all += static_cast<char>(byte);
  std::cout << all;
}

QUORL_TEST(bytes_coloured_log) {
  std::cout << "\x1b[1;31merror\x1b[0m: disk full\n";
}

QUORL_TEST(bytes_failed_check) {
  runner::fail(std::string("nul \0, esc \x1b[7m, bel \a"sv));
}
