#include "argparse/value.h"

#include <gtest/gtest.h>

namespace argparse {
namespace {

TEST(ParseU64, Table) {
  struct Row {
    std::string_view word;
    std::optional<std::uint64_t> number;
    value::IntegerProblem problem;
  };
  using P = value::IntegerProblem;
  const Row table[] = {
      {"0", 0, P::None},
      {"42", 42, P::None},
      {"0042", 42, P::None},
      {"18446744073709551615", 18446744073709551615u, P::None},
      {"18446744073709551616", std::nullopt, P::TooLarge},
      {"99999999999999999999999", std::nullopt, P::TooLarge},
      {"99999999999999999999x", std::nullopt, P::InvalidDigit},
      {"", std::nullopt, P::Empty},
      {"+1", std::nullopt, P::InvalidDigit},
      {"-1", std::nullopt, P::InvalidDigit},
      {" 1", std::nullopt, P::InvalidDigit},
      {"1 ", std::nullopt, P::InvalidDigit},
      {"1e3", std::nullopt, P::InvalidDigit},
      {"0x10", std::nullopt, P::InvalidDigit},
  };
  for (const Row& row : table) {
    value::IntegerProblem problem = P::None;
    EXPECT_EQ(value::parse_u64(row.word, problem), row.number) << row.word;
    EXPECT_EQ(problem, row.problem) << row.word;
  }
}

TEST(RecordValue, ConvertsByType) {
  Matches matches;
  EXPECT_FALSE(value::record(Arg::positional("t", "T"), "héllo", matches));
  EXPECT_FALSE(value::record(Arg::positional("p", "P").type(ValueType::Path), "\xff", matches));
  EXPECT_FALSE(value::record(Arg::positional("a", "A").type(ValueType::U64), "7", matches));
  EXPECT_FALSE(
      value::record(Arg::positional("b", "B").type(ValueType::U32), "4294967295", matches));
  EXPECT_FALSE(value::record(Arg::flag("f", "f"), "true", matches));
  EXPECT_EQ(matches.take_text("t"), "héllo");
  EXPECT_EQ(matches.take_path("p"), "\xff");
  EXPECT_EQ(matches.take_u64("a"), 7u);
  EXPECT_EQ(matches.take_u32("b"), 4294967295u);
  EXPECT_EQ(matches.take_flag("f"), true);
}

TEST(RecordValue, Refusals) {
  struct Row {
    Arg arg;
    std::string_view word;
    ErrorKind kind;
    std::string_view message;
  };
  const Row table[] = {
      {Arg::positional("t", "T"), "a\xff", ErrorKind::InvalidUtf8,
       "invalid UTF-8 was detected in the value for '[T]'"},
      {Arg::positional("n", "N").type(ValueType::U64).required(), "\xff", ErrorKind::InvalidUtf8,
       "invalid UTF-8 was detected in the value for '<N>'"},
      {Arg::positional("gen", "GEN").type(ValueType::U32).required(), "4294967296",
       ErrorKind::ValueValidation,
       "invalid value '4294967296' for '<GEN>': 4294967296 is not in 0..=4294967295"},
      {Arg::positional("n", "N").type(ValueType::U64).required(), "x", ErrorKind::ValueValidation,
       "invalid value 'x' for '<N>': invalid digit found in string"},
      {Arg::option("n", "num", "NUM").type(ValueType::U64), "18446744073709551616",
       ErrorKind::ValueValidation,
       "invalid value '18446744073709551616' for '--num <NUM>': number too large to fit in "
       "target type"},
      {Arg::option("n", "num", "NUM").type(ValueType::U32), "", ErrorKind::ValueValidation,
       "invalid value '' for '--num <NUM>': cannot parse integer from empty string"},
      {Arg::option("f", "file", "FILE").type(ValueType::Path), "", ErrorKind::InvalidValue,
       "a value is required for '--file <FILE>' but none was supplied"},
  };
  for (const Row& row : table) {
    Matches matches;
    const auto failure = value::record(row.arg, row.word, matches);
    ASSERT_TRUE(failure.has_value()) << row.message;
    EXPECT_EQ(failure->kind, row.kind) << row.message;
    EXPECT_EQ(failure->message, row.message);
    EXPECT_TRUE(matches.values().empty());
  }
}

}  // namespace
}  // namespace argparse
