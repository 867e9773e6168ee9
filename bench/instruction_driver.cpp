// Runs one grammar operation N times, for instruction counting under
// callgrind:
//   instruction_driver parse INDEX N   Cli::parse_argv on case vector INDEX (0..42)
//   instruction_driver rejected 0 N    Cli::parse_argv on the rejected vector
//   instruction_driver build 0 N       Cli::build_command alone
//   instruction_driver names 0 0       prints the case names, one a line, in index order
// The difference between N=1000 and N=0 divided by 1000 is the cost of one
// call, with process start-up and the driver itself subtracted.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>

#include "bench/rejected_vector.h"
#include "generated/case_vectors.h"
#include "grammar/cli.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s parse|rejected|build|names INDEX N\n", argv[0]);
    return 2;
  }
  const std::string_view mode = argv[1];
  const std::size_t index = std::strtoul(argv[2], nullptr, 10);
  const long rounds = std::strtol(argv[3], nullptr, 10);
  const auto& vectors = bench_inputs::case_vectors();
  if (mode == "names") {
    for (const bench_inputs::CaseVector& vector : vectors)
      std::printf("%.*s\n", static_cast<int>(vector.name.size()), vector.name.data());
    return 0;
  }
  std::span<const std::string_view> words = bench_inputs::rejected_vector();
  if (mode == "parse") {
    if (index >= vectors.size())
      return 2;
    words = vectors[index].argv;
  } else if (mode != "rejected" && mode != "build") {
    return 2;
  }
  const bool build = mode == "build";
  std::size_t sink = 0;
  for (long i = 0; i < rounds; ++i) {
    if (build) {
      sink += quorl::Cli::build_command().command_count();
    } else {
      sink += quorl::Cli::parse_argv(words).ok() ? 1 : 2;
    }
  }
  return sink == 1 ? 1 : 0;  // keeps the loop observable
}
