/*
 * Tests the quoted rendering with whole strings, with single code points around the limits of the
 * escaped ranges, and by appending to text that is already there. The code point test builds its
 * input with a local encoder and its expected escape with `snprintf`, so neither comes from the
 * code under test.
 */
#include "text/debug_quote.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

struct QuoteCase {
  std::string_view input;
  std::string_view expected;
};

// The raw literals spell the expected text character by character, backslashes included. The row
// with an embedded zero gives its length, 7, because a view made from the bare literal would end
// at the zero.
const QuoteCase kCases[] = {
    {"", R"("")"},
    {"plain", R"("plain")"},
    {"say \"hi\"", R"("say \"hi\"")"},
    {"back\\slash", R"("back\\slash")"},
    {"it's", R"("it's")"},
    {"tab\there", R"("tab\there")"},
    {"cr\rlf\n", R"("cr\rlf\n")"},
    {std::string_view("nul\0end", 7), R"("nul\0end")"},
    {"\x1b[0m", R"("\u{1b}[0m")"},
    {"\x7f", R"("\u{7f}")"},
    {"\xC2\x85", R"("\u{85}")"},        // C1 control NEL
    {"\xE2\x80\x8B", R"("\u{200b}")"},  // zero-width space
    {"caf\xC3\xA9 \xE2\x82\xAC", "\"caf\xC3\xA9 \xE2\x82\xAC\""},
    {"bad\xFFz", R"("bad\xffz")"},
};

TEST(DebugQuote, EscapesAsDocumented) {
  for (const auto& c : kCases) {
    // The input is printed on failure, since the table's rows have no names.
    EXPECT_EQ(text::debug_quoted(c.input), c.expected)
        << testing::PrintToString(std::string(c.input));
  }
}

// UTF-8 bytes of a code point (test helper; no validation).
std::string utf8_of(char32_t c) {
  // The limits are tried in ascending order, so each code point gets its shortest form. The first
  // byte carries the highest bits and each later one six bits more: 0x20AC becomes E2 82 AC.
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    // Code points from 0x10000 on take four bytes: 0x1F600 becomes F0 9F 98 80.
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// Characters at the edges of what a debug text shows as it is: those that
// would break the line, change the direction or hide in the text, and the
// noncharacters, are escaped; their printable neighbours are not.
TEST(DebugQuote, EscapesInvisibleCharactersAndNoncharactersOnly) {
  struct Row {
    char32_t c;
    bool escaped;
    const char* name;
  };
  const Row rows[] = {
      {0x1F, true, "INFORMATION SEPARATOR ONE (unit separator)"},
      {0x20, false, "SPACE"},
      {0x7E, false, "TILDE"},
      {0x7F, true, "DELETE"},
      {0x80, true, "first C1 control"},
      {0x9F, true, "APPLICATION PROGRAM COMMAND"},
      {0xA0, false, "NO-BREAK SPACE"},
      {0xAC, false, "NOT SIGN"},
      {0xAD, true, "SOFT HYPHEN"},
      {0xAE, false, "REGISTERED SIGN"},
      {0x200A, false, "HAIR SPACE"},
      {0x200B, true, "ZERO WIDTH SPACE"},
      {0x200F, true, "RIGHT-TO-LEFT MARK"},
      {0x2010, false, "HYPHEN"},
      {0x2027, false, "HYPHENATION POINT"},
      {0x2028, true, "LINE SEPARATOR"},
      {0x2029, true, "PARAGRAPH SEPARATOR"},
      {0x202A, true, "LEFT-TO-RIGHT EMBEDDING"},
      {0x202E, true, "RIGHT-TO-LEFT OVERRIDE"},
      {0x202F, false, "NARROW NO-BREAK SPACE"},
      {0x205F, false, "MEDIUM MATHEMATICAL SPACE"},
      {0x2060, true, "WORD JOINER"},
      {0x206F, true, "NOMINAL DIGIT SHAPES"},
      {0x2070, false, "SUPERSCRIPT ZERO"},
      {0xE000, true, "first private use character"},
      {0xF8FF, true, "last private use character"},
      {0xF900, false, "CJK COMPATIBILITY IDEOGRAPH-F900"},
      {0xFDCF, false, "ARABIC LIGATURE SALAAMUHU ALAYNAA"},
      {0xFDD0, true, "first noncharacter of the Arabic block"},
      {0xFDEF, true, "last noncharacter of the Arabic block"},
      {0xFDF0, false, "ARABIC LIGATURE SALLA USED AS KORANIC STOP SIGN ISOLATED FORM"},
      {0xFEFF, true, "ZERO WIDTH NO-BREAK SPACE (byte order mark)"},
      {0xFF01, false, "FULLWIDTH EXCLAMATION MARK"},
      {0xFFEE, false, "HALFWIDTH WHITE CIRCLE"},
      {0xFFF0, true, "first unassigned special"},
      {0xFFFB, true, "INTERLINEAR ANNOTATION TERMINATOR"},
      {0xFFFC, false, "OBJECT REPLACEMENT CHARACTER"},
      {0xFFFD, false, "REPLACEMENT CHARACTER"},
      {0xFFFE, true, "noncharacter U+FFFE"},
      {0xFFFF, true, "noncharacter U+FFFF"},
      {0x1F600, false, "GRINNING FACE"},
      {0x1FFFE, true, "noncharacter U+1FFFE"},
      {0x1FFFF, true, "noncharacter U+1FFFF"},
      {0x20000, false, "CJK UNIFIED IDEOGRAPH-20000"},
      {0xDFFFF, true, "noncharacter U+DFFFF"},
      {0xE0001, true, "LANGUAGE TAG"},
      {0xE0100, true, "VARIATION SELECTOR-17"},
      {0xE0FFF, true, "end of the tag and variation selector area"},
      {0xE1000, false, "unassigned, shown"},
      {0xF0000, true, "first supplementary private use character"},
      {0x10FFFD, true, "last supplementary private use character"},
  };
  for (const Row& row : rows) {
    const std::string character = utf8_of(row.c);
    // The longest escape, for a six-digit code point, takes 10 characters and the closing zero, so
    // 16 is enough.
    char escape[16];
    std::snprintf(escape, sizeof escape, "\\u{%x}", static_cast<unsigned>(row.c));
    const std::string expected = "\"" + (row.escaped ? std::string(escape) : character) + "\"";
    EXPECT_EQ(text::debug_quoted(character), expected) << row.name;
  }
}

// The text already in the string must survive, with the quoted value placed after it.
TEST(DebugQuote, AppendsToExistingText) {
  std::string out = "left: ";
  text::append_debug_quoted(out, "x");
  EXPECT_EQ(out, "left: \"x\"");
}

}  // namespace
