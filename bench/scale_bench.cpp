// The runner at scale: generated registries of 43 to 100,000 trivial cases
// listed, filtered, shuffled and run through the run loop's own entry points,
// the report going to /dev/null. `time_per_case` should stay flat as the
// registry grows, and `peak_bytes_per_case` (the most heap in use at once,
// counted by the allocator below) should stay flat too: the memory a run
// needs is what its report keeps per case.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "runner/report/output.h"
#include "runner/run/selection.h"
#include "runner/run/shuffle.h"
#include "runner/run_loop.h"

// ---------------------------------------------------------------------------
// Heap accounting: every allocation carries its size in a 16-byte header.

namespace {

std::atomic<std::int64_t> g_live_bytes{0};
std::atomic<std::int64_t> g_peak_bytes{0};
constexpr std::size_t kHeader = 16;

void* counted_allocate(std::size_t size) noexcept {
  void* block = std::malloc(size + kHeader);
  if (block == nullptr)
    return nullptr;
  *static_cast<std::size_t*>(block) = size;
  const std::int64_t live =
      g_live_bytes.fetch_add(static_cast<std::int64_t>(size), std::memory_order_relaxed) +
      static_cast<std::int64_t>(size);
  std::int64_t peak = g_peak_bytes.load(std::memory_order_relaxed);
  while (live > peak &&
         !g_peak_bytes.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
  }
  return static_cast<char*>(block) + kHeader;
}

void* counted_allocate_or_throw(std::size_t size) {
  if (void* memory = counted_allocate(size))
    return memory;
  throw std::bad_alloc();
}

void counted_free(void* memory) noexcept {
  if (memory == nullptr)
    return;
  char* block = static_cast<char*>(memory) - kHeader;
  const std::size_t size = *reinterpret_cast<std::size_t*>(block);
  g_live_bytes.fetch_sub(static_cast<std::int64_t>(size), std::memory_order_relaxed);
  std::free(block);
}

}  // namespace

void* operator new(std::size_t size) {
  return counted_allocate_or_throw(size);
}
void* operator new[](std::size_t size) {
  return counted_allocate_or_throw(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return counted_allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return counted_allocate(size);
}
void operator delete(void* memory) noexcept {
  counted_free(memory);
}
void operator delete[](void* memory) noexcept {
  counted_free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
  counted_free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
  counted_free(memory);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept {
  counted_free(memory);
}
void operator delete[](void* memory, const std::nothrow_t&) noexcept {
  counted_free(memory);
}

namespace {

// ---------------------------------------------------------------------------
// Generated registries

void trivial_body() {}

struct Registry {
  std::vector<std::string> names;  // the descriptors view these
  std::vector<runner::CaseDescriptor> cases;
};

// "scale::case_0000042", ...: unique, in ascending byte order like a real
// registry, longer than the 15 bytes a thread name keeps.
const Registry& registry_of(std::size_t count) {
  static std::map<std::size_t, std::unique_ptr<Registry>> made;
  std::unique_ptr<Registry>& slot = made[count];
  if (!slot) {
    slot = std::make_unique<Registry>();
    slot->names.reserve(count);
    slot->cases.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "scale::case_%07zu", i);
      slot->names.emplace_back(name);
    }
    for (const std::string& name : slot->names) {
      runner::CaseDescriptor descriptor;
      descriptor.name = name;
      descriptor.source_path = "bench/scale_bench.cpp";
      descriptor.body = &trivial_body;
      slot->cases.push_back(descriptor);
    }
  }
  return *slot;
}

runner::RunContext quiet_context() {
  static runner::FdSink* const null_sink = new runner::FdSink(::open("/dev/null", O_WRONLY));
  runner::RunContext context;
  context.out = null_sink;
  return context;
}

// Per-case time and peak heap per case, from the iterations just run.
void report_per_case(benchmark::State& state, std::size_t count, std::int64_t peak_above_start) {
  state.counters["time_per_case"] =
      benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
  state.counters["peak_bytes_per_case"] =
      static_cast<double>(peak_above_start) / static_cast<double>(count);
}

// Runs `step` as the timed body; measures the peak heap above the start.
template <class Step>
void measure(benchmark::State& state, std::size_t count, Step step) {
  const std::int64_t start = g_live_bytes.load();
  g_peak_bytes.store(start);
  for (auto _ : state) {
    step();
  }
  report_per_case(state, count, g_peak_bytes.load() - start);
}

void BM_ScaleList(benchmark::State& state) {
  const Registry& registry = registry_of(static_cast<std::size_t>(state.range(0)));
  runner::RunSettings settings;
  settings.options.list = true;
  const runner::RunContext context = quiet_context();
  measure(state, registry.cases.size(), [&] {
    runner::RunOutcome outcome = runner::list_cases(settings, registry.cases, context);
    benchmark::DoNotOptimize(outcome);
  });
}

void BM_ScaleFilter(benchmark::State& state) {
  const Registry& registry = registry_of(static_cast<std::size_t>(state.range(0)));
  runner::RunSettings settings;
  settings.options.filters = {"7", "case_00"};
  settings.options.skip = {"99"};
  measure(state, registry.cases.size(), [&] {
    std::vector<runner::SelectedCase> selected =
        runner::select_cases(settings, registry.cases).cases;
    benchmark::DoNotOptimize(selected.data());
  });
}

void BM_ScaleShuffle(benchmark::State& state) {
  const Registry& registry = registry_of(static_cast<std::size_t>(state.range(0)));
  std::vector<runner::SelectedCase> selected = runner::select_cases({}, registry.cases).cases;
  std::uint64_t seed = 42;
  measure(state, registry.cases.size(), [&] {
    runner::shuffle_cases(std::span<runner::SelectedCase>(selected), seed++,
                          [](const runner::SelectedCase& item) { return item.descriptor.name; });
    benchmark::DoNotOptimize(selected.data());
  });
}

// The whole run: selection, one named thread per case with its capture,
// the report queue, the pretty report and the tally.
void BM_ScaleRun(benchmark::State& state) {
  const Registry& registry = registry_of(static_cast<std::size_t>(state.range(0)));
  // As a default run without the variables: a thread per processor.
  runner::RunSettings settings;
  settings.threads.count = std::max(1u, std::thread::hardware_concurrency());
  const runner::RunContext context = quiet_context();
  measure(state, registry.cases.size(), [&] {
    runner::RunOutcome outcome = runner::run_cases(settings, registry.cases, context);
    if (outcome.kind != runner::RunOutcome::Kind::Succeeded)
      state.SkipWithError("the run did not succeed");
  });
}

void scale_sizes(benchmark::internal::Benchmark* benchmark) {
  for (std::int64_t count : {43, 1000, 10000, 100000})
    benchmark->Arg(count);
}

BENCHMARK(BM_ScaleList)->Apply(scale_sizes);
BENCHMARK(BM_ScaleFilter)->Apply(scale_sizes);
BENCHMARK(BM_ScaleShuffle)->Apply(scale_sizes);
BENCHMARK(BM_ScaleRun)->Apply(scale_sizes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
