// A vector the grammar rejects while matching: the value of an integer
// option is not a number, so the error is formatted with the subcommand's
// usage line.
#pragma once

#include <span>
#include <string_view>

namespace bench_inputs {

inline std::span<const std::string_view> rejected_vector() {
  static constexpr std::string_view words[] = {"quorl", "poll", "myid", "--timeout", "abc"};
  return words;
}

}  // namespace bench_inputs
