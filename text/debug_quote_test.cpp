#include "text/debug_quote.h"

#include <gtest/gtest.h>

namespace {

struct QuoteCase {
  std::string_view input;
  std::string_view expected;
};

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
    EXPECT_EQ(text::debug_quoted(c.input), c.expected)
        << testing::PrintToString(std::string(c.input));
  }
}

TEST(DebugQuote, AppendsToExistingText) {
  std::string out = "left: ";
  text::append_debug_quoted(out, "x");
  EXPECT_EQ(out, "left: \"x\"");
}

}  // namespace
