// The queue that carries what a case's thread sends when its case ends to
// the run loop (many senders, one receiver), and the stop of a run: a stop
// wakes the receiver as a report does.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "runner/result.h"

namespace runner {

// A report with the room the queue links it by. It is allocated by the
// thread that starts the case and freed by the one that takes the report,
// so that a case's thread allocates and frees nothing to send it (its first
// allocation would set up the thread's malloc cache, and its end tear it
// down). Whoever starts a case may derive from it to carry more.
struct ReportEnvelope {
  virtual ~ReportEnvelope() = default;
  CaseReport report;
  std::unique_ptr<ReportEnvelope> next;
};

// Shared by the run loop and its case threads, so that abandoned cases can
// still send.
class ReportQueue {
 public:
  using Clock = std::chrono::steady_clock;
  // Sends the envelope's report; the queue owns the envelope from then on.
  void send(std::unique_ptr<ReportEnvelope> envelope);
  // Sends `report` in an envelope allocated here.
  void push(CaseReport report);
  // Asks the run to stop, because of `signal`. Only the first stop counts.
  void stop(int signal);
  // The signal of the first stop, 0 before it.
  int stop_signal() const noexcept { return stop_signal_.load(std::memory_order_acquire); }

  // The next report, waiting for it, stopped or not.
  CaseReport pop();
  // The next report, waiting for it until `deadline` at most: empty when
  // nothing arrived by then, or once a stop has been asked for. Reports
  // sent before come first.
  std::optional<CaseReport> pop_until(Clock::time_point deadline);
  // As pop_until, without a deadline, into `report`: false, `report`
  // untouched, only once stopped.
  bool pop_unless_stopped(CaseReport& report);
  // A report already sent, if any, without waiting.
  std::optional<CaseReport> try_pop();

 private:
  CaseReport take_first();

  std::mutex mutex_;
  std::condition_variable ready_;
  std::unique_ptr<ReportEnvelope> first_;
  ReportEnvelope* last_ = nullptr;
  std::atomic<int> stop_signal_{0};
};

}  // namespace runner
