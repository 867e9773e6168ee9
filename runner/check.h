// Checks for case bodies. Each failed check throws a CaseFailure whose
// message is fixed text that reports and tools match on:
//   equality:   "assertion `left == right` failed\n  left: L\n right: R"
//   flag set:   "assertion failed: NAME"      flag clear: "assertion failed: !NAME"
//   unwrap:     "called `Result::unwrap()` on an `Err` value: " + error debug text
//               "called `Option::unwrap()` on a `None` value"
// L and R are debug texts: quoted escaped strings, None / Some(x), decimal
// integers, [a, b] lists, or a type's own `debug_text()`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "runner/case.h"
#include "text/debug_text.h"

namespace runner {

// ---------------------------------------------------------------------------
// Debug text of checked values: the rules of text/debug_text.h, so a value
// reads the same in a failed check as in a record dump.

using text::append_debug;
using text::debug_of;

// ---------------------------------------------------------------------------
// Expected values, spelled as the cases state them

inline std::optional<std::string> some(std::string_view text) {
  return std::string(text);
}
inline std::optional<std::uint64_t> some(std::uint64_t number) {
  return number;
}
inline constexpr std::nullopt_t none = std::nullopt;
inline std::vector<std::string> list(std::initializer_list<std::string_view> words) {
  return {words.begin(), words.end()};
}

// ---------------------------------------------------------------------------
// Checks

[[noreturn]] inline void fail(std::string message,
                              SourceLocation where = SourceLocation::current()) {
  throw CaseFailure(std::move(message), where);
}

namespace detail {
template <class L, class R>
bool values_equal(const L& left, const R& right) {
  if constexpr (std::is_integral_v<L> && std::is_integral_v<R> && !std::is_same_v<L, bool> &&
                !std::is_same_v<R, bool>) {
    return std::cmp_equal(left, right);
  } else {
    return left == right;
  }
}
}  // namespace detail

// Equality of a field with the value a case expects.
template <class L, class R>
void check_eq(const L& left, const R& right, SourceLocation where = SourceLocation::current()) {
  if (detail::values_equal(left, right))
    return;
  std::string message = "assertion `left == right` failed\n  left: ";
  append_debug(message, left);
  message += "\n right: ";
  append_debug(message, right);
  throw CaseFailure(std::move(message), where);
}

// A flag that must be true; `name` is the field name shown on failure.
inline void check_set(bool flag, std::string_view name,
                      SourceLocation where = SourceLocation::current()) {
  if (!flag)
    throw CaseFailure("assertion failed: " + std::string(name), where);
}

// A flag that must be false.
inline void check_clear(bool flag, std::string_view name,
                        SourceLocation where = SourceLocation::current()) {
  if (flag)
    throw CaseFailure("assertion failed: !" + std::string(name), where);
}

// A condition with the case's own failure text.
inline void check_that(bool holds, std::string_view message,
                       SourceLocation where = SourceLocation::current()) {
  if (!holds)
    throw CaseFailure(std::string(message), where);
}

// The value of an optional, or a failure.
template <class T>
T unwrap(std::optional<T> value, SourceLocation where = SourceLocation::current()) {
  if (!value)
    throw CaseFailure("called `Option::unwrap()` on a `None` value", where);
  return std::move(*value);
}

// The value of a success-or-error result (anything with ok(), value() and
// error()), or a failure showing the error's debug text.
template <class R>
requires requires(R r) {
  r.ok();
  std::move(r).value();
  r.error();
}
auto unwrap(R result, SourceLocation where = SourceLocation::current()) {
  if (!result.ok()) {
    std::string message = "called `Result::unwrap()` on an `Err` value: ";
    append_debug(message, result.error());
    throw CaseFailure(std::move(message), where);
  }
  return std::move(result).value();
}

}  // namespace runner
