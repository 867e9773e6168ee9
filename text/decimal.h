// Unsigned decimal numbers as people type them on a command line or in an
// environment variable. One reader serves every such value, so that they all
// accept the same texts and explain a refusal in the same words.
#pragma once

#include <cstdint>
#include <limits>
#include <string_view>

namespace text {

// Why a text is not a number in range.
enum class DecimalProblem : std::uint8_t {
  None,
  Empty,         // "cannot parse integer from empty string"
  InvalidDigit,  // "invalid digit found in string"
  TooLarge,      // "number too large to fit in target type"
  BelowZero,     // a negative integer; its reader names the range it missed
};

// What a reader accepts besides digits, and which problem it names first.
struct DecimalRules {
  // "+7" reads as 7 ("+" alone is an invalid digit).
  bool leading_plus = false;
  // "-7", and "-" before any run of digits, reads as a negative integer
  // (BelowZero) instead of an invalid digit; "-0" is the integer 0. The
  // magnitude does not matter, so this comes after every character is
  // checked, whatever `digits_before_range` says.
  bool leading_minus = false;
  // Every character is checked before the range, so "99999999999999999999x"
  // is an invalid digit; otherwise the first problem from the left is named
  // (too large, there).
  bool digits_before_range = false;
};

struct DecimalReading {
  std::uint64_t value = 0;  // meaningful when `problem` is None
  DecimalProblem problem = DecimalProblem::None;

  bool ok() const noexcept { return problem == DecimalProblem::None; }
};

// Reads `text` as an unsigned decimal number no greater than `max`.
DecimalReading read_decimal(std::string_view text, DecimalRules rules = {},
                            std::uint64_t max = std::numeric_limits<std::uint64_t>::max()) noexcept;

// The reason text of a problem (empty for None).
std::string_view describe(DecimalProblem problem) noexcept;

}  // namespace text
