/*
 * Links envelopes into a singly linked list under one mutex: first_ owns the chain and last_
 * points at its tail, so that adding takes constant time. Senders append, then wake the receiver
 * through its source, if it has one, and through the condition variable. The pops that wait share
 * wait(), which picks the matching way to sleep, then unlink the head. A stop is a bit beside the
 * list, not an entry in it, so reports already queued are still handed out first.
 */
#include "runner/run/report_queue.h"

#include <utility>

namespace runner {

void ReportQueue::attach(ReportSource* source) {
  std::lock_guard<std::mutex> hold(mutex_);
  source_ = source;
}

void ReportQueue::wake_source() {
  if (source_ != nullptr)
    source_->wake();
}

void ReportQueue::send(std::unique_ptr<ReportEnvelope> envelope) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // Taken before the move below, which leaves `envelope` null.
    ReportEnvelope* added = envelope.get();
    (last_ != nullptr ? last_->next : first_) = std::move(envelope);
    last_ = added;
    wake_source();
  }
  ready_.notify_one();
}

void ReportQueue::push(CaseReport report) {
  auto envelope = std::make_unique<ReportEnvelope>();
  envelope->report = std::move(report);
  send(std::move(envelope));
}

void ReportQueue::push_here(CaseReport report) {
  auto envelope = std::make_unique<ReportEnvelope>();
  envelope->report = std::move(report);
  std::lock_guard<std::mutex> hold(mutex_);
  ReportEnvelope* added = envelope.get();
  (last_ != nullptr ? last_->next : first_) = std::move(envelope);
  last_ = added;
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
    // Release publishes the cause written above to whoever acquires the bit. After a close the
    // state is kClosed (2), not 0, so the exchange fails and the cause, though written, is never
    // read.
    if (!stop_state_.compare_exchange_strong(open, kStopped, std::memory_order_release,
                                             std::memory_order_relaxed)) {
      return false;
    }
    wake_source();
  }
  ready_.notify_one();
  return true;
}

std::optional<StopCause> ReportQueue::close_stops() {
  // Sets the bit and reads the old state in one step: a racing stop() either got its bit in before
  // and is answered here, or is refused.
  const unsigned before = stop_state_.fetch_or(kClosed, std::memory_order_acquire);
  if ((before & kStopped) == 0)
    return std::nullopt;
  return stop_cause_;
}

// The first report, its envelope freed; the lock is held and there is one.
CaseReport ReportQueue::take_first() {
  std::unique_ptr<ReportEnvelope> envelope = std::move(first_);
  first_ = std::move(envelope->next);
  // Otherwise last_ would point at the envelope freed on return, and the next send would link to
  // it.
  if (!first_)
    last_ = nullptr;
  return std::move(envelope->report);
}

template <class Ready>
bool ReportQueue::wait(std::unique_lock<std::mutex>& hold,
                       std::optional<Clock::time_point> deadline, Ready ready) {
  if (source_ == nullptr) {
    if (!deadline) {
      ready_.wait(hold, ready);
      return true;
    }
    return ready_.wait_until(hold, *deadline, ready);
  }
  // Readiness is tested before the deadline, so a report already queued is delivered even when the
  // deadline has passed.
  while (!ready()) {
    if (deadline && Clock::now() >= *deadline)
      return false;
    // Only this thread clears it.
    ReportSource* source = source_;
    // The source sends through push_here(), which takes this mutex itself. A wake() that falls
    // between the unlock and the wait has to be remembered by the source, or the wait would sleep
    // through it.
    hold.unlock();
    source->wait(deadline);
    hold.lock();
  }
  return true;
}

CaseReport ReportQueue::pop() {
  std::unique_lock<std::mutex> hold(mutex_);
  wait(hold, std::nullopt, [this] { return first_ != nullptr; });
  return take_first();
}

std::optional<CaseReport> ReportQueue::pop_until(Clock::time_point deadline) {
  std::unique_lock<std::mutex> hold(mutex_);
  wait(hold, deadline, [this] { return first_ != nullptr || stopped(); });
  // Asks the list, not wait()'s answer: after a stop that is true with nothing queued.
  if (!first_)
    return std::nullopt;
  return take_first();
}

bool ReportQueue::pop_unless_stopped(CaseReport& report) {
  std::unique_lock<std::mutex> hold(mutex_);
  wait(hold, std::nullopt, [this] { return first_ != nullptr || stopped(); });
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
