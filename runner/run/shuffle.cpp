// SipHash (from its published description) and the shuffle generator.
#include "runner/run/shuffle.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "runner/run/siphash.h"

namespace runner {
namespace siphash {
namespace {

void sip_round(State& s) noexcept {
  s.v0 += s.v1;
  s.v1 = std::rotl(s.v1, 13);
  s.v1 ^= s.v0;
  s.v0 = std::rotl(s.v0, 32);
  s.v2 += s.v3;
  s.v3 = std::rotl(s.v3, 16);
  s.v3 ^= s.v2;
  s.v0 += s.v3;
  s.v3 = std::rotl(s.v3, 21);
  s.v3 ^= s.v0;
  s.v2 += s.v1;
  s.v1 = std::rotl(s.v1, 17);
  s.v1 ^= s.v2;
  s.v2 = std::rotl(s.v2, 32);
}

// Byte i lands at bit 8 * i, so "ab" gives 0x6261 and an empty view gives 0. Pass at most 8 bytes:
// a ninth would shift by 64, which is undefined.
std::uint64_t load_le(std::string_view bytes) noexcept {
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Going through unsigned char keeps a byte from 0x80 up from sign-extending, where char is
    // signed, and setting all the higher bits.
    word |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
  }
  return word;
}

}  // namespace

State initial_state(std::uint64_t k0, std::uint64_t k1) noexcept {
  return {k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
          k1 ^ 0x7465646279746573ULL};
}

void compress(State& state, std::uint64_t word, int rounds) noexcept {
  state.v3 ^= word;
  for (int i = 0; i < rounds; ++i)
    sip_round(state);
  state.v0 ^= word;
}

std::uint64_t finalize(State state, std::uint64_t tail, std::uint64_t total_length,
                       int compression_rounds, int finalization_rounds) noexcept {
  // The last word carries the tail in its low seven bytes and the length modulo 256 in the top
  // one: for "a" it is 0x0100000000000061. It is compressed even when the tail is empty.
  compress(state, tail | ((total_length & 0xFF) << 56), compression_rounds);
  state.v2 ^= 0xFF;
  for (int i = 0; i < finalization_rounds; ++i)
    sip_round(state);
  return state.v0 ^ state.v1 ^ state.v2 ^ state.v3;
}

std::uint64_t hash(std::string_view bytes, std::uint64_t k0, std::uint64_t k1,
                   int compression_rounds, int finalization_rounds) noexcept {
  State state = initial_state(k0, k1);
  // Twelve bytes give one whole word and a tail of four.
  const std::size_t whole = bytes.size() - bytes.size() % 8;
  for (std::size_t i = 0; i < whole; i += 8) {
    compress(state, load_le(bytes.substr(i, 8)), compression_rounds);
  }
  return finalize(state, load_le(bytes.substr(whole)), bytes.size(), compression_rounds,
                  finalization_rounds);
}

}  // namespace siphash

namespace {
// Changing either round count changes the digests, and with them the order a seed gives.
constexpr int kCompressionRounds = 1;
constexpr int kFinalizationRounds = 3;
}  // namespace

SipHasher13::SipHasher13(std::uint64_t k0, std::uint64_t k1) noexcept {
  const siphash::State state = siphash::initial_state(k0, k1);
  v0_ = state.v0;
  v1_ = state.v1;
  v2_ = state.v2;
  v3_ = state.v3;
}

// Bytes gather in tail_ until there are eight, which are then compressed as one word. Between
// calls tail_length_ is therefore 0 to 7, and the digest does not depend on where the input was
// split.
void SipHasher13::write(std::string_view bytes) noexcept {
  siphash::State state{v0_, v1_, v2_, v3_};
  for (const char c : bytes) {
    tail_ |= static_cast<std::uint64_t>(static_cast<unsigned char>(c)) << (8 * tail_length_);
    if (++tail_length_ == 8) {
      siphash::compress(state, tail_, kCompressionRounds);
      // The next bytes are ORed in, so old bits must go first.
      tail_ = 0;
      tail_length_ = 0;
    }
  }
  length_ += bytes.size();
  v0_ = state.v0;
  v1_ = state.v1;
  v2_ = state.v2;
  v3_ = state.v3;
}

void SipHasher13::write_u64_le(std::uint64_t value) noexcept {
  char bytes[8];
  for (int i = 0; i < 8; ++i)
    bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  write(std::string_view(bytes, 8));
}

void SipHasher13::write_u8(std::uint8_t value) noexcept {
  const char byte = static_cast<char>(value);
  write(std::string_view(&byte, 1));
}

std::uint64_t SipHasher13::finish() const noexcept {
  return siphash::finalize({v0_, v1_, v2_, v3_}, tail_, length_, kCompressionRounds,
                           kFinalizationRounds);
}

// extra_ stays fixed and each draw uses a fresh hasher, so the sequence follows from seed and
// extra alone.
std::uint64_t ShuffleRng::next() noexcept {
  SipHasher13 hasher;
  hasher.write_u64_le(state_);
  hasher.write_u64_le(extra_);
  state_ = hasher.finish();
  return state_;
}

}  // namespace runner
