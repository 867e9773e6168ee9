// Similarity scoring for suggestions.
#include "argparse/suggest.h"

#include <algorithm>
#include <array>

namespace argparse {

namespace {

// Names are short; longer words are only ever equal or unlike, which keeps
// the scratch space on the stack.
constexpr std::size_t kMaxCompared = 64;

// "help" must be this similar to be proposed.
constexpr double kMinHelpSimilarity = 0.9;

}  // namespace

// Worked example, "martha" and "marhta": the window is 6 / 2 - 1 = 2 and all 6 bytes match, two of
// them out of order, so t is 1. Jaro is (1 + 1 + 5/6) / 3 = 0.944, and the common prefix of 3
// lifts it to 0.961.
double similarity(std::string_view a, std::string_view b) noexcept {
  // Comes before the other checks so that two empty words, or two equal words over the length
  // limit, still score 1.
  if (a == b) {
    return 1.0;
  }
  if (a.size() > kMaxCompared || b.size() > kMaxCompared) {
    return 0.0;
  }
  if (a.empty() || b.empty()) {
    return 0.0;
  }
  // Raised to at least 1 before the subtraction, which is unsigned: for two one-byte words 1 / 2
  // is 0 and would wrap around.
  const std::size_t window = std::max<std::size_t>(std::max(a.size(), b.size()) / 2, 1) - 1;
  std::array<bool, kMaxCompared> a_matched{};
  std::array<bool, kMaxCompared> b_matched{};
  std::size_t matches = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const std::size_t from = i > window ? i - window : 0;
    const std::size_t to = std::min(i + window + 1, b.size());
    for (std::size_t j = from; j < to; ++j) {
      // Each byte of b is used up by its first partner, so "aa" against "a" counts one match.
      if (!b_matched[j] && a[i] == b[j]) {
        a_matched[i] = true;
        b_matched[j] = true;
        ++matches;
        break;
      }
    }
  }
  // Without a match, the third term of the score would divide by zero.
  if (matches == 0) {
    return 0.0;
  }
  std::size_t half_transpositions = 0;
  std::size_t j = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!a_matched[i]) {
      continue;
    }
    // Needs no bounds check: both tables hold the same number of marks, so a marked byte of b
    // remains for every marked byte of a.
    while (!b_matched[j]) {
      ++j;
    }
    if (a[i] != b[j]) {
      ++half_transpositions;
    }
    ++j;
  }
  const double m = static_cast<double>(matches);
  const double t = static_cast<double>(half_transpositions) / 2.0;
  const double jaro =
      (m / static_cast<double>(a.size()) + m / static_cast<double>(b.size()) + (m - t) / m) / 3.0;
  std::size_t prefix = 0;
  while (prefix < 4 && prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) {
    ++prefix;
  }
  return jaro + static_cast<double>(prefix) * 0.1 * (1.0 - jaro);
}

std::string_view closest_candidate(std::string_view typed,
                                   std::span<const std::string_view> candidates,
                                   double min_similarity) noexcept {
  std::string_view best;
  double best_score = 0.0;
  for (std::string_view candidate : candidates) {
    // An empty candidate would equal an empty typed word, and an empty result already means that
    // nothing was found.
    if (candidate.empty()) {
      continue;
    }
    const double score = similarity(typed, candidate);
    // The strict comparison keeps the earlier candidate on a tie.
    if (score >= min_similarity && score > best_score) {
      best = candidate;
      best_score = score;
    }
  }
  return best;
}

std::string_view closest_or_help(std::string_view typed,
                                 std::span<const std::string_view> candidates) noexcept {
  const std::string_view best = closest_candidate(typed, candidates);
  if (!best.empty()) {
    return best;
  }
  constexpr std::string_view kHelp = "help";
  // The default limit of 0.8 would be too loose here: "hello" scores about 0.85 against "help",
  // while "hlep" scores 0.925.
  return similarity(typed, kHelp) >= kMinHelpSimilarity ? kHelp : std::string_view();
}

}  // namespace argparse
