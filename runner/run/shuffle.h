// Seeded, reproducible case order: SipHash-1-3 (all-zero key) drives a
// generator whose draws pick swap partners, so one seed and one case list
// always give the same order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

namespace runner {

// Streaming SipHash-1-3 with a 128-bit key (k0, k1), 64-bit digest.
class SipHasher13 {
 public:
  explicit SipHasher13(std::uint64_t k0 = 0, std::uint64_t k1 = 0) noexcept;
  void write(std::string_view bytes) noexcept;
  void write_u64_le(std::uint64_t value) noexcept;
  void write_u8(std::uint8_t value) noexcept;
  std::uint64_t finish() const noexcept;

 private:
  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;  // bytes not yet compressed, little-endian
  std::size_t tail_length_ = 0;
  std::uint64_t length_ = 0;  // total bytes written
};

// The generator: each draw replaces the state with the digest of
// (state, extra) as 16 little-endian bytes and returns it.
class ShuffleRng {
 public:
  ShuffleRng(std::uint64_t seed, std::uint64_t extra) noexcept : state_(seed), extra_(extra) {}
  std::uint64_t next() noexcept;

 private:
  std::uint64_t state_;
  std::uint64_t extra_;
};

// The digest of the case list in its current order: count, then per case
// 2u64, the name bytes, 0xFF, 0u64 (integers 8 bytes little-endian).
template <class T, class NameOf>
std::uint64_t shuffle_extra(std::span<const T> cases, NameOf name_of) {
  SipHasher13 hasher;
  hasher.write_u64_le(cases.size());
  for (const T& item : cases) {
    hasher.write_u64_le(2);
    hasher.write(std::string_view(name_of(item)));
    hasher.write_u8(0xFF);
    hasher.write_u64_le(0);
  }
  return hasher.finish();
}

// Shuffles `cases` in place for `seed`; `name_of(item)` gives a case's name.
template <class T, class NameOf>
void shuffle_cases(std::span<T> cases, std::uint64_t seed, NameOf name_of) {
  ShuffleRng rng(seed, shuffle_extra(std::span<const T>(cases), name_of));
  const std::size_t n = cases.size();
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t r = rng.next();
    const std::size_t j = i + static_cast<std::size_t>(r % (n - i));
    using std::swap;
    swap(cases[i], cases[j]);
  }
}

}  // namespace runner
