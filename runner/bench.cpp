/*
 * Supplies the clock that iter() times batches with and reduces the samples it leaves to one
 * summary.
 */
#include "runner/bench.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

namespace runner {

std::uint64_t Bencher::steady_now_ns() noexcept {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

BenchSummary Bencher::summary() const {
  BenchSummary summary;
  if (samples_.empty())
    return summary;
  std::vector<std::uint64_t> sorted = samples_;
  std::sort(sorted.begin(), sorted.end());
  // With 50 samples this is index 25, the upper of the two middle values.
  summary.median_ns = sorted[sorted.size() / 2];
  summary.deviation_ns = sorted.back() - sorted.front();
  // iter() divides in whole nanoseconds, so very fast code can have a median of 0.
  if (bytes_ != 0 && summary.median_ns != 0) {
    summary.mib_per_second = bytes_ * 1000 / summary.median_ns;  // bytes/ns * 1e9 / 1e6
  }
  return summary;
}

}  // namespace runner
