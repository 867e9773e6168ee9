// The SipHash core, with the number of compression and finalization rounds
// as parameters. SipHasher13 (runner/shuffle.h) is built on it; the other
// round counts serve to check the core against published vectors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace runner::siphash {

struct State {
  std::uint64_t v0, v1, v2, v3;
};

// The initial state for the 128-bit key (k0, k1).
State initial_state(std::uint64_t k0, std::uint64_t k1) noexcept;

// Absorbs one 8-byte little-endian message word.
void compress(State& state, std::uint64_t word, int rounds) noexcept;

// The digest, given the state after every whole word, the remaining
// `tail` bytes (little-endian, fewer than 8) and the total length in bytes.
std::uint64_t finalize(State state, std::uint64_t tail, std::uint64_t total_length,
                       int compression_rounds, int finalization_rounds) noexcept;

// One-shot digest of `bytes`.
std::uint64_t hash(std::string_view bytes, std::uint64_t k0, std::uint64_t k1,
                   int compression_rounds, int finalization_rounds) noexcept;

}  // namespace runner::siphash
