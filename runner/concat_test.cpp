/*
 * Checks FixedText as a compile-time constant, where a wrong join stops the build, and at run
 * time, where overflow and number formatting are compared.
 */
#include "runner/concat.h"

#include <gtest/gtest.h>

#include <climits>
#include <string_view>

namespace runner {
namespace {

constexpr auto kJoined = fixed_concat<16>({"a", "bc", "def"});
static_assert(kJoined.view() == "abcdef");
static_assert(!kJoined.cut());

TEST(FixedText, AtRunTimeDropsWhatDoesNotFitAndSaysSo) {
  FixedText<4> text;
  text += "ab";
  EXPECT_FALSE(text.cut());
  // Two bytes are free, so "cd" lands and the append stops at "e", setting cut().
  text += "cdef";
  EXPECT_EQ(text.view(), "abcd");
  EXPECT_TRUE(text.cut());
  text += "g";
  EXPECT_EQ(text.view(), "abcd");
}

TEST(FixedText, AppendsNumbersInAnyBase) {
  const struct Row {
    unsigned long long value;
    unsigned base;
    std::string_view text;
  } rows[] = {
      {0, 10, "0"},
      {7, 10, "7"},
      {4242, 10, "4242"},
      {ULLONG_MAX, 10, "18446744073709551615"},
      {0, 16, "0"},
      {0x55d0c0a1b2c3, 16, "55d0c0a1b2c3"},
      {ULLONG_MAX, 16, "ffffffffffffffff"},
      {5, 2, "101"},
  };
  for (const Row& row : rows) {
    FixedText<32> text;
    // The prefix proves digits go after existing text; with it, the longest row needs 21 of the 32
    // bytes.
    text += "=";
    EXPECT_EQ(text.append_number(row.value, row.base).view().substr(1), row.text) << row.value;
  }
}

}  // namespace
}  // namespace runner
