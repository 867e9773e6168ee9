#include "runner/run/report_queue.h"

#include <utility>

namespace runner {

void ReportQueue::push(CaseReport report) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    reports_.push_back(std::move(report));
  }
  ready_.notify_one();
}

CaseReport ReportQueue::pop() {
  std::unique_lock<std::mutex> hold(mutex_);
  ready_.wait(hold, [this] { return !reports_.empty(); });
  CaseReport report = std::move(reports_.front());
  reports_.pop_front();
  return report;
}

std::optional<CaseReport> ReportQueue::pop_until(Clock::time_point deadline) {
  std::unique_lock<std::mutex> hold(mutex_);
  if (!ready_.wait_until(hold, deadline, [this] { return !reports_.empty(); })) {
    return std::nullopt;
  }
  std::optional<CaseReport> report(std::move(reports_.front()));
  reports_.pop_front();
  return report;
}

}  // namespace runner
