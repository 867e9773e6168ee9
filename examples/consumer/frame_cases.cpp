// Cases of the codec's frames.
#include <string>
#include <vector>

#include "codec.h"
#include "runner/test.h"

QUORL_TEST(encodes_an_empty_payload) {
  runner::check_eq(codec::encode_frame(""), "0:,");
}

QUORL_TEST(encodes_a_payload_after_its_length) {
  runner::check_eq(codec::encode_frame("hello"), "5:hello,");
}

QUORL_TEST(decodes_frames_in_order, runner::kind(runner::CaseKind::Unit)) {
  const std::vector<std::string> payloads = runner::unwrap(codec::decode_frames("1:a,0:,2:bc,"));
  runner::check_eq(payloads, runner::list({"a", "", "bc"}));
}

QUORL_TEST(rejects_what_is_not_whole_frames) {
  for (const char* wire : {"5:hello", "5:hello;", "3:ab,", ":a,", "x:a,", "99999999999999999999:,"})
    runner::check_that(!codec::decode_frames(wire).has_value(), wire);
}

// Passes by failing: unwrap fails on the missing frames, with this message.
QUORL_TEST(unwraps_no_frames_from_a_cut_wire, runner::should_fail("on a `None` value")) {
  runner::unwrap(codec::decode_frames("5:hel"));
}

// Fails on purpose, to show a failure's report: a frame counts bytes, not
// characters. CMakeLists.txt lists it under WILL_FAIL, so that CTest passes.
QUORL_TEST(counts_characters_on_purpose) {
  runner::check_eq(codec::encode_frame("\u00e9t\u00e9"), "3:\u00e9t\u00e9,");
}
