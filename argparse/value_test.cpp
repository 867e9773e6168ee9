/*
 * Checks how value::record turns one word into a typed value: it returns an empty optional on
 * success and a Failure when it refuses the word. Accepted words are read back from Matches by the
 * argument's id, with the take function for its type. Refused ones are compared by error kind and
 * exact message, and must leave Matches without values. The table-driven tests give each row its
 * own Matches, so no row depends on another.
 */
#include "argparse/value.h"

#include <gtest/gtest.h>

namespace argparse {
namespace {

// The rows sit at the edges of each type: 0 and 18446744073709551615 (2^64 - 1) for U64,
// 4294967295 (2^32 - 1) for U32. Leading zeros do not switch the base: 0042 gives 42, not the
// octal 34.
TEST(RecordValue, ReadsDecimalNumbers) {
  struct Row {
    ValueType type;
    std::string_view word;
    // Held in 64 bits for both types, because the largest U64 row would not fit in 32.
    std::uint64_t number;
  };
  const Row table[] = {
      {ValueType::U64, "0", 0},
      {ValueType::U64, "0042", 42},
      {ValueType::U64, "18446744073709551615", 18446744073709551615u},
      {ValueType::U32, "0042", 42},
      {ValueType::U32, "4294967295", 4294967295u},
      // Minus zero is the integer 0, inside the 32-bit range.
      {ValueType::U32, "-0", 0},
      {ValueType::U32, "-00", 0},
  };
  for (const Row& row : table) {
    // Every row records under the same id, n, so a fresh Matches keeps an earlier row's number
    // from being read here.
    Matches matches;
    EXPECT_FALSE(value::record(Arg::positional("n", "N").type(row.type), row.word, matches))
        << row.word;
    if (row.type == ValueType::U32) {
      EXPECT_EQ(matches.take_u32("n"), row.number) << row.word;
    } else {
      EXPECT_EQ(matches.take_u64("n"), row.number) << row.word;
    }
  }
}

// One Matches collects values under five ids before any is read back, so this also checks that the
// entries stay apart. The argument t sets no type and is read as text.
TEST(RecordValue, ConvertsByType) {
  Matches matches;
  EXPECT_FALSE(value::record(Arg::positional("t", "T"), "héllo", matches));
  // The byte 0xff cannot occur in UTF-8, yet a Path takes it unchanged; a text argument refuses
  // it, as the first row of Refusals shows.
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

// The messages also pin how an argument is named: in square brackets by default, in angle brackets
// once required() is set, and by its long name and value name for an option.
TEST(RecordValue, Refusals) {
  struct Row {
    Arg arg;
    std::string_view word;
    ErrorKind kind;
    std::string_view message;
  };
  // A lone 0xff byte for a U64 gives InvalidUtf8, so the encoding is judged before the digits. One
  // past the range reads differently by type: 4294967296 (2^32) is "not in 0..=4294967295" for
  // U32, while 18446744073709551616 (2^64) is "too large to fit in target type" for U64. An empty
  // word is a ValueValidation for U32 but an InvalidValue for a Path.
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
      // Digits only: no sign, blank, exponent or base prefix.
      {Arg::positional("n", "N").type(ValueType::U64), "+1", ErrorKind::ValueValidation,
       "invalid value '+1' for '[N]': invalid digit found in string"},
      {Arg::positional("n", "N").type(ValueType::U64), "-1", ErrorKind::ValueValidation,
       "invalid value '-1' for '[N]': invalid digit found in string"},
      {Arg::positional("n", "N").type(ValueType::U32), " 1", ErrorKind::ValueValidation,
       "invalid value ' 1' for '[N]': invalid digit found in string"},
      {Arg::positional("n", "N").type(ValueType::U64), "1 ", ErrorKind::ValueValidation,
       "invalid value '1 ' for '[N]': invalid digit found in string"},
      {Arg::positional("n", "N").type(ValueType::U64), "1e3", ErrorKind::ValueValidation,
       "invalid value '1e3' for '[N]': invalid digit found in string"},
      {Arg::positional("n", "N").type(ValueType::U64), "0x10", ErrorKind::ValueValidation,
       "invalid value '0x10' for '[N]': invalid digit found in string"},
      // Every digit is checked before the range: a later non-digit decides.
      {Arg::positional("n", "N").type(ValueType::U64), "99999999999999999999x",
       ErrorKind::ValueValidation,
       "invalid value '99999999999999999999x' for '[N]': invalid digit found in string"},
      {Arg::positional("n", "N").type(ValueType::U32), "99999999999999999999x",
       ErrorKind::ValueValidation,
       "invalid value '99999999999999999999x' for '[N]': invalid digit found in string"},
      {Arg::positional("n", "N").type(ValueType::U64), "99999999999999999999999",
       ErrorKind::ValueValidation,
       "invalid value '99999999999999999999999' for '[N]': number too large to fit in target "
       "type"},
      // Any all-digit word above the 32-bit range, also beyond 64 bits, is out of range.
      {Arg::positional("n", "N").type(ValueType::U32), "99999999999999999999999",
       ErrorKind::ValueValidation,
       "invalid value '99999999999999999999999' for '[N]': 99999999999999999999999 is not in "
       "0..=4294967295"},
      // Any negative integer is outside the 32-bit range, however long; a
      // minus sign before anything but digits is still an invalid digit. The
      // 64-bit type takes digits only.
      {Arg::positional("gen", "GEN").type(ValueType::U32).required(), "-1",
       ErrorKind::ValueValidation, "invalid value '-1' for '<GEN>': -1 is not in 0..=4294967295"},
      {Arg::positional("n", "N").type(ValueType::U32), "-4294967296", ErrorKind::ValueValidation,
       "invalid value '-4294967296' for '[N]': -4294967296 is not in 0..=4294967295"},
      {Arg::positional("n", "N").type(ValueType::U32), "-99999999999999999999999",
       ErrorKind::ValueValidation,
       "invalid value '-99999999999999999999999' for '[N]': -99999999999999999999999 is not in "
       "0..=4294967295"},
      {Arg::positional("n", "N").type(ValueType::U32), "-", ErrorKind::ValueValidation,
       "invalid value '-' for '[N]': invalid digit found in string"},
      {Arg::positional("n", "N").type(ValueType::U32), "-x", ErrorKind::ValueValidation,
       "invalid value '-x' for '[N]': invalid digit found in string"},
      {Arg::positional("n", "N").type(ValueType::U32), "-1x", ErrorKind::ValueValidation,
       "invalid value '-1x' for '[N]': invalid digit found in string"},
      {Arg::positional("n", "N").type(ValueType::U32), "--1", ErrorKind::ValueValidation,
       "invalid value '--1' for '[N]': invalid digit found in string"},
      {Arg::positional("n", "N").type(ValueType::U64), "-0", ErrorKind::ValueValidation,
       "invalid value '-0' for '[N]': invalid digit found in string"},
      {Arg::option("f", "file", "FILE").type(ValueType::Path), "", ErrorKind::InvalidValue,
       "a value is required for '--file <FILE>' but none was supplied"},
  };
  for (const Row& row : table) {
    Matches matches;
    const auto failure = value::record(row.arg, row.word, matches);
    // ASSERT rather than EXPECT, since the next lines read through the optional, which is empty if
    // the word was accepted. A failure here ends the whole test, so later rows do not run.
    ASSERT_TRUE(failure.has_value()) << row.message;
    EXPECT_EQ(failure->kind, row.kind) << row.message;
    EXPECT_EQ(failure->message, row.message);
    // A refusal must leave nothing recorded, not even a partial entry.
    EXPECT_TRUE(matches.values().empty());
  }
}

}  // namespace
}  // namespace argparse
