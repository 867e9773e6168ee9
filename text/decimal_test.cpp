/*
 * Checks the decimal reader with a table of texts, rules and limits, then checks the wording for
 * each problem. The table repeats some texts under different rules, so neighbouring rows show
 * which rule changes the answer.
 */
#include "text/decimal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace text {
namespace {

TEST(ReadDecimal, RulesAndProblems) {
  // Each set turns on at most one rule and leaves the others at their false defaults, so a changed
  // result can be traced to that rule.
  constexpr DecimalRules kPlain{};
  constexpr DecimalRules kPlus{.leading_plus = true};
  constexpr DecimalRules kDigitsFirst{.digits_before_range = true};
  constexpr DecimalRules kMinus{.leading_minus = true};
  struct Row {
    std::string_view text;
    DecimalRules rules;
    std::uint64_t max;
    DecimalProblem problem;
    std::uint64_t value;
  };
  constexpr std::uint64_t kU64 = UINT64_MAX;
  // The 64-bit rows sit on both sides of the limit: the text ending in 615 equals UINT64_MAX and
  // is read, the one ending in 616 is one more and is refused. The UINT32_MAX rows do the same for
  // a smaller max.
  const std::vector<Row> rows = {
      {"0", kPlain, kU64, DecimalProblem::None, 0},
      {"007", kPlain, kU64, DecimalProblem::None, 7},
      {"18446744073709551615", kPlain, kU64, DecimalProblem::None, kU64},
      {"18446744073709551616", kPlain, kU64, DecimalProblem::TooLarge, 0},
      {"", kPlus, kU64, DecimalProblem::Empty, 0},
      {"+4", kPlain, kU64, DecimalProblem::InvalidDigit, 0},
      {"+4", kPlus, kU64, DecimalProblem::None, 4},
      {"+", kPlus, kU64, DecimalProblem::InvalidDigit, 0},
      {"++4", kPlus, kU64, DecimalProblem::InvalidDigit, 0},
      {"-1", kPlus, kU64, DecimalProblem::InvalidDigit, 0},
      {" 1", kPlain, kU64, DecimalProblem::InvalidDigit, 0},
      {"4294967295", kPlain, UINT32_MAX, DecimalProblem::None, UINT32_MAX},
      {"4294967296", kPlain, UINT32_MAX, DecimalProblem::TooLarge, 0},
      // The first problem from the left, unless digits are checked first.
      {"99999999999999999999x", kPlain, kU64, DecimalProblem::TooLarge, 0},
      {"99999999999999999999x", kDigitsFirst, kU64, DecimalProblem::InvalidDigit, 0},
      {"99999999999999999999", kDigitsFirst, kU64, DecimalProblem::TooLarge, 0},
      {"x99999999999999999999", kPlain, kU64, DecimalProblem::InvalidDigit, 0},
      // A minus sign before digits makes a negative integer, however long;
      // minus zero is zero.
      {"-1", kPlain, kU64, DecimalProblem::InvalidDigit, 0},
      {"-1", kMinus, kU64, DecimalProblem::BelowZero, 0},
      {"-99999999999999999999999", kMinus, kU64, DecimalProblem::BelowZero, 0},
      {"-0", kMinus, kU64, DecimalProblem::None, 0},
      {"-000", kMinus, kU64, DecimalProblem::None, 0},
      {"-", kMinus, kU64, DecimalProblem::InvalidDigit, 0},
      {"--1", kMinus, kU64, DecimalProblem::InvalidDigit, 0},
      {"-1x", kMinus, kU64, DecimalProblem::InvalidDigit, 0},
      {"-99999999999999999999x", kMinus, kU64, DecimalProblem::InvalidDigit, 0},
      {"-+1", DecimalRules{.leading_plus = true, .leading_minus = true}, kU64,
       DecimalProblem::InvalidDigit, 0},
  };
  for (const Row& row : rows) {
    const DecimalReading reading = read_decimal(row.text, row.rules, row.max);
    // The text goes into the failure message because all rows share this assertion, and its
    // position alone would not tell which row failed.
    EXPECT_EQ(reading.problem, row.problem) << row.text;
    // A refused reading can still hold the digits gathered so far: 4294967296 against UINT32_MAX
    // leaves 429496729 in value. The 0 in refused rows is therefore a filler and is not compared.
    if (row.problem == DecimalProblem::None) {
      EXPECT_EQ(reading.value, row.value) << row.text;
    }
  }
}

TEST(ReadDecimal, ReasonTexts) {
  // Whole strings are compared, so rewording a message in describe means changing it here too.
  EXPECT_EQ(describe(DecimalProblem::Empty), "cannot parse integer from empty string");
  EXPECT_EQ(describe(DecimalProblem::InvalidDigit), "invalid digit found in string");
  EXPECT_EQ(describe(DecimalProblem::TooLarge), "number too large to fit in target type");
  EXPECT_EQ(describe(DecimalProblem::BelowZero), "number too small to fit in target type");
  EXPECT_EQ(describe(DecimalProblem::None), "");
}

}  // namespace
}  // namespace text
