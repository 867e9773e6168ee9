#include "text/utf8.h"

#include <gtest/gtest.h>

namespace {

struct Utf8Case {
  std::string_view bytes;
  bool valid;
  std::string_view lossy;
};

const Utf8Case kCases[] = {
    {"", true, ""},
    {"plain ascii", true, "plain ascii"},
    {"caf\xC3\xA9", true, "caf\xC3\xA9"},
    {"\xE2\x82\xAC", true, "\xE2\x82\xAC"},                           // euro sign
    {"\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80"},                   // emoji, 4 bytes
    {"\xFF", false, "\xEF\xBF\xBD"},                                  // never valid
    {"a\x80z", false, "a\xEF\xBF\xBDz"},                              // lone continuation
    {"\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong '/'
    {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
    {"\xF4\x90\x80\x80", false,
     "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
    {"\xE2\x82", false, "\xEF\xBF\xBD"},                   // truncated: one replacement
    {"\xE2\x82x", false, "\xEF\xBF\xBDx"},                 // broken sequence, then ASCII
    {"\xF0\x9F\x98", false, "\xEF\xBF\xBD"},               // truncated 4-byte
};

TEST(Utf8, ValidatesAndReplacesMaximalSubparts) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
    EXPECT_EQ(text::is_valid_utf8(c.bytes), c.valid);
    EXPECT_EQ(text::to_lossy_utf8(c.bytes), c.lossy);
  }
}

TEST(Utf8, DecodesEachSequenceLength) {
  EXPECT_EQ(text::decode_utf8("A", 1), U'A');
  EXPECT_EQ(text::decode_utf8("\xC3\xA9", 2), U'\u00E9');
  EXPECT_EQ(text::decode_utf8("\xE2\x82\xAC", 3), U'\u20AC');
  EXPECT_EQ(text::decode_utf8("\xF0\x9F\x98\x80", 4), U'\U0001F600');
}

TEST(Utf8, EmbeddedNulIsValid) {
  EXPECT_TRUE(text::is_valid_utf8(std::string_view("a\0b", 3)));
}

}  // namespace
