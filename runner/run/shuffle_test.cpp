/*
 * Checks the hash from the bottom up: first the one-shot core against fixed digests, then the
 * streaming hasher against the same kind of digests and against itself with the input split
 * differently, then the generator and the shuffle built on them. The expected orders depend on
 * each layer below, so a fault in the core shows up in the later tests too. The shuffle tests
 * share kNames and reach the templates through name_of and shuffled.
 */
#include "runner/run/shuffle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runner/run/siphash.h"

namespace runner {
namespace {

// Gives the bytes 00, 01 and so on up to n - 1; the tests here ask for at most 64, well before the
// values would wrap.
std::string counting_bytes(std::size_t n) {
  std::string bytes;
  for (std::size_t i = 0; i < n; ++i)
    bytes += static_cast<char>(i);
  return bytes;
}

// The key 00 01 .. 0f as two little-endian words.
constexpr std::uint64_t kK0 = 0x0706050403020100ULL;
constexpr std::uint64_t kK1 = 0x0f0e0d0c0b0a0908ULL;

// SipHash-2-4 reference vectors: key 00..0f, message 00 01 .. (n - 1).
TEST(SipHash, CoreMatchesTheTwoFourReferenceVectors) {
  struct Vector {
    std::size_t length;
    std::uint64_t digest;
  };
  // The lengths sit around the 8-byte word: 0, 1 and 7 leave only a tail, 8 is one whole word with
  // an empty tail, and 15 and 63 end in the longest tail, seven bytes.
  const Vector vectors[] = {
      {0, 0x726fdb47dd0e0e31ULL}, {1, 0x74f839c593dc67fdULL},  {7, 0xab0200f58b01d137ULL},
      {8, 0x93f5f5799a932462ULL}, {15, 0xa129ca6149be45e5ULL}, {63, 0x958a324ceb064572ULL},
  };
  for (const Vector& v : vectors) {
    EXPECT_EQ(siphash::hash(counting_bytes(v.length), kK0, kK1, 2, 4), v.digest)
        << "length " << v.length;
  }
}

// SipHash-1-3 digests computed with an independent implementation.
struct Digest13 {
  std::string input;
  std::uint64_t k0, k1;
  std::uint64_t digest;
};

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid.
const std::vector<Digest13>& digests13() {
  static const std::vector<Digest13> digests = {
      {"", 0, 0, 0xd1fba762150c532cULL},
      {"a", 0, 0, 0x407448d2b89b1813ULL},
      {"abcdefgh", 0, 0, 0x3f7b849c0b8e35eaULL},
      {"hello, world", 0, 0, 0xd792fbf81ec197f9ULL},
      {counting_bytes(64), 0, 0, 0x75e05fd5bbc870c6ULL},
      {counting_bytes(15), kK0, kK1, 0xd320d86d2a519956ULL},
  };
  return digests;
}

TEST(SipHasher13, MatchesIndependentDigests) {
  for (const Digest13& d : digests13()) {
    SipHasher13 hasher(d.k0, d.k1);
    hasher.write(d.input);
    EXPECT_EQ(hasher.finish(), d.digest) << "input length " << d.input.size();
    // The one-shot path with rounds 1 and 3 must agree with the streaming hasher, which keeps its
    // own tail and length.
    EXPECT_EQ(siphash::hash(d.input, d.k0, d.k1, 1, 3), d.digest);
  }
}

TEST(SipHasher13, StreamingInPiecesEqualsOneWrite) {
  const std::string input = counting_bytes(64);
  // Splits at 0 and 64 make one of the two writes empty, which must change nothing.
  for (std::size_t split = 0; split <= input.size(); ++split) {
    SipHasher13 hasher;
    hasher.write(std::string_view(input).substr(0, split));
    hasher.write(std::string_view(input).substr(split));
    EXPECT_EQ(hasher.finish(), 0x75e05fd5bbc870c6ULL) << "split at " << split;
  }
  // Single-byte writes make every word fill up across eight calls.
  SipHasher13 bytewise;
  for (const char c : input)
    bytewise.write_u8(static_cast<std::uint8_t>(c));
  EXPECT_EQ(bytewise.finish(), 0x75e05fd5bbc870c6ULL);
}

TEST(SipHasher13, IntegersAreLittleEndian) {
  SipHasher13 words;
  words.write_u64_le(0x0706050403020100ULL);
  words.write_u64_le(0x0f0e0d0c0b0a0908ULL);
  SipHasher13 bytes;
  bytes.write(counting_bytes(16));
  EXPECT_EQ(words.finish(), bytes.finish());
}

TEST(SipHasher13, FinishDoesNotChangeTheState) {
  SipHasher13 hasher;
  hasher.write("abc");
  const std::uint64_t first = hasher.finish();
  EXPECT_EQ(hasher.finish(), first);
  // With "abc" already written, the input is now "abcdefgh", whose digest is in digests13(). An
  // earlier finish() must not have padded or compressed the pending tail.
  hasher.write("defgh");
  EXPECT_EQ(hasher.finish(), 0x3f7b849c0b8e35eaULL);
}

const std::vector<std::string> kNames = {"alpha",   "beta", "gamma", "delta",
                                         "epsilon", "zeta", "eta"};

// The view points into the caller's string, so it holds only as long as that string is neither
// changed nor destroyed.
std::string_view name_of(const std::string& name) {
  return name;
}

TEST(Shuffle, ExtraDigestsTheCaseList) {
  EXPECT_EQ(shuffle_extra(std::span<const std::string>(kNames), name_of), 0xe0659a9b66385365ULL);
  // An empty list still digests its count, the eight zero bytes of 0.
  EXPECT_EQ(shuffle_extra(std::span<const std::string>(), name_of), 0xbd60acb658c79e45ULL);
  const std::vector<std::string> one = {"x"};
  EXPECT_EQ(shuffle_extra(std::span<const std::string>(one), name_of), 0xb1bc93285fe91754ULL);
}

TEST(Shuffle, GeneratorChainsDigests) {
  // The second argument is the digest of kNames from the test above, so these are the first three
  // draws of shuffled(kNames, 42).
  ShuffleRng rng(42, 0xe0659a9b66385365ULL);
  EXPECT_EQ(rng.next(), 0xd157707cb08b517aULL);
  EXPECT_EQ(rng.next(), 0xc918c269885091cbULL);
  EXPECT_EQ(rng.next(), 0x5ffeb13a4ecd203eULL);
}

// Takes the list by value, so the shuffle in place leaves the caller's names untouched.
std::vector<std::string> shuffled(std::vector<std::string> names, std::uint64_t seed) {
  shuffle_cases(std::span<std::string>(names), seed, name_of);
  return names;
}

TEST(Shuffle, OrdersMatchIndependentComputation) {
  using V = std::vector<std::string>;
  // The first draw for seed 42 is 2 modulo 7, so index 2, gamma, is swapped to the front. The
  // second is 5 modulo 6, so index 1 + 5, eta, comes next; the third is 1 modulo 5, so index 2 + 1
  // gives delta.
  EXPECT_EQ(shuffled(kNames, 42), (V{"gamma", "eta", "delta", "alpha", "zeta", "beta", "epsilon"}));
  EXPECT_EQ(shuffled(kNames, 43), (V{"zeta", "delta", "eta", "epsilon", "gamma", "alpha", "beta"}));
  EXPECT_EQ(shuffled(kNames, 0), (V{"alpha", "epsilon", "zeta", "gamma", "eta", "beta", "delta"}));
  const V six(kNames.begin(), kNames.begin() + 6);
  // Dropping the last name changes extra and the moduli, so the result is not the longer order
  // with eta taken out.
  EXPECT_EQ(shuffled(six, 42), (V{"beta", "gamma", "epsilon", "alpha", "delta", "zeta"}));
}

TEST(Shuffle, SameSeedAndListGiveTheSameOrder) {
  EXPECT_EQ(shuffled(kNames, 12345), shuffled(kNames, 12345));
  EXPECT_NE(shuffled(kNames, 12345), shuffled(kNames, 12346));
}

TEST(Shuffle, DifferentListChangesExtra) {
  std::vector<std::string> other = kNames;
  other.back() = "theta";
  EXPECT_NE(shuffle_extra(std::span<const std::string>(kNames), name_of),
            shuffle_extra(std::span<const std::string>(other), name_of));
  // Order matters too: the list is digested in its current order.
  std::vector<std::string> reversed(kNames.rbegin(), kNames.rend());
  EXPECT_NE(shuffle_extra(std::span<const std::string>(kNames), name_of),
            shuffle_extra(std::span<const std::string>(reversed), name_of));
}

TEST(Shuffle, EmptyAndSingleListsStayAsTheyAre) {
  EXPECT_TRUE(shuffled({}, 7).empty());
  // A single case still costs one draw, but r % 1 is 0, so it is swapped with itself.
  EXPECT_EQ(shuffled({"only"}, 7), std::vector<std::string>{"only"});
}

TEST(Shuffle, KeepsEveryCase) {
  std::vector<std::string> names;
  for (int i = 0; i < 43; ++i)
    names.push_back("case_" + std::to_string(i));
  auto order = shuffled(names, 99);
  // Sorting both lists as strings removes the order and leaves the contents, so a lost or doubled
  // name would show.
  std::sort(order.begin(), order.end());
  auto sorted = names;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(order, sorted);
}

}  // namespace
}  // namespace runner
