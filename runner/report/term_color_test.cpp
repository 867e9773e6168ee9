#include "runner/report/term_color.h"

#include <gtest/gtest.h>

#include "runner/test_support.h"

namespace runner {
namespace {

TEST(DecideColor, ChoicesAndAutoRule) {
  struct Row {
    ColorChoice choice;
    bool no_capture, terminal, expected;
  };
  const Row rows[] = {
      {ColorChoice::Always, true, false, true}, {ColorChoice::Never, false, true, false},
      {ColorChoice::Auto, false, true, true},   {ColorChoice::Auto, false, false, false},
      {ColorChoice::Auto, true, true, false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(decide_color(row.choice, row.no_capture, row.terminal), row.expected);
  }
}

// These entries ship with the base terminal database of every Debian system.
TEST(TerminfoPalette, XtermHasEightColours) {
  auto palette = terminfo_palette(std::string("xterm"), std::nullopt);
  ASSERT_TRUE(palette);
  EXPECT_TRUE(palette->enabled);
  EXPECT_FALSE(palette->flush_around);
  EXPECT_EQ(palette->set[1], "\x1b[31m");
  EXPECT_EQ(palette->set[2], "\x1b[32m");
  EXPECT_EQ(palette->set[6], "\x1b[36m");
  EXPECT_EQ(palette->set[8], "");  // "colors" is 8
  EXPECT_EQ(palette->reset, "\x1b(B\x1b[m");
}

TEST(TerminfoPalette, DumbTerminalHasNoCodes) {
  auto palette = terminfo_palette(std::string("dumb"), std::nullopt);
  ASSERT_TRUE(palette);
  for (const std::string& code : palette->set)
    EXPECT_EQ(code, "");
  EXPECT_EQ(palette->reset, "");
}

TEST(TerminfoPalette, MinttyFallbackAndNoEntry) {
  auto mintty = terminfo_palette(std::string("no-such-terminal-xyz"), std::string("mintty.exe"));
  ASSERT_TRUE(mintty);
  EXPECT_EQ(mintty->set[3], "\x1b[33m");
  EXPECT_EQ(mintty->set[9], "");
  EXPECT_EQ(mintty->reset, "\x1b[0m");
  EXPECT_TRUE(terminfo_palette(std::nullopt, std::string("mintty.exe")).has_value());
  EXPECT_FALSE(terminfo_palette(std::string("no-such-terminal-xyz"), std::nullopt));
  EXPECT_FALSE(terminfo_palette(std::nullopt, std::string("bash.exe")));
}

TEST(MakePalette, OffConsoleAttributesOrDatabase) {
  const EnvLookup xterm = test_support::env_of({{"TERM", "xterm"}});
  EXPECT_FALSE(make_palette(false, xterm).enabled);
  EXPECT_EQ(make_palette(true, xterm).set[2], "\x1b[32m");
  const Palette console =
      make_palette(true, test_support::env_of({{"TERM", "no-such-terminal-xyz"}}));
  EXPECT_TRUE(console.enabled);
  EXPECT_TRUE(console.flush_around);
  EXPECT_EQ(console.set[2], "");
  EXPECT_EQ(console.reset, "");
}

}  // namespace
}  // namespace runner
