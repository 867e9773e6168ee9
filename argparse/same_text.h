// Text equality for the hot paths of matching and extraction.
#pragma once

#include <cstring>
#include <string_view>

namespace argparse {

// Equal texts. Spelled out, and always inlined, so that texts of unequal
// length or with unequal first bytes, the common cases when scanning a list
// of names, cost no call.
[[gnu::always_inline]] inline bool same_text(std::string_view a, std::string_view b) noexcept {
  return a.size() == b.size() &&
         (a.empty() || (a[0] == b[0] && std::memcmp(a.data(), b.data(), a.size()) == 0));
}

}  // namespace argparse
