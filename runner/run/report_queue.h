// The queue that carries what a case's thread sends when its case ends to
// the run loop (many senders, one receiver), and the stop of a run: a stop
// wakes the receiver as a report does, and its cause stays here, the one
// place the scheduler, the report and the end of the process read it from.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "runner/result.h"
#include "runner/run/stop_cause.h"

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

// Where else a run's reports come from: what its receiving thread reads
// itself while it waits for them (the pipes of the run's worker
// processes), so that they cost no thread in between.
class ReportSource {
 public:
  using Clock = std::chrono::steady_clock;
  virtual ~ReportSource() = default;
  // On the receiving thread: waits for what it reads, until `deadline` at
  // most (none: no end) or until woken, and sends the reports that makes
  // (ReportQueue::push_here).
  virtual void wait(std::optional<Clock::time_point> deadline) = 0;
  // From any thread: ends a wait (a report or a stop was sent).
  virtual void wake() noexcept = 0;
};

// Shared by the run loop and its case threads, so that abandoned cases can
// still send.
class ReportQueue {
 public:
  using Clock = std::chrono::steady_clock;
  // From now on the receiver waits in `source` (null: on the queue alone).
  // Set and cleared by the receiving thread, which alone waits there.
  void attach(ReportSource* source);
  // Sends `report` from the receiving thread itself (a source's): wakes
  // nobody.
  void push_here(CaseReport report);
  // Sends the envelope's report; the queue owns the envelope from then on.
  void send(std::unique_ptr<ReportEnvelope> envelope);
  // Sends `report` in an envelope allocated here.
  void push(CaseReport report);
  // Asks the run to stop, because of `cause`. Only the first stop counts,
  // and none once stops are closed: answers whether this one did.
  bool stop(StopCause cause);
  // Whether a stop counted.
  bool stopped() const noexcept {
    return (stop_state_.load(std::memory_order_acquire) & kStopped) != 0;
  }
  // The cause of the stop that counted, none before it.
  std::optional<StopCause> stop_cause() const noexcept {
    return stopped() ? stop_cause_ : std::nullopt;
  }
  // From now on every stop is refused. Answers the cause of the one that
  // counted, if any: what stopped the run, or came after its last case.
  std::optional<StopCause> close_stops();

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
  // Wakes a receiver that waits in its source, the lock held (the source
  // is not cleared meanwhile).
  void wake_source();
  // Waits, `hold` held, until `ready()` or `deadline` (none: no end);
  // answers ready().
  template <class Ready>
  bool wait(std::unique_lock<std::mutex>& hold, std::optional<Clock::time_point> deadline,
            Ready ready);

  std::mutex mutex_;
  std::condition_variable ready_;
  ReportSource* source_ = nullptr;
  std::unique_ptr<ReportEnvelope> first_;
  ReportEnvelope* last_ = nullptr;
  // Whether a stop counted and whether stops are closed, as bits: closing
  // takes no lock, so that a run that sent nothing locks nothing.
  static constexpr unsigned kStopped = 1;
  static constexpr unsigned kClosed = 2;
  std::atomic<unsigned> stop_state_{0};
  // Set by the stop that counts, before its bit; read once the bit is set.
  std::optional<StopCause> stop_cause_;
};

}  // namespace runner
