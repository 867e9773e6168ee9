// What a benchmark body receives: runs the measured code, once when the
// benchmark runs as a plain test, or in timed batches when benchmarking.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

namespace runner {

// What a benchmark measured: nanoseconds per iteration.
struct BenchSummary {
  std::uint64_t median_ns = 0;
  std::uint64_t deviation_ns = 0;
  std::uint64_t mib_per_second = 0;  // 0 when the benchmark reported no byte count
};

class Bencher {
 public:
  explicit Bencher(bool measure) noexcept : measure_(measure) {}

  // Runs `code` (once, or in batches that are timed).
  template <class F>
  void iter(F&& code) {
    if (!measure_) {
      code();
      return;
    }
    using Clock = std::chrono::steady_clock;
    std::uint64_t batch = 1;
    for (;;) {  // grow the batch until it takes about a millisecond
      const auto start = Clock::now();
      for (std::uint64_t i = 0; i < batch; ++i)
        code();
      if (Clock::now() - start >= std::chrono::milliseconds(1) || batch >= (1u << 30))
        break;
      batch *= 2;
    }
    samples_.clear();
    for (int sample = 0; sample < kSamples; ++sample) {
      const auto start = Clock::now();
      for (std::uint64_t i = 0; i < batch; ++i)
        code();
      const auto elapsed =
          std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start);
      samples_.push_back(static_cast<std::uint64_t>(elapsed.count()) / batch);
    }
  }

  // Bytes processed per iteration, for the MB/s figure.
  void set_bytes(std::uint64_t bytes) noexcept { bytes_ = bytes; }

  // Median and spread (max - min) of the samples, in ns per iteration.
  BenchSummary summary() const;

 private:
  static constexpr int kSamples = 50;
  bool measure_;
  std::uint64_t bytes_ = 0;
  std::vector<std::uint64_t> samples_;
};

}  // namespace runner
