/*
 * Runs one table of valid and broken byte strings through validation, replacement, counting and
 * piecewise repair, which holds these functions to the same idea of where a broken sequence ends.
 * Decoding and an embedded zero byte have small tests of their own.
 */
#include "text/utf8.h"

#include <gtest/gtest.h>

namespace {

struct Utf8Case {
  std::string_view bytes;
  bool valid;
  std::string_view lossy;
  std::size_t chars;  // as shown: a replaced subsequence is one character
};

// The number of replacements depends on how far a valid prefix reaches: E2 82 is a proper start
// and yields one, while ED A0 80 yields three, because A0 cannot follow ED and each byte then
// fails alone.
const Utf8Case kCases[] = {
    {"", true, "", 0},
    {"plain ascii", true, "plain ascii", 11},
    {"caf\xC3\xA9", true, "caf\xC3\xA9", 4},
    {"\xE2\x82\xAC", true, "\xE2\x82\xAC", 1},                           // euro sign
    {"\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80", 1},                   // emoji, 4 bytes
    {"\xFF", false, "\xEF\xBF\xBD", 1},                                  // never valid
    {"a\x80z", false, "a\xEF\xBF\xBDz", 3},                              // lone continuation
    {"\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD", 2},                  // overlong '/'
    {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", 3},  // surrogate
    {"\xF4\x90\x80\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD",
     4},                                         // above U+10FFFF
    {"\xE2\x82", false, "\xEF\xBF\xBD", 1},      // truncated: one replacement
    {"\xE2\x82x", false, "\xEF\xBF\xBDx", 2},    // broken sequence, then ASCII
    {"\xF0\x9F\x98", false, "\xEF\xBF\xBD", 1},  // truncated 4-byte
};

TEST(Utf8, ValidatesReplacesAndCountsMaximalSubparts) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
    EXPECT_EQ(text::is_valid_utf8(c.bytes), c.valid);
    EXPECT_EQ(text::to_lossy_utf8(c.bytes), c.lossy);
    EXPECT_EQ(text::char_count(c.bytes), c.chars);
    // Repaired text must count the same as the raw bytes, since each replacement is itself one
    // well-formed sequence.
    EXPECT_EQ(text::char_count(c.lossy), c.chars);
  }
}

// The pieces, put together, are the lossy text, whatever the table holds.
TEST(Utf8, LossyPiecesMakeTheLossyText) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
    std::string rebuilt;
    for (std::string_view rest = c.bytes; !rest.empty();) {
      const text::LossyPiece piece = text::first_lossy_piece(rest);
      // An empty piece has to end the test here, as removing zero bytes would repeat the loop
      // forever.
      ASSERT_GT(piece.size, 0u);
      rebuilt += piece.replaced ? std::string_view("\xEF\xBF\xBD") : rest.substr(0, piece.size);
      rest.remove_prefix(piece.size);
    }
    EXPECT_EQ(rebuilt, c.lossy);
  }
}

TEST(Utf8, DecodesEachSequenceLength) {
  EXPECT_EQ(text::decode_utf8("A", 1), U'A');
  EXPECT_EQ(text::decode_utf8("\xC3\xA9", 2), U'\u00E9');
  EXPECT_EQ(text::decode_utf8("\xE2\x82\xAC", 3), U'\u20AC');
  EXPECT_EQ(text::decode_utf8("\xF0\x9F\x98\x80", 4), U'\U0001F600');
}

TEST(Utf8, EmbeddedNulIsValid) {
  // The explicit length keeps the zero byte and the b in the view; built from the literal alone,
  // it would stop after the a.
  EXPECT_TRUE(text::is_valid_utf8(std::string_view("a\0b", 3)));
}

}  // namespace
