/*
 * Checks the escaping, CDATA and naming helpers directly, without a formatter. The tables pair raw
 * input with the exact bytes expected, written as hex escapes where a character is not plain
 * ASCII. The XML tests build on each other: first xml_chars alone, then the attribute and CDATA
 * functions, which apply it before their own rules.
 */
#include "runner/report/machine_text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>

#include "text/utf8.h"

namespace runner {
namespace {

using namespace std::chrono_literals;
using namespace std::string_view_literals;

TEST(JsonEscape, EscapesQuotesBackslashesAndControls) {
  struct Case {
    std::string_view input;
    std::string_view expected;
  };
  // The row that mixes NUL with other controls gives its length explicitly, since a view made from
  // the plain literal would end at the NUL.
  const Case cases[] = {
      {"plain", "plain"},
      {"\"", "\\\""},
      {"\\", "\\\\"},
      {"\b\t\n\f\r", "\\b\\t\\n\\f\\r"},
      {"\x1b[0m", "\\u001b[0m"},
      {"\x7f", "\\u007f"},
      {std::string_view("\0\x01\x1f", 3), "\\u0000\\u0001\\u001f"},
      {"\x0b", "\\u000b"},
      {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
      {"tests\\cli_parse.cpp", "tests\\\\cli_parse.cpp"},
      {"/ ' <", "/ ' <"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(detail::json_escaped(c.input), c.expected);
  }
}

// Line feed, carriage return and tab must become character references, because an XML parser turns
// the raw characters in an attribute value into spaces.
TEST(XmlEscape, EscapesSpecialCharactersAndLineBreaks) {
  EXPECT_EQ(detail::xml_escaped("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d&quot;e&apos;f");
  EXPECT_EQ(detail::xml_escaped("one\ntwo\r\tthree"), "one&#xA;two&#xD;&#x9;three");
  EXPECT_EQ(detail::xml_escaped("parse_live_start"), "parse_live_start");
}

// Every C0 control but tab, line feed and carriage return as its control
// picture (U+2400 + the byte), U+FFFE and U+FFFF and ill-formed UTF-8 as
// U+FFFD; what XML 1.0 allows stays.
TEST(XmlChars, ReplaceWhatXmlForbids) {
  struct Case {
    std::string_view input;
    std::string_view expected;
  };
  // Besides the controls, the rows probe near misses: U+FFFC and U+1FFFE lie close to the replaced
  // U+FFFE but stay. An encoded surrogate becomes three U+FFFD, one for each of its bytes, while
  // the cut-off sequence EF BF becomes a single one.
  const Case cases[] = {
      {"\0"sv, "\xE2\x90\x80"},  // NUL as U+2400
      {"\x01", "\xE2\x90\x81"},
      {"\x02", "\xE2\x90\x82"},
      {"\x03", "\xE2\x90\x83"},
      {"\x04", "\xE2\x90\x84"},
      {"\x05", "\xE2\x90\x85"},
      {"\x06", "\xE2\x90\x86"},
      {"\x07", "\xE2\x90\x87"},  // BEL as U+2407
      {"\x08", "\xE2\x90\x88"},  // backspace as U+2408
      {"\t", "\t"},
      {"\n", "\n"},
      {"\x0b", "\xE2\x90\x8B"},
      {"\x0c", "\xE2\x90\x8C"},
      {"\r", "\r"},
      {"\x0e", "\xE2\x90\x8E"},
      {"\x0f", "\xE2\x90\x8F"},
      {"\x10", "\xE2\x90\x90"},
      {"\x11", "\xE2\x90\x91"},
      {"\x12", "\xE2\x90\x92"},
      {"\x13", "\xE2\x90\x93"},
      {"\x14", "\xE2\x90\x94"},
      {"\x15", "\xE2\x90\x95"},
      {"\x16", "\xE2\x90\x96"},
      {"\x17", "\xE2\x90\x97"},
      {"\x18", "\xE2\x90\x98"},
      {"\x19", "\xE2\x90\x99"},
      {"\x1a", "\xE2\x90\x9A"},
      {"\x1b", "\xE2\x90\x9B"},  // ESC as U+241B
      {"\x1c", "\xE2\x90\x9C"},
      {"\x1d", "\xE2\x90\x9D"},
      {"\x1e", "\xE2\x90\x9E"},
      {"\x1f", "\xE2\x90\x9F"},
      {" ~", " ~"},
      {"\x7f", "\x7f"},                          // DEL: XML 1.0 allows it
      {"\xC2\x80\xC2\x9F", "\xC2\x80\xC2\x9F"},  // C1 controls too
      {"\x1b[31mred\x1b[0m", "\xE2\x90\x9B[31mred\xE2\x90\x9B[0m"},
      {"\xEF\xBF\xBE", "\xEF\xBF\xBD"},  // U+FFFE
      {"\xEF\xBF\xBF", "\xEF\xBF\xBD"},  // U+FFFF
      {"\xEF\xBF\xBD\xEF\xBF\xBC", "\xEF\xBF\xBD\xEF\xBF\xBC"},
      {"\xF0\x9F\xBF\xBE", "\xF0\x9F\xBF\xBE"},  // U+1FFFE: allowed
      {"bad\xFF", "bad\xEF\xBF\xBD"},
      {"\xC3", "\xEF\xBF\xBD"},
      {"\xEF\xBF", "\xEF\xBF\xBD"},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
      {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
      {"\xE2\x90\x9B", "\xE2\x90\x9B"},  // a control picture itself
  };
  for (const Case& c : cases) {
    // Printed with escapes, so that a failing row can be told apart even when its input is a
    // control character.
    const std::string shown = testing::PrintToString(std::string(c.input));
    EXPECT_EQ(detail::xml_chars(c.input), c.expected) << shown;
    // Output and attribute values: the replacement, then their own rules.
    EXPECT_EQ(detail::cdata_wrapped(c.input), detail::cdata_wrapped(c.expected)) << shown;
    // Input and expected text must escape alike, which also requires that xml_chars leaves its own
    // output unchanged.
    EXPECT_EQ(detail::xml_escaped(c.input), detail::xml_escaped(c.expected)) << shown;
  }
}

TEST(XmlChars, EveryByteBecomesACharacterXmlAllows) {
  std::string all;
  // Counts in an int, since an unsigned char would wrap at 255 and never reach 256.
  for (int byte = 0; byte < 256; ++byte)
    all += static_cast<char>(byte);
  // Runs one step past the last index on purpose: that extra step, i == 256, tests the whole
  // string at once.
  for (std::size_t i = 0; i <= all.size(); ++i) {
    // Each byte alone, then all of them in a row.
    const std::string chars = detail::xml_chars(i < all.size() ? all.substr(i, 1) : all);
    // Checks the properties of the result instead of exact bytes: valid UTF-8, no control but tab,
    // line feed and carriage return, and neither U+FFFE nor U+FFFF.
    EXPECT_TRUE(text::is_valid_utf8(chars)) << i;
    for (const char c : chars) {
      const auto byte = static_cast<unsigned char>(c);
      EXPECT_TRUE(byte >= 0x20 || c == '\t' || c == '\n' || c == '\r') << i;
    }
    EXPECT_EQ(chars.find("\xEF\xBF\xBE"), std::string::npos) << i;
    EXPECT_EQ(chars.find("\xEF\xBF\xBF"), std::string::npos) << i;
  }
}

// Combines the character replacement with the rules of each context. In the output, BEL becomes a
// control picture and the "]]>" after it is split; in the attribute, the tab stays a tab as
// "&#x9;" while the backspace becomes a picture.
TEST(XmlChars, ShowInOutputAndAttributes) {
  EXPECT_EQ(detail::cdata_wrapped("\x1b[31mred\x1b[0m\n\a]]>"),
            "<![CDATA[\xE2\x90\x9B[31mred\xE2\x90\x9B[0m]]>&#xA;<![CDATA[\xE2\x90\x87]]]]>"
            "<![CDATA[>]]>");
  EXPECT_EQ(detail::xml_escaped("\0<\x1b\"\t\b\xFF\xEF\xBF\xBF"sv),
            "\xE2\x90\x80&lt;\xE2\x90\x9B&quot;&#x9;\xE2\x90\x88\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Cdata, WrapsAsDocumented) {
  struct Case {
    std::string_view input;
    std::string_view expected;
  };
  // The rows with line feeds show which empty sections survive: those at the very start or end
  // stay, the one between two adjacent line feeds goes. In the last row the text itself contains
  // "<![CDATA[]]>", which must not be removed as an empty section; its "]]>" is already split by
  // then.
  const Case cases[] = {
      {"", "<![CDATA[]]>"},
      {"a]]>b", "<![CDATA[a]]]]><![CDATA[>b]]>"},
      {"x\n", "<![CDATA[x]]>&#xA;<![CDATA[]]>"},
      {"\nx", "<![CDATA[]]>&#xA;<![CDATA[x]]>"},
      {"a\n\nb", "<![CDATA[a]]>&#xA;&#xA;<![CDATA[b]]>"},
      {"\n\n", "<![CDATA[]]>&#xA;&#xA;<![CDATA[]]>"},
      {"<?xml?>", "<![CDATA[<]]><![CDATA[?xml?>]]>"},
      {"]]>\n", "<![CDATA[]]]]><![CDATA[>]]>&#xA;<![CDATA[]]>"},
      {"a<![CDATA[]]>b", "<![CDATA[a<![CDATA[]]]]><![CDATA[>b]]>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(detail::cdata_wrapped(c.input), c.expected) << c.input;
    // Holds for each row, since the report is meant to stay on one line.
    EXPECT_EQ(detail::cdata_wrapped(c.input).find('\n'), std::string::npos);
  }
}

// The same name gives different pairs by kind: "a::b" stays whole for Integration and Other, while
// Unit names split at the last "::" found when scanning from the left. Doc-test names split at the
// first " - " and are trimmed on both sides, also when there is nothing to split.
TEST(JunitNames, DependOnTheKind) {
  using Names = std::pair<std::string, std::string>;
  EXPECT_EQ(detail::junit_names("parse_ask_alias", CaseKind::Integration),
            (Names{"integration", "parse_ask_alias"}));
  EXPECT_EQ(detail::junit_names("a::b", CaseKind::Integration), (Names{"integration", "a::b"}));
  EXPECT_EQ(detail::junit_names("a::b", CaseKind::Other), (Names{"unknown", "a::b"}));
  EXPECT_EQ(detail::junit_names("demo_units::nested_pass", CaseKind::Unit),
            (Names{"demo_units", "nested_pass"}));
  EXPECT_EQ(detail::junit_names("a::b::c", CaseKind::Unit), (Names{"a::b", "c"}));
  EXPECT_EQ(detail::junit_names("a:::b", CaseKind::Unit), (Names{"a", ":b"}));
  EXPECT_EQ(detail::junit_names("plain", CaseKind::Unit), (Names{"unit", "plain"}));
  EXPECT_EQ(detail::junit_names("src/lib.cpp - item (line 4)", CaseKind::DocTest),
            (Names{"src/lib.cpp", "item (line 4)"}));
  EXPECT_EQ(detail::junit_names(" a  -  b - c ", CaseKind::DocTest), (Names{"a", "b - c"}));
  EXPECT_EQ(detail::junit_names(" whole ", CaseKind::DocTest), (Names{"doctest", "whole"}));
}

}  // namespace
}  // namespace runner
