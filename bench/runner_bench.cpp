// The runner's per-run costs outside the cases: reading a typical command
// line, and each report format writing a whole 43-case run into memory.
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "generated/case_vectors.h"
#include "runner/cli/options.h"
#include "runner/report/console_formatters.h"
#include "runner/report/formatter.h"
#include "runner/report/machine_formatters.h"

namespace {

// Gives each descriptor a body to point at. run_formatter does not call it; it reports a passed
// result directly.
void passing_body() {}

// Descriptors of the 43 grammar cases (names and positions as registered).
const std::vector<runner::CaseDescriptor>& grammar_cases() {
  // Built once, on the first call. run_formatter makes that call before its timed loop, so this
  // work stays out of the figures.
  static const std::vector<runner::CaseDescriptor> cases = [] {
    std::vector<runner::CaseDescriptor> list;
    for (const bench_inputs::CaseVector& vector : bench_inputs::case_vectors()) {
      runner::CaseDescriptor descriptor;
      descriptor.name = vector.name;
      descriptor.source_path = "tests\\cli_parse.cpp";
      descriptor.start_line = descriptor.end_line = vector.line;
      descriptor.start_col = 4;
      // The start column plus the name's length: parse_list has 10 characters, so it runs from 4
      // to 14.
      descriptor.end_col = static_cast<std::uint32_t>(4 + vector.name.size());
      descriptor.body = &passing_body;
      list.push_back(descriptor);
    }
    return list;
  }();
  return cases;
}

void BM_ParseRunnerArgs(benchmark::State& state) {
  // Made outside the loop, so that only the parse is timed. The first element is the program path,
  // as in argv.
  const std::vector<std::string> args = {
      "build/cli_parse", "parse_live", "--skip", "parse_live_stop", "--test-threads", "2", "-q"};
  const runner::Environment env;
  for (auto _ : state) {
    runner::ParseOutcome outcome = runner::parse_runner_args(args, env);
    benchmark::DoNotOptimize(outcome);
  }
}
BENCHMARK(BM_ParseRunnerArgs);

using MakeFormatter = std::function<std::unique_ptr<runner::ReportFormatter>(runner::OutputSink&)>;

// A whole passing run as the run loop drives a formatter: run start, each
// case's start and end, run end.
void run_formatter(benchmark::State& state, const MakeFormatter& make) {
  const std::vector<runner::CaseDescriptor>& cases = grammar_cases();
  runner::StringSink sink;
  for (auto _ : state) {
    // The sink is shared by all iterations; without this, the reports would pile up and the bytes
    // counter would grow with the iteration count.
    sink.clear();
    // A new formatter for each run, so no state in it carries over; making it is part of the timed
    // cost.
    std::unique_ptr<runner::ReportFormatter> formatter = make(sink);
    runner::RunTally tally;
    tally.total = cases.size();
    formatter->run_begin(cases.size(), std::nullopt);
    for (const runner::CaseDescriptor& descriptor : cases) {
      formatter->case_begin(descriptor);
      formatter->case_end(descriptor, runner::CaseResult::passed(), std::nullopt, {});
      ++tally.passed;
      // This bookkeeping is inside the timed loop, so it counts towards the figure of every format
      // alike.
      tally.successes.push_back({descriptor, {}});
    }
    // A fixed duration instead of a measured one, so each iteration hands over the same value.
    tally.exec_time = std::chrono::milliseconds(3);
    formatter->run_end(tally);
    benchmark::DoNotOptimize(sink.text().data());
  }
  // Read after the loop, when the sink holds the last run alone: the size of one report.
  state.counters["bytes"] = static_cast<double>(sink.text().size());
}

// Shared by the pretty and terse benchmarks; the JSON and JUnit ones pass default settings.
runner::FormatterSettings console_settings() {
  runner::FormatterSettings settings;
  settings.multithreaded = true;  // as in the default run
  return settings;
}

void BM_FormatPretty(benchmark::State& state) {
  run_formatter(state, [](runner::OutputSink& out) {
    return runner::make_pretty_formatter(out, console_settings());
  });
}
BENCHMARK(BM_FormatPretty);

void BM_FormatTerse(benchmark::State& state) {
  run_formatter(state, [](runner::OutputSink& out) {
    return runner::make_terse_formatter(out, console_settings());
  });
}
BENCHMARK(BM_FormatTerse);

void BM_FormatJson(benchmark::State& state) {
  run_formatter(state,
                [](runner::OutputSink& out) { return runner::make_json_formatter(out, {}); });
}
BENCHMARK(BM_FormatJson);

void BM_FormatJunit(benchmark::State& state) {
  run_formatter(state,
                [](runner::OutputSink& out) { return runner::make_junit_formatter(out, {}); });
}
BENCHMARK(BM_FormatJunit);

}  // namespace

// The BENCHMARK lines above register during static initialisation, before the main defined here
// runs them.
BENCHMARK_MAIN();
