// Joins text pieces: into one string in a single allocation, or at compile
// time into a fixed buffer for constants made of other constants.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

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

// Text of at most `Capacity` bytes, put together at compile time. Going past
// the capacity is not a constant expression, so such a constant does not
// build.
template <std::size_t Capacity>
class FixedText {
 public:
  constexpr FixedText& operator+=(std::string_view piece) {
    for (const char c : piece)
      bytes_[size_++] = c;
    return *this;
  }
  constexpr std::string_view view() const { return {bytes_.data(), size_}; }

 private:
  std::array<char, Capacity> bytes_{};
  std::size_t size_ = 0;
};

template <std::size_t Capacity>
constexpr FixedText<Capacity> fixed_concat(std::initializer_list<std::string_view> pieces) {
  FixedText<Capacity> text;
  for (std::string_view piece : pieces)
    text += piece;
  return text;
}

}  // namespace runner
