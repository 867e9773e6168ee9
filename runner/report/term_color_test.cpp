/*
 * Checks the colour decision and the three ways to get a palette: from the real terminal database,
 * from the built-in description and from entries made by hand. The database tests compare exact
 * bytes, so they depend on the installed "xterm" and "dumb" entries. entry_of imitates the
 * library's answers, which lets the EntryPalette table cover combinations of capabilities without
 * a matching terminal.
 */
#include "runner/report/term_color.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>

namespace runner {
namespace {

TEST(DecideColor, ChoicesAndAutoRule) {
  struct Row {
    ColorChoice choice;
    bool no_capture, terminal, expected;
  };
  // Always wins even without capture and without a terminal, and Never even with both in its
  // favour; the Auto rows show that either condition alone is not enough.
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
  // This is the entry's own "sgr0", which also selects a character set; the built-in description
  // would give ESC[0m, so the match shows that the database was read.
  EXPECT_EQ(palette->reset, "\x1b(B\x1b[m");
}

// An entry that exists but has no colour still yields a palette, with every code empty; nullopt is
// kept for a name without a readable entry.
TEST(TerminfoPalette, DumbTerminalHasNoCodes) {
  auto palette = terminfo_palette(std::string("dumb"), std::nullopt);
  ASSERT_TRUE(palette);
  for (const std::string& code : palette->set)
    EXPECT_EQ(code, "");
  EXPECT_EQ(palette->reset, "");
}

// An unknown name and a missing one both leave the decision to the second argument, and only the
// exact text "mintty.exe" gives a palette there.
TEST(TerminfoPalette, MinttyFallbackAndNoEntry) {
  auto mintty = terminfo_palette(std::string("no-such-terminal-xyz"), std::string("mintty.exe"));
  ASSERT_TRUE(mintty);
  EXPECT_EQ(mintty->set[3], "\x1b[33m");
  // The built-in description stops at colour 7, so a bright colour has no code.
  EXPECT_EQ(mintty->set[9], "");
  EXPECT_EQ(mintty->reset, "\x1b[0m");
  EXPECT_TRUE(terminfo_palette(std::nullopt, std::string("mintty.exe")).has_value());
  EXPECT_FALSE(terminfo_palette(std::string("no-such-terminal-xyz"), std::nullopt));
  EXPECT_FALSE(terminfo_palette(std::nullopt, std::string("bash.exe")));
}

// An entry as the database library answers for it: a capability missing
// from `strings` is absent (null), one mapped to nullptr is not a string
// capability at all ((char*)-1); "colors" is absent (-1) unless given.
TermEntry entry_of(std::map<std::string, const char*> strings, int colors = -1) {
  // The map is captured by value, so the entry can outlive the call; the texts are held as
  // pointers only and must live as long as the entry is used.
  return {[strings = std::move(strings)](const char* name) -> const char* {
            const auto found = strings.find(name);
            if (found == strings.end())
              return nullptr;
            return found->second != nullptr ? found->second : reinterpret_cast<const char*>(-1);
          },
          [colors](const char* name) { return std::string_view(name) == "colors" ? colors : -1; }};
}

// Colour is set only when the entry has both "setaf" and "setab" and enough
// colours; reset is the first of "sgr0", "sgr", "op" the entry has. A
// capability the entry lacks (or that is no string capability) never counts.
TEST(EntryPalette, OnlyCapabilitiesTheEntryHas) {
  // "%p1" takes the first parameter and "%d" prints it, so colour 1 expands to ESC[31m and colour
  // 9 to ESC[39m.
  constexpr const char* kSetaf = "\x1b[3%p1%dm";
  constexpr const char* kSetab = "\x1b[4%p1%dm";
  constexpr const char* kSgr0 = "\x1b[0m";
  // The part between "%?" and "%;" appears only for a nonzero first parameter; expanded with 0 the
  // whole text is ESC[0m.
  constexpr const char* kSgr = "\x1b[0%?%p1%t;7%;m";
  constexpr const char* kOp = "\x1b[39;49m";
  struct Row {
    const char* what;
    TermEntry entry;
    std::string red;     // set[1]
    std::string bright;  // set[9]
    std::string reset;
  };
  // In the "one colour" row only colour 0 is below the limit, so red (1) stays empty although both
  // capabilities are there. The rows without "sgr0" follow the reset order: "sgr" is taken before
  // "op", and "op" only when neither of the others is a string.
  const Row rows[] = {
      {"eight colours", entry_of({{"setaf", kSetaf}, {"setab", kSetab}, {"sgr0", kSgr0}}, 8),
       "\x1b[31m", "", "\x1b[0m"},
      {"sixteen colours", entry_of({{"setaf", kSetaf}, {"setab", kSetab}, {"sgr0", kSgr0}}, 16),
       "\x1b[31m", "\x1b[39m", "\x1b[0m"},
      {"no setab", entry_of({{"setaf", kSetaf}, {"sgr0", kSgr0}}, 8), "", "", "\x1b[0m"},
      {"setab not a string", entry_of({{"setaf", kSetaf}, {"setab", nullptr}, {"sgr0", kSgr0}}, 8),
       "", "", "\x1b[0m"},
      {"no setaf", entry_of({{"setab", kSetab}, {"sgr0", kSgr0}}, 8), "", "", "\x1b[0m"},
      {"setaf not a string", entry_of({{"setaf", nullptr}, {"setab", kSetab}}, 8), "", "", ""},
      {"no colors", entry_of({{"setaf", kSetaf}, {"setab", kSetab}, {"sgr0", kSgr0}}), "", "",
       "\x1b[0m"},
      {"one colour", entry_of({{"setaf", kSetaf}, {"setab", kSetab}}, 1), "", "", ""},
      {"no sgr0", entry_of({{"sgr", kSgr}, {"op", kOp}}), "", "", "\x1b[0m"},
      {"sgr0 not a string, no sgr", entry_of({{"sgr0", nullptr}, {"op", kOp}}), "", "",
       "\x1b[39;49m"},
      {"nothing", entry_of({}), "", "", ""},
  };
  for (const Row& row : rows) {
    const Palette palette = entry_palette(row.entry);
    // Holds even for the empty entry: a lack of codes does not turn the palette off.
    EXPECT_TRUE(palette.enabled) << row.what;
    EXPECT_EQ(palette.set[1], row.red) << row.what;
    // Colours 1 and 9 lie on either side of the eight-colour limit: with 8 colours only the first
    // is set, with 16 both are.
    EXPECT_EQ(palette.set[9], row.bright) << row.what;
    EXPECT_EQ(palette.reset, row.reset) << row.what;
  }
}

TEST(MakePalette, OffConsoleAttributesOrDatabase) {
  const TerminalNames xterm{"xterm", std::nullopt};
  EXPECT_FALSE(make_palette(false, xterm).enabled);
  EXPECT_EQ(make_palette(true, xterm).set[2], "\x1b[32m");
  // The unknown terminal gives no palette, so the fallback is used: enabled like a database
  // palette, but with flushes and no codes.
  const Palette console = make_palette(true, {"no-such-terminal-xyz", std::nullopt});
  EXPECT_TRUE(console.enabled);
  EXPECT_TRUE(console.flush_around);
  EXPECT_EQ(console.set[2], "");
  EXPECT_EQ(console.reset, "");
}

}  // namespace
}  // namespace runner
