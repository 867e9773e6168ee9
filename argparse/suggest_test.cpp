/*
 * Checks the similarity score by itself and then the two pickers built on it. The tables pair
 * typed words with the name expected back, where an empty string means no suggestion. Several rows
 * lie close to a threshold or the length limit, so a small change in the scoring can flip them.
 */
#include "argparse/suggest.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace argparse {
namespace {

TEST(Similarity, Bounds) {
  EXPECT_DOUBLE_EQ(similarity("start", "start"), 1.0);
  EXPECT_DOUBLE_EQ(similarity("", ""), 1.0);
  EXPECT_DOUBLE_EQ(similarity("abc", ""), 0.0);
  EXPECT_DOUBLE_EQ(similarity("abc", "xyz"), 0.0);
  // "start" scores about 0.95 with four matches, "stop" about 0.73 with two.
  EXPECT_GT(similarity("stat", "start"), similarity("stat", "stop"));
  // Symmetric.
  EXPECT_DOUBLE_EQ(similarity("martha", "marhta"), similarity("marhta", "martha"));
  EXPECT_NEAR(similarity("martha", "marhta"), 0.961, 0.001);
}

TEST(ClosestCandidate, PicksTheNearestCloseName) {
  constexpr std::string_view names[] = {"setup", "send", "stop", "start", "status"};
  struct Row {
    std::string_view typed;
    std::string_view expected;
  };
  // The lone "s" shares its first letter with every name, yet its best score is 0.775, for the
  // four-letter names, just below the default 0.8.
  const Row table[] = {
      {"stat", "start"}, {"sned", "send"}, {"setpu", "setup"}, {"statsu", "status"},
      {"stpo", "stop"},  {"xyz", ""},      {"", ""},           {"s", ""},
  };
  for (const Row& row : table) {
    EXPECT_EQ(closest_candidate(row.typed, names), row.expected) << row.typed;
  }
}

TEST(ClosestCandidate, HelpOnlyForNearSlips) {
  constexpr std::string_view names[] = {"init", "fetch"};
  EXPECT_EQ(closest_or_help("hlep", names), "help");
  EXPECT_EQ(closest_or_help("hepl", names), "help");
  EXPECT_EQ(closest_or_help("hello", names), "");
  // Declared names are tried first, so a close one is returned before "help" is considered.
  EXPECT_EQ(closest_or_help("fetc", names), "fetch");
}

// Names at the limits of the scoring: the bonus for a common prefix counts
// at most four characters, so a shared "hook-" alone does not make another
// hook similar; names of up to 64 bytes are compared, longer ones are only
// ever equal or unlike.
TEST(ClosestCandidate, AtTheLimitsOfTheScore) {
  std::string longest(64, 'n');
  std::string longest_slip = longest;
  // The changed byte lies far behind the four that earn the prefix bonus; 63 of 64 bytes still
  // match, for a score near 0.99.
  longest_slip[40] = 'm';
  const std::string too_long = longest + "n";
  std::string too_long_slip = too_long;
  too_long_slip[40] = 'm';
  struct Row {
    std::string_view typed;
    std::vector<std::string_view> names;
    std::string_view expected;
  };
  // The second row depends on the prefix cap: "hook-check" scores 0.79 against "hook-prompt" with
  // four bytes counted, but would reach about 0.83 with all five.
  const Row rows[] = {
      {"hook-chek", {"hook-prompt", "hook-check"}, "hook-check"},
      {"hook-check", {"hook-prompt"}, ""},
      {"hook-idle", {"hook-subagent-start"}, ""},
      {"hook-prompt", {"hook-subagent-stop"}, ""},
      {longest_slip, {longest}, longest},
      {too_long_slip, {too_long}, ""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(closest_candidate(row.typed, row.names), row.expected) << row.typed;
  }
}

// The long word must be turned away before its positions are used as indexes into the 64-entry
// match tables, while equality still has to win over the length limit.
TEST(ClosestCandidate, LongWordsStayBounded) {
  const std::string long_word(1000, 'a');
  constexpr std::string_view names[] = {"aaaa"};
  EXPECT_EQ(closest_candidate(long_word, names), "");
  EXPECT_DOUBLE_EQ(similarity(long_word, long_word), 1.0);
}

}  // namespace
}  // namespace argparse
