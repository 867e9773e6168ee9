// Cases of the codec's escaping.
#include <string>

#include "codec.h"
#include "runner/test.h"

QUORL_TEST(escapes_line_feeds_and_backslashes) {
  runner::check_eq(codec::escape("a\nb\\c"), "a\\nb\\\\c");
}

// Covers NUL, bytes above 127 and both escaped characters; the order of escape's output matters to
// unescape, which reads each backslash with its successor.
QUORL_TEST(unescapes_what_it_escaped, runner::kind(runner::CaseKind::Unit)) {
  std::string every_byte;
  for (int byte = 0; byte < 256; ++byte)
    every_byte += static_cast<char>(byte);
  runner::check_eq(runner::unwrap(codec::unescape(codec::escape(every_byte))), every_byte);
}

// The first input fails on an unknown letter after the backslash, the second on running out of
// text.
QUORL_TEST(rejects_an_escape_it_never_writes) {
  runner::check_eq(codec::unescape("a\\tb"), runner::none);
  runner::check_eq(codec::unescape("ends with \\"), runner::none);
}

// `escape` passes a tab through unchanged, so this expectation does not hold while the case is
// ignored.
QUORL_TEST(escapes_tabs_too, runner::ignored("the peers do not agree on tabs yet")) {
  runner::check_eq(codec::escape("\t"), "\\t");
}

// A benchmark (run with --bench); without it, run once as a case.
QUORL_BENCH(escapes_a_kilobyte) {
  // All line feeds, so every byte takes the escaping branch and 1024 bytes become 2048.
  const std::string text(1024, '\n');
  bencher.set_bytes(text.size());
  bencher.iter([&] { return codec::escape(text); });
}
