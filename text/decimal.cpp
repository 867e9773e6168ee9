/*
 * Turns text into an unsigned 64-bit value or one named problem, in a left-to-right pass that
 * allocates nothing. The sign is settled first: a permitted minus sends the rest to a separate
 * check that looks only for bad and nonzero digits, while other text goes through the accumulating
 * loop with its range test.
 */
#include "text/decimal.h"

namespace text {

namespace {

bool is_digit(char c) noexcept {
  return c >= '0' && c <= '9';
}

// The digits after a minus sign: an integer below zero unless every digit
// is 0.
DecimalReading read_negative(std::string_view digits) noexcept {
  DecimalReading reading;
  for (const char c : digits) {
    if (!is_digit(c)) {
      reading.problem = DecimalProblem::InvalidDigit;
      return reading;
    }
    // The scan goes on after a nonzero digit because a later bad character outranks BelowZero: in
    // "-1x" the 1 sets BelowZero, then the x replaces it with InvalidDigit.
    if (c != '0')
      reading.problem = DecimalProblem::BelowZero;
  }
  return reading;
}

}  // namespace

DecimalReading read_decimal(std::string_view text, DecimalRules rules, std::uint64_t max) noexcept {
  DecimalReading reading;
  if (text.empty()) {
    reading.problem = DecimalProblem::Empty;
    return reading;
  }
  // A sign with nothing after it stays in the text, so the digit loop refuses it.
  if (rules.leading_plus && text.size() > 1 && text.front() == '+')
    text.remove_prefix(1);
  else if (rules.leading_minus && text.size() > 1 && text.front() == '-')
    return read_negative(text.substr(1));
  bool too_large = false;
  for (const char c : text) {
    if (!is_digit(c)) {
      reading.problem = DecimalProblem::InvalidDigit;
      return reading;
    }
    if (too_large)
      continue;  // only a later invalid digit can still change the answer
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // With max 4294967295 and value 429496729, digit 5 gives a limit of 429496729 and is taken;
    // digit 6 gives 429496728 and is too large.
    if (reading.value > (max - digit) / 10) {
      too_large = true;
      if (!rules.digits_before_range)
        break;
      continue;
    }
    reading.value = reading.value * 10 + digit;
  }
  if (too_large)
    reading.problem = DecimalProblem::TooLarge;
  return reading;
}

std::string_view describe(DecimalProblem problem) noexcept {
  switch (problem) {
    case DecimalProblem::None:
      break;
    case DecimalProblem::Empty:
      return "cannot parse integer from empty string";
    case DecimalProblem::InvalidDigit:
      return "invalid digit found in string";
    case DecimalProblem::TooLarge:
      return "number too large to fit in target type";
    case DecimalProblem::BelowZero:
      return "number too small to fit in target type";
  }
  return {};
}

}  // namespace text
