// "Did you mean" support: picks the candidate closest to a mistyped word.
#pragma once

#include <span>
#include <string_view>

namespace argparse {

// Jaro-Winkler similarity of two byte strings, from 0 (nothing alike) to 1
// (equal).
double similarity(std::string_view a, std::string_view b) noexcept;

// Below this score a candidate is too different to be worth proposing.
inline constexpr double kMinSimilarity = 0.8;

// The candidate most similar to `typed` with at least `min_similarity`, or
// empty when there is none. Ties go to the earlier candidate.
std::string_view closest_candidate(std::string_view typed,
                                   std::span<const std::string_view> candidates,
                                   double min_similarity = kMinSimilarity) noexcept;

// Like `closest_candidate`, but the built-in "help" is proposed only when no
// declared name is close and the word is very close to it: "hlep" is a slip,
// "hello" is not a request for help.
std::string_view closest_or_help(std::string_view typed,
                                 std::span<const std::string_view> candidates) noexcept;

}  // namespace argparse
