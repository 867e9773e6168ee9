// What a benchmark body receives: runs the measured code, once when the
// benchmark runs as a plain test, or in timed batches when benchmarking.
#pragma once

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
    std::uint64_t batch = 1;
    for (;;) {  // grow the batch until it takes about a millisecond
      const std::uint64_t start = steady_now_ns();
      for (std::uint64_t i = 0; i < batch; ++i)
        code();
      if (steady_now_ns() - start >= kMillisecondNs || batch >= (1u << 30))
        break;
      batch *= 2;
    }
    samples_.clear();
    for (int sample = 0; sample < kSamples; ++sample) {
      const std::uint64_t start = steady_now_ns();
      for (std::uint64_t i = 0; i < batch; ++i)
        code();
      samples_.push_back((steady_now_ns() - start) / batch);
    }
  }

  // Bytes processed per iteration, for the MB/s figure.
  void set_bytes(std::uint64_t bytes) noexcept { bytes_ = bytes; }

  // Median and spread (max - min) of the samples, in ns per iteration.
  BenchSummary summary() const;

 private:
  static constexpr int kSamples = 50;
  static constexpr std::uint64_t kMillisecondNs = 1000000;
  // The steady clock in nanoseconds; out of line, so that a file of cases
  // does not compile <chrono> (a third of what including the runner costs).
  static std::uint64_t steady_now_ns() noexcept;
  bool measure_;
  std::uint64_t bytes_ = 0;
  std::vector<std::uint64_t> samples_;
};

}  // namespace runner
