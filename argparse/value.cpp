// Typed conversion of argument words.
#include "argparse/value.h"

#include <limits>

#include "argparse/layout.h"
#include "text/decimal.h"
#include "text/utf8.h"

namespace argparse::value {

namespace {

constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();

// The word is left out of the message, which would otherwise carry its malformed bytes.
Failure invalid_utf8(const Arg& arg) {
  std::string message = "invalid UTF-8 was detected in the value for '";
  layout::append_arg_display(message, arg);
  message += "'";
  return Failure{ErrorKind::InvalidUtf8, std::move(message)};
}

// Gives "invalid value 'WORD' for 'ARG': DETAIL", with the word quoted exactly as it was typed.
Failure invalid_value(const Arg& arg, std::string_view word, std::string_view detail) {
  std::string message = "invalid value '";
  message += word;
  message += "' for '";
  layout::append_arg_display(message, arg);
  message += "': ";
  message += detail;
  return Failure{ErrorKind::ValueValidation, std::move(message)};
}

}  // namespace

// Converts one word by the argument's type and either adds exactly one value to the matches or
// returns a failure with the matches untouched. The level is stored with the value unchanged.
std::optional<Failure> record(const Arg& arg, std::string_view word, Matches& matches,
                              std::uint16_t level) {
  switch (arg.value_type) {
    case ValueType::Text:
      if (!text::is_valid_utf8(word)) {
        return invalid_utf8(arg);
      }
      matches.add(Matches::Value{arg.id, ValueType::Text, level, word, 0});
      return std::nullopt;
    // Path bytes are not checked as UTF-8, since file names on POSIX systems need not be valid
    // text. An empty path is refused as a missing value, a check that Text does not have.
    case ValueType::Path:
      if (word.empty()) {
        std::string message = "a value is required for '";
        layout::append_arg_display(message, arg);
        message += "' but none was supplied";
        return Failure{ErrorKind::InvalidValue, std::move(message)};
      }
      matches.add(Matches::Value{arg.id, ValueType::Path, level, word, 0});
      return std::nullopt;
    case ValueType::U64:
    case ValueType::U32: {
      // Checked before the digits because the number errors below quote the word.
      if (!text::is_valid_utf8(word)) {
        return invalid_utf8(arg);
      }
      const bool is_u32 = arg.value_type == ValueType::U32;
      // Digits are checked before the range, so that any integer outside the
      // range of a 32-bit argument, negative ones included, is reported as
      // out of its range; "-0" is 0. A 64-bit argument takes digits only.
      const text::DecimalReading reading = text::read_decimal(
          word, text::DecimalRules{.leading_minus = is_u32, .digits_before_range = true},
          is_u32 ? kU32Max : std::numeric_limits<std::uint64_t>::max());
      // Has to come before the general check, which would describe the problem without the range.
      // For a 32-bit argument, "4294967296" and "-5" both end here; for a 64-bit one, "-5" falls
      // through to the general message because no leading minus is allowed.
      if (is_u32 && (reading.problem == text::DecimalProblem::TooLarge ||
                     reading.problem == text::DecimalProblem::BelowZero)) {
        std::string range(word);
        range += " is not in 0..=4294967295";
        return invalid_value(arg, word, range);
      }
      if (!reading.ok()) {
        return invalid_value(arg, word, text::describe(reading.problem));
      }
      // Only the number is filled in and the text stays empty, so readers must choose the field by
      // the value's type.
      matches.add(Matches::Value{arg.id, arg.value_type, level, {}, reading.value});
      return std::nullopt;
    }
    case ValueType::Flag:
      // Only defaults reach here: a flag word itself carries no value.
      if (word == "true" || word == "false") {
        // A flag is kept as the number 1 or 0. The match is exact, so "True" or "1" as a default
        // is an error.
        matches.add(Matches::Value{arg.id, ValueType::Flag, level, {}, word == "true" ? 1u : 0u});
        return std::nullopt;
      }
      return invalid_value(arg, word, "expected 'true' or 'false'");
  }
  // Each case above returns, so this is reached only by a type outside the listed ones, and
  // nothing is recorded for it.
  return std::nullopt;
}

}  // namespace argparse::value
