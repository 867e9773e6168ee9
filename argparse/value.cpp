// Typed conversion of argument words.
#include "argparse/value.h"

#include <limits>

#include "argparse/layout.h"
#include "text/utf8.h"

namespace argparse::value {

namespace {

constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();

Failure invalid_utf8(const Arg& arg) {
  std::string message = "invalid UTF-8 was detected in the value for '";
  layout::append_arg_display(message, arg);
  message += "'";
  return Failure{ErrorKind::InvalidUtf8, std::move(message)};
}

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

std::optional<std::uint64_t> parse_u64(std::string_view word, IntegerProblem& problem) noexcept {
  problem = IntegerProblem::None;
  if (word.empty()) {
    problem = IntegerProblem::Empty;
    return std::nullopt;
  }
  std::uint64_t number = 0;
  for (const char c : word) {
    if (c < '0' || c > '9') {
      problem = IntegerProblem::InvalidDigit;
      return std::nullopt;
    }
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (number > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
      problem = IntegerProblem::TooLarge;  // keep scanning: a later non-digit is the better message
    } else {
      number = number * 10 + digit;
    }
  }
  if (problem != IntegerProblem::None) {
    return std::nullopt;
  }
  return number;
}

std::string_view describe(IntegerProblem problem) noexcept {
  switch (problem) {
    case IntegerProblem::None:
      break;
    case IntegerProblem::Empty:
      return "cannot parse integer from empty string";
    case IntegerProblem::InvalidDigit:
      return "invalid digit found in string";
    case IntegerProblem::TooLarge:
      return "number too large to fit in target type";
  }
  return "";
}

std::optional<Failure> record(const Arg& arg, std::string_view word, Matches& matches) {
  switch (arg.value_type) {
    case ValueType::Text:
      if (!text::is_valid_utf8(word)) {
        return invalid_utf8(arg);
      }
      matches.add_text(arg.id, word);
      return std::nullopt;
    case ValueType::Path:
      if (word.empty()) {
        std::string message = "a value is required for '";
        layout::append_arg_display(message, arg);
        message += "' but none was supplied";
        return Failure{ErrorKind::InvalidValue, std::move(message)};
      }
      matches.add_path(arg.id, word);
      return std::nullopt;
    case ValueType::U64:
    case ValueType::U32: {
      if (!text::is_valid_utf8(word)) {
        return invalid_utf8(arg);
      }
      IntegerProblem problem = IntegerProblem::None;
      const std::optional<std::uint64_t> number = parse_u64(word, problem);
      // Any all-digit word above the 32-bit range is reported as out of range.
      const bool out_of_u32 = (number && *number > kU32Max) || problem == IntegerProblem::TooLarge;
      if (arg.value_type == ValueType::U32 && out_of_u32) {
        std::string range(word);
        range += " is not in 0..=4294967295";
        return invalid_value(arg, word, range);
      }
      if (!number) {
        return invalid_value(arg, word, describe(problem));
      }
      if (arg.value_type == ValueType::U32) {
        matches.add_u32(arg.id, static_cast<std::uint32_t>(*number));
      } else {
        matches.add_u64(arg.id, *number);
      }
      return std::nullopt;
    }
    case ValueType::Flag:
      // Only defaults reach here: a flag word itself carries no value.
      if (word == "true" || word == "false") {
        matches.add_flag(arg.id, word == "true");
        return std::nullopt;
      }
      return invalid_value(arg, word, "expected 'true' or 'false'");
  }
  return std::nullopt;
}

}  // namespace argparse::value
