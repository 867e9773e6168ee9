// The one-line debug text of a value, as diagnostics show it: texts quoted
// and escaped, `None` / `Some(x)` for optional values, `[a, b]` for lists,
// `true` / `false`, decimal integers, and a type's own text for the rest.
// Record dumps and assertion messages both render values through it, so a
// value reads the same wherever it is shown.
#pragma once

#include <concepts>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "text/debug_quote.h"

namespace text {

// A type that renders itself: `append_debug_text(out)` or `debug_text()`.
template <class T>
concept AppendsDebugText = requires(const T& value, std::string& out) {
  value.append_debug_text(out);
};
template <class T>
concept HasDebugText = requires(const T& value) {
  { value.debug_text() } -> std::convertible_to<std::string>;
};
// A file-system path: rendered from its bytes as given (`native()`). Told by
// that member, so that this header needs no file-system header.
template <class T>
concept NativePath = requires(const T& value) {
  { value.native() } -> std::convertible_to<std::string_view>;
};

template <class T>
void append_debug(std::string& out, const T& value);

namespace detail {
template <class T>
inline constexpr bool is_optional = false;
template <class T>
inline constexpr bool is_optional<std::optional<T>> = true;
template <class T>
inline constexpr bool is_vector = false;
template <class T, class A>
inline constexpr bool is_vector<std::vector<T, A>> = true;
}  // namespace detail

template <class T>
void append_debug(std::string& out, const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    out += value ? "true" : "false";
  } else if constexpr (std::is_integral_v<T>) {
    out += std::to_string(value);
  } else if constexpr (NativePath<T>) {
    append_debug_quoted(out, value.native());  // the bytes as given, escaped where not UTF-8
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    append_debug_quoted(out, std::string_view(value));
  } else if constexpr (std::is_same_v<T, std::nullopt_t>) {
    out += "None";
  } else if constexpr (detail::is_optional<T>) {
    if (!value) {
      out += "None";
      return;
    }
    out += "Some(";
    append_debug(out, *value);
    out += ')';
  } else if constexpr (detail::is_vector<T>) {
    out += '[';
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (i != 0)
        out += ", ";
      append_debug(out, value[i]);
    }
    out += ']';
  } else if constexpr (AppendsDebugText<T>) {
    value.append_debug_text(out);
  } else if constexpr (HasDebugText<T>) {
    out += value.debug_text();
  } else {
    out += debug_text(value);  // found by argument-dependent lookup
  }
}

template <class T>
std::string debug_of(const T& value) {
  std::string out;
  append_debug(out, value);
  return out;
}

}  // namespace text
