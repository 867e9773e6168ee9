#include "argparse/suggest.h"

#include <gtest/gtest.h>

#include <string_view>

namespace argparse {
namespace {

TEST(Similarity, Bounds) {
  EXPECT_DOUBLE_EQ(similarity("start", "start"), 1.0);
  EXPECT_DOUBLE_EQ(similarity("", ""), 1.0);
  EXPECT_DOUBLE_EQ(similarity("abc", ""), 0.0);
  EXPECT_DOUBLE_EQ(similarity("abc", "xyz"), 0.0);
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
  EXPECT_EQ(closest_or_help("fetc", names), "fetch");
}

TEST(ClosestCandidate, LongWordsStayBounded) {
  const std::string long_word(1000, 'a');
  constexpr std::string_view names[] = {"aaaa"};
  EXPECT_EQ(closest_candidate(long_word, names), "");
  EXPECT_DOUBLE_EQ(similarity(long_word, long_word), 1.0);
}

}  // namespace
}  // namespace argparse
