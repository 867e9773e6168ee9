// The grammar's cost per call: Cli::parse_argv (its fresh tree included) on
// each case vector and on a rejected one, and Cli::build_command alone.
#include <benchmark/benchmark.h>

#include <span>
#include <string>
#include <string_view>

#include "bench/rejected_vector.h"
#include "generated/case_vectors.h"
#include "grammar/cli.h"

namespace {

void parse_words(benchmark::State& state, std::span<const std::string_view> words) {
  for (auto _ : state) {
    auto parsed = quorl::Cli::parse_argv(words);
    benchmark::DoNotOptimize(parsed);
  }
}

void BM_BuildCommand(benchmark::State& state) {
  for (auto _ : state) {
    argparse::CommandTree tree = quorl::Cli::build_command();
    benchmark::DoNotOptimize(tree);
  }
}
BENCHMARK(BM_BuildCommand);

void BM_ParseRejected(benchmark::State& state) {
  parse_words(state, bench_inputs::rejected_vector());
}
BENCHMARK(BM_ParseRejected);

// One benchmark per case vector, named after its case.
const bool registered = [] {
  for (const bench_inputs::CaseVector& vector : bench_inputs::case_vectors()) {
    const std::string name = "BM_ParseArgv/" + std::string(vector.name);
    benchmark::RegisterBenchmark(
        name.c_str(), [&vector](benchmark::State& state) { parse_words(state, vector.argv); });
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
