/*
 * Exercises Matches through its public setters and typed takers, with hand-made values instead of
 * a parsed command line. Taking removes what it returns, so several cases take a value and then
 * check what is left. Nested commands are built from the innermost outwards, because
 * set_subcommand copies the values it is given one level deeper and does not see later additions
 * to the source. The last case covers type mismatches, which abort the process and so need death
 * tests.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "argparse/matches.h"

namespace argparse {
namespace {

TEST(Matches, TakesEachTypeOnce) {
  Matches matches;
  matches.add_text("name", "ada");
  matches.add_path("file", "a\xff");
  matches.add_u64("timeout", 18446744073709551615u);
  // A 32-bit value shares the 64-bit number field and is cast back when taken; the maximum shows
  // that no bits are lost.
  matches.add_u32("gen", 4294967295u);
  matches.add_flag("all", false);
  EXPECT_TRUE(matches.contains("name"));
  EXPECT_FALSE(matches.contains("nothing"));

  EXPECT_EQ(matches.take_text("name"), "ada");
  EXPECT_EQ(matches.take_path("file"), "a\xff");
  EXPECT_EQ(matches.take_u64("timeout"), 18446744073709551615u);
  EXPECT_EQ(matches.take_u32("gen"), 4294967295u);
  // A recorded false comes back as an optional holding false, which differs from the nullopt of an
  // absent flag.
  EXPECT_EQ(matches.take_flag("all"), false);
  EXPECT_TRUE(matches.values().empty());

  // Taken values are gone; absent ids answer nothing.
  EXPECT_EQ(matches.take_text("name"), std::nullopt);
  EXPECT_EQ(matches.take_path("file"), std::nullopt);
  EXPECT_EQ(matches.take_u64("timeout"), std::nullopt);
  EXPECT_EQ(matches.take_u32("gen"), std::nullopt);
  EXPECT_EQ(matches.take_flag("all"), std::nullopt);
  EXPECT_TRUE(matches.take_texts("words").empty());
  EXPECT_EQ(matches.take_subcommand(), std::nullopt);
}

TEST(Matches, ListsKeepTheirOrder) {
  Matches matches;
  matches.add_text("id", "a");
  matches.add_text("words", "w1");
  matches.add_text("words", "--help");
  matches.add_text("words", "w3");
  EXPECT_EQ(matches.take_texts("words"), (std::vector<std::string>{"w1", "--help", "w3"}));
  EXPECT_TRUE(matches.take_texts("words").empty());
  // Taking the list leaves values under other ids in place, even one recorded before it.
  EXPECT_EQ(matches.take_text("id"), "a");
}

TEST(Matches, SubcommandIsTakenWithItsMatches) {
  Matches inner;
  inner.add_text("id", "x");
  Matches outer;
  outer.set_subcommand("start", inner);
  EXPECT_EQ(outer.subcommand_name(), "start");
  auto taken = outer.take_subcommand();
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(taken->first, "start");
  EXPECT_EQ(taken->second.take_text("id"), "x");
  EXPECT_EQ(outer.subcommand_name(), "");
  EXPECT_EQ(outer.take_subcommand(), std::nullopt);
}

TEST(Matches, LevelsBelowAreTakenOneLevelUp) {
  Matches leaf;
  leaf.add_text("id", "x");
  Matches middle;
  middle.add_flag("all", true);
  middle.set_subcommand("leaf", leaf);
  Matches top;
  top.add_u64("n", 1);
  // The value under "id" has now been copied twice, going from level 0 to 1 to 2, and the chain
  // reads middle, leaf.
  top.set_subcommand("middle", middle);
  top.add_text("late", "default");  // recorded after the levels below, as defaults are
  EXPECT_FALSE(top.contains("all"));
  EXPECT_TRUE(top.contains("all", 1));
  EXPECT_TRUE(top.contains("id", 2));

  auto taken = top.take_subcommand();
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(taken->first, "middle");
  // Lifting undoes the nesting exactly: "all" is back at level 0, "id" at level 1, and only leaf
  // remains in the chain.
  EXPECT_TRUE(taken->second == middle);
  EXPECT_EQ(top.take_u64("n"), 1u);
  EXPECT_EQ(top.take_text("late"), "default");
  EXPECT_TRUE(top.values().empty());
  EXPECT_EQ(top.take_text("id"), std::nullopt);  // it went with its level

  auto deepest = taken->second.take_subcommand();
  ASSERT_TRUE(deepest.has_value());
  EXPECT_EQ(deepest->first, "leaf");
  EXPECT_EQ(deepest->second.take_text("id"), "x");
  EXPECT_EQ(taken->second.take_flag("all"), true);
}

TEST(Matches, ManyValuesMoveToTheHeapAndStayInOrder) {
  Matches sub;
  std::vector<std::string> words;
  // With 12 values in room this makes 36 words of lengths 1 to 36, all different, so a lost or
  // swapped word would show.
  for (std::size_t i = 0; i < 3 * Matches::kValuesInRoom; ++i) {
    words.push_back(std::string(i + 1, 'w'));  // w, ww, www, ...
  }
  // Recording waits until the vector is full: the matches keep views, which a reallocation during
  // push_back could leave dangling.
  for (const std::string& word : words) {
    sub.add_text("words", word);
  }
  EXPECT_TRUE(sub.uses_heap());
  Matches top;
  top.set_subcommand("sub", sub);
  Matches moved = std::move(top);
  auto taken = moved.take_subcommand();
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(taken->second.take_texts("words"), words);
  EXPECT_TRUE(taken->second.values().empty());
}

TEST(Matches, Equality) {
  // The result keeps a view of sub_value, so callers pass literals, which outlive it.
  auto make = [](std::string_view sub_value) {
    Matches inner;
    inner.add_u64("n", 3);
    inner.add_text("t", sub_value);
    Matches outer;
    outer.add_flag("f", true);
    outer.set_subcommand("sub", inner);
    return outer;
  };
  EXPECT_TRUE(make("a") == make("a"));
  // The two differ only at level 1, so equality has to look below the top command.
  EXPECT_FALSE(make("a") == make("b"));
  Matches plain;
  plain.add_flag("f", true);
  EXPECT_FALSE(make("a") == plain);
  EXPECT_TRUE(Matches() == Matches());
}

using MatchesDeathTest = ::testing::Test;

TEST(MatchesDeathTest, TypeMismatchStopsWithTheIdAndBothTypes) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Row {
    void (*take)(Matches&);
    std::string_view expected;
  };
  const Row table[] = {
      {[](Matches& m) { (void)m.take_u64("timeout"); },
       "argument 'timeout' holds a text value, not an unsigned 64-bit value"},
      {[](Matches& m) { (void)m.take_flag("gen"); },
       "argument 'gen' holds an unsigned 32-bit value, not a flag value"},
      {[](Matches& m) { (void)m.take_u32("count"); },
       "argument 'count' holds an unsigned 64-bit value, not an unsigned 32-bit value"},
      {[](Matches& m) { (void)m.take_text("file"); },
       "argument 'file' holds a path value, not a text value"},
      {[](Matches& m) { (void)m.take_texts("all"); },
       "argument 'all' holds a flag value, not a text value"},
  };
  for (const Row& row : table) {
    Matches matches;
    matches.add_text("timeout", "500");
    matches.add_u32("gen", 1);
    matches.add_u64("count", 2);
    matches.add_path("file", "f");
    matches.add_flag("all", true);
    // The expected text is a regular expression searched for within stderr, so the "argparse: "
    // prefix can be left out.
    EXPECT_DEATH(row.take(matches), std::string(row.expected)) << row.expected;
  }
}

}  // namespace
}  // namespace argparse
