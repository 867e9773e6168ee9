// Checks for case bodies. Each failed check throws a CaseFailure whose
// message is fixed text that reports and tools match on:
//   equality:   "assertion `left == right` failed\n  left: L\n right: R"
//   flag set:   "assertion failed: NAME"      flag clear: "assertion failed: !NAME"
//   unwrap:     "called `Result::unwrap()` on an `Err` value: " + error debug text
//               "called `Option::unwrap()` on a `None` value"
// L and R are debug texts: quoted escaped strings, None / Some(x), decimal
// integers, [a, b] lists, or a type's own `debug_text()`.
//
// A check compares inline and fails through a function of runner/check.cpp,
// so that a file of cases compiles no message building and no throw.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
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

// Views of static text, so that an expected value needs no allocation and no
// destruction.
constexpr std::optional<std::string_view> some(std::string_view text) {
  return text;
}
constexpr std::optional<std::uint64_t> some(std::uint64_t number) {
  return number;
}
inline constexpr std::nullopt_t none = std::nullopt;
template <std::size_t N>
constexpr std::array<std::string_view, N> list(const std::string_view (&words)[N]) {
  std::array<std::string_view, N> listed;
  for (std::size_t i = 0; i < N; ++i)
    listed[i] = words[i];
  return listed;
}

// ---------------------------------------------------------------------------
// Checks

[[noreturn]] void fail(std::string message, SourceLocation where = SourceLocation::current());

namespace detail {

// A checked value as a failure shows it: the value and how to append its
// debug text, so that one function, out of line, writes every message.
class Shown {
 public:
  template <class T>
  explicit Shown(const T& value) noexcept : value_(&value), append_(&append_value<T>) {}

  void append_to(std::string& out) const { append_(out, value_); }

 private:
  template <class T>
  static void append_value(std::string& out, const void* value) {
    text::append_debug(out, *static_cast<const T*>(value));
  }

  const void* value_;
  void (*append_)(std::string& out, const void* value);
};

[[noreturn]] void fail_equality(Shown left, Shown right, SourceLocation where);
// Fails with `prefix` followed by `text`.
[[noreturn]] void fail_with(std::string_view prefix, std::string_view text, SourceLocation where);
[[noreturn]] void fail_unwrap_none(SourceLocation where);
[[noreturn]] void fail_unwrap_error(Shown error, SourceLocation where);

// An integer of any type, as equality compares and shows it.
struct Integer {
  bool negative = false;
  std::uint64_t magnitude = 0;

  template <class T>
  static constexpr Integer of(T value) noexcept {
    if constexpr (std::is_signed_v<T>) {
      if (value < 0)
        return {true, std::uint64_t{0} - static_cast<std::uint64_t>(value)};
    }
    return {false, static_cast<std::uint64_t>(value)};
  }
  // Decimal, with a minus sign when negative.
  void append_debug_text(std::string& out) const;
};

// Equality of the kinds of values cases compare, checked out of line: texts
// by their bytes, integers of any types by value (`std::cmp_equal`),
// optional values both absent or both present and equal, lists element by
// element.
void check_texts_equal(std::string_view left, std::string_view right, SourceLocation where);
void check_integers_equal(Integer left, Integer right, SourceLocation where);
void check_optional_texts_equal(const std::optional<std::string>& left,
                                std::optional<std::string_view> right, SourceLocation where);
void check_optional_numbers_equal(const std::optional<std::uint64_t>& left,
                                  const std::optional<std::uint64_t>& right, SourceLocation where);
void check_lists_equal(const std::vector<std::string>& left,
                       std::span<const std::string_view> right, SourceLocation where);

template <class T>
inline constexpr bool is_text = std::is_convertible_v<const T&, std::string_view>;
template <class T>
inline constexpr bool is_integer = std::is_integral_v<T> && !std::is_same_v<T, bool>;
template <class T, class... Values>
inline constexpr bool is_optional_of =
    (std::is_same_v<T, std::optional<Values>> || ...) || std::is_same_v<T, std::nullopt_t>;
template <class T>
inline constexpr bool is_list_of_views = false;
template <std::size_t N>
inline constexpr bool is_list_of_views<std::array<std::string_view, N>> = true;

}  // namespace detail

// Equality of a field with the value a case expects.
template <class L, class R>
void check_eq(const L& left, const R& right, SourceLocation where = SourceLocation::current()) {
  using std::is_same_v;
  using Texts = std::vector<std::string>;
  if constexpr (detail::is_text<L> && detail::is_text<R>) {
    detail::check_texts_equal(left, right, where);
  } else if constexpr (detail::is_integer<L> && detail::is_integer<R>) {
    detail::check_integers_equal(detail::Integer::of(left), detail::Integer::of(right), where);
  } else if constexpr (detail::is_optional_of<L, std::string> &&
                       detail::is_optional_of<R, std::string, std::string_view>) {
    detail::check_optional_texts_equal(left, right, where);
  } else if constexpr (detail::is_optional_of<L, std::uint64_t> &&
                       detail::is_optional_of<R, std::uint64_t>) {
    detail::check_optional_numbers_equal(left, right, where);
  } else if constexpr (is_same_v<L, Texts> && detail::is_list_of_views<R>) {
    detail::check_lists_equal(left, right, where);
  } else if (!(left == right)) [[unlikely]] {
    detail::fail_equality(detail::Shown(left), detail::Shown(right), where);
  }
}

// A flag that must be true; `name` is the field name shown on failure.
inline void check_set(bool flag, std::string_view name,
                      SourceLocation where = SourceLocation::current()) {
  if (!flag) [[unlikely]]
    detail::fail_with("assertion failed: ", name, where);
}

// A flag that must be false.
inline void check_clear(bool flag, std::string_view name,
                        SourceLocation where = SourceLocation::current()) {
  if (flag) [[unlikely]]
    detail::fail_with("assertion failed: !", name, where);
}

// A condition with the case's own failure text.
inline void check_that(bool holds, std::string_view message,
                       SourceLocation where = SourceLocation::current()) {
  if (!holds) [[unlikely]]
    detail::fail_with({}, message, where);
}

// The value of an optional, or a failure.
template <class T>
T unwrap(std::optional<T> value, SourceLocation where = SourceLocation::current()) {
  if (!value) [[unlikely]]
    detail::fail_unwrap_none(where);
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
  if (!result.ok()) [[unlikely]]
    detail::fail_unwrap_error(detail::Shown(result.error()), where);
  return std::move(result).value();
}

}  // namespace runner
