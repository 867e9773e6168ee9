// What a case's thread sends when its case ends, and the queue that carries
// it to the run loop (many senders, one receiver).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "runner/case.h"
#include "runner/report/formatter.h"
#include "runner/settings.h"

namespace runner {

struct CaseReport {
  std::size_t sequence = 0;  // position in the run order before shuffling
  CaseDescriptor descriptor;
  CaseResult result;
  std::optional<Duration> duration;  // present only when timing is on
  std::string output;                // captured bytes
};

// Shared by the run loop and its case threads, so that abandoned cases can
// still send.
class ReportQueue {
 public:
  using Clock = std::chrono::steady_clock;
  void push(CaseReport report);
  CaseReport pop();
  // Waits until `deadline` at most; empty when nothing arrived by then.
  std::optional<CaseReport> pop_until(Clock::time_point deadline);

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<CaseReport> reports_;
};

}  // namespace runner
