// Joins text pieces: into one string in a single allocation, or at compile
// time into a fixed buffer for constants made of other constants.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

namespace runner {

// Used instead of chains of `"literal" + std::string`, which g++ 12 at -O3
// flags with a false -Wrestrict warning.
inline std::string concat(std::initializer_list<std::string_view> pieces) {
  std::size_t size = 0;
  for (std::string_view piece : pieces)
    size += piece.size();
  std::string text;
  text.reserve(size);
  for (std::string_view piece : pieces)
    text.append(piece);
  return text;
}

// Text of at most `Capacity` bytes in room of its own: put together at
// compile time for constants made of other constants, or at run time where
// nothing may allocate (a signal handler). Going past the capacity is not a
// constant expression, so such a constant does not build; at run time what
// does not fit is dropped, and cut() says so.
template <std::size_t Capacity>
class FixedText {
 public:
  constexpr FixedText& operator+=(std::string_view piece) {
    for (const char c : piece) {
      if (size_ == Capacity && !std::is_constant_evaluated()) {
        cut_ = true;
        break;
      }
      bytes_[size_++] = c;
    }
    return *this;
  }
  // Appends `value` in `base` (2 to 16), in lower-case digits.
  constexpr FixedText& append_number(unsigned long long value, unsigned base = 10) {
    char digits[64];
    std::size_t count = 0;
    do {
      digits[count++] = "0123456789abcdef"[value % base];
      value /= base;
    } while (value != 0);
    while (count > 0)
      *this += std::string_view(&digits[--count], 1);
    return *this;
  }
  constexpr std::string_view view() const { return {bytes_.data(), size_}; }
  constexpr void clear() {
    size_ = 0;
    cut_ = false;
  }
  // Whether some text did not fit.
  constexpr bool cut() const { return cut_; }

 private:
  std::array<char, Capacity> bytes_{};
  std::size_t size_ = 0;
  bool cut_ = false;
};

template <std::size_t Capacity>
constexpr FixedText<Capacity> fixed_concat(std::initializer_list<std::string_view> pieces) {
  FixedText<Capacity> text;
  for (std::string_view piece : pieces)
    text += piece;
  return text;
}

}  // namespace runner
