#include "runner/run/report_queue.h"

#include <utility>

namespace runner {

void ReportQueue::send(std::unique_ptr<ReportEnvelope> envelope) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    ReportEnvelope* added = envelope.get();
    (last_ != nullptr ? last_->next : first_) = std::move(envelope);
    last_ = added;
  }
  ready_.notify_one();
}

void ReportQueue::push(CaseReport report) {
  auto envelope = std::make_unique<ReportEnvelope>();
  envelope->report = std::move(report);
  send(std::move(envelope));
}

bool ReportQueue::stop(StopCause cause) {
  {
    // Under the lock, so that a receiver between its check and its wait
    // cannot miss it.
    std::lock_guard<std::mutex> hold(mutex_);
    // Stops take the lock one at a time; a close may come meanwhile, which
    // the exchange sees.
    if (stop_state_.load(std::memory_order_relaxed) != 0)
      return false;
    stop_cause_ = cause;
    unsigned open = 0;
    if (!stop_state_.compare_exchange_strong(open, kStopped, std::memory_order_release,
                                             std::memory_order_relaxed)) {
      return false;
    }
  }
  ready_.notify_one();
  return true;
}

std::optional<StopCause> ReportQueue::close_stops() {
  const unsigned before = stop_state_.fetch_or(kClosed, std::memory_order_acquire);
  if ((before & kStopped) == 0)
    return std::nullopt;
  return stop_cause_;
}

// The first report, its envelope freed; the lock is held and there is one.
CaseReport ReportQueue::take_first() {
  std::unique_ptr<ReportEnvelope> envelope = std::move(first_);
  first_ = std::move(envelope->next);
  if (!first_)
    last_ = nullptr;
  return std::move(envelope->report);
}

CaseReport ReportQueue::pop() {
  std::unique_lock<std::mutex> hold(mutex_);
  ready_.wait(hold, [this] { return first_ != nullptr; });
  return take_first();
}

std::optional<CaseReport> ReportQueue::pop_until(Clock::time_point deadline) {
  std::unique_lock<std::mutex> hold(mutex_);
  ready_.wait_until(hold, deadline, [this] { return first_ != nullptr || stopped(); });
  if (!first_)
    return std::nullopt;
  return take_first();
}

bool ReportQueue::pop_unless_stopped(CaseReport& report) {
  std::unique_lock<std::mutex> hold(mutex_);
  ready_.wait(hold, [this] { return first_ != nullptr || stopped(); });
  if (!first_)
    return false;
  report = take_first();
  return true;
}

std::optional<CaseReport> ReportQueue::try_pop() {
  std::lock_guard<std::mutex> hold(mutex_);
  if (!first_)
    return std::nullopt;
  return take_first();
}

}  // namespace runner
