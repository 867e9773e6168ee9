#include "runner/report/machine_text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>

namespace runner {
namespace {

using namespace std::chrono_literals;

TEST(JsonEscape, EscapesQuotesBackslashesAndControls) {
  struct Case {
    std::string_view input;
    std::string_view expected;
  };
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

TEST(XmlEscape, EscapesSpecialCharactersAndLineBreaks) {
  EXPECT_EQ(detail::xml_escaped("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d&quot;e&apos;f");
  EXPECT_EQ(detail::xml_escaped("one\ntwo\r\tthree"), "one&#xA;two&#xD;&#x9;three");
  EXPECT_EQ(detail::xml_escaped("parse_live_start"), "parse_live_start");
}

TEST(Cdata, WrapsAsDocumented) {
  struct Case {
    std::string_view input;
    std::string_view expected;
  };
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
    EXPECT_EQ(detail::cdata_wrapped(c.input).find('\n'), std::string::npos);
  }
}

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
