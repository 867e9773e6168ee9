#include "runner/run/scheduler.h"

#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "runner/run/report_queue.h"

namespace runner {

namespace {

using Clock = std::chrono::steady_clock;

class Scheduler {
 public:
  Scheduler(std::span<const SelectedCase> cases, std::size_t sequence_count,
            const Schedule& schedule, ScheduleListener& listener)
      : cases_(cases),
        schedule_(schedule),
        listener_(listener),
        queue_(schedule.queue ? schedule.queue : std::make_shared<ReportQueue>()),
        running_(sequence_count) {}

  ScheduleEnd run() {
    CaseReport report;
    while (next_ < cases_.size() || running_count_ > 0) {
      while (running_count_ < schedule_.thread_limit && next_ < cases_.size()) {
        if (queue_->stopped())
          return stop_running();
        if (std::optional<ScheduleEnd> end = start_next())
          return *end;
      }
      if (std::optional<ScheduleEnd> end = wait_for_report(report))
        return *end;
      if (std::optional<ScheduleEnd> end = finish_case(report))
        return *end;
    }
    return {};
  }

 private:
  // A case that is running, by sequence number.
  struct Running {
    bool running = false;
    bool has_thread = false;
    pthread_t thread{};
    StackPool::Stack stack;
    const CaseDescriptor* descriptor = nullptr;
    Clock::time_point started;
    const CaptureBuffer* capture = nullptr;  // with a thread
    bool stopped = false;                    // reported stopped, still running
  };

  std::optional<ScheduleEnd> start_next() {
    const SelectedCase& item = cases_[next_++];
    const Clock::time_point now = Clock::now();
    if (schedule_.case_timeout)
      deadlines_.emplace_back(now + *schedule_.case_timeout, item.sequence);
    if (auto error = listener_.case_begin(item.descriptor))
      return stop({.kind = ScheduleEnd::Kind::OutputError, .output_error = error});
    Running& entry = running_[item.sequence];
    entry.running = true;
    entry.descriptor = &item.descriptor;
    entry.started = now;
    ++running_count_;
    const CaseStart start = start_case(item.sequence, item.descriptor, schedule_.settings, queue_,
                                       stacks_, schedule_.create_thread);
    if (start.kind == CaseStart::Kind::SpawnError) {
      entry.running = false;
      return stop({.kind = ScheduleEnd::Kind::SpawnError, .spawn_error = start.error});
    }
    entry.has_thread = start.kind == CaseStart::Kind::Thread;
    entry.thread = start.thread;
    entry.stack = start.stack;
    entry.capture = start.capture;
    return std::nullopt;
  }

  // The next report, into `report`, reporting meanwhile each case whose
  // deadline passes; once a stop has come, the schedule's end instead.
  std::optional<ScheduleEnd> wait_for_report(CaseReport& report) {
    while (true) {
      // Entries of cases that already ended need no warning.
      while (!deadlines_.empty() && !running_[deadlines_.front().second].running)
        deadlines_.pop_front();
      if (deadlines_.empty()) {
        if (!queue_->pop_unless_stopped(report))
          return stop_running();
        return std::nullopt;
      }
      if (std::optional<CaseReport> arrived = queue_->pop_until(deadlines_.front().first)) {
        report = std::move(*arrived);
        return std::nullopt;
      }
      if (queue_->stopped())
        return stop_running();
      const Clock::time_point now = Clock::now();
      while (!deadlines_.empty() && deadlines_.front().first <= now) {
        const Running& entry = running_[deadlines_.front().second];
        deadlines_.pop_front();
        if (!entry.running)
          continue;
        if (auto error = listener_.case_timeout(*entry.descriptor))
          return stop({.kind = ScheduleEnd::Kind::OutputError, .output_error = error});
      }
    }
  }

  // The one end of every case: join its thread, judge what the join shows,
  // report it done, then fail fast if asked to.
  std::optional<ScheduleEnd> finish_case(CaseReport& report) {
    Running& entry = running_[report.sequence];
    entry.running = false;
    --running_count_;
    if (entry.has_thread) {
      report.result = judge_after_join(std::move(report.result), join_case_thread(entry.thread));
      entry.has_thread = false;
      stacks_.give_back(std::exchange(entry.stack, {}));
    }
    const bool failure = report.result.is_failure();
    if (auto error = listener_.case_done(std::move(report)))
      return stop({.kind = ScheduleEnd::Kind::OutputError, .output_error = error});
    if (failure && schedule_.fail_fast)
      return stop({.kind = ScheduleEnd::Kind::FailedFast});
    return std::nullopt;
  }

  // Ends the schedule on a stop. A case whose report was sent before is
  // done as usual; every case still running is reported stopped, with
  // what it captured so far, and left to run alone (nothing stops a thread
  // safely); no other case starts.
  ScheduleEnd stop_running() {
    const StopCause cause = *queue_->stop_cause();
    const Clock::time_point now = Clock::now();
    while (std::optional<CaseReport> sent = queue_->try_pop()) {
      if (std::optional<ScheduleEnd> end = finish_case(*sent))
        return *end;
    }
    // Every case still running now has a thread: a case run without one
    // sent its report before it was started.
    for (std::size_t sequence = 0; sequence < running_.size(); ++sequence) {
      Running& entry = running_[sequence];
      if (!entry.running)
        continue;
      std::optional<std::string> output = entry.capture->copy();
      if (!output) {
        // It handed its output over as it ended: its report is on its way.
        while (entry.running) {
          CaseReport sent = queue_->pop();
          if (running_[sent.sequence].stopped)
            continue;  // reported stopped already
          if (std::optional<ScheduleEnd> end = finish_case(sent))
            return *end;
        }
        continue;
      }
      CaseReport report;
      report.sequence = sequence;
      report.descriptor = *entry.descriptor;
      report.output = std::move(*output);
      const auto ran_for = std::chrono::duration_cast<Duration>(now - entry.started);
      if (schedule_.settings.time_options)
        report.duration = ran_for;
      // It stays running: stop() leaves its thread alone.
      entry.stopped = true;
      if (auto error = listener_.case_stopped(std::move(report), cause, ran_for))
        return stop({.kind = ScheduleEnd::Kind::OutputError, .output_error = error});
    }
    return stop({.kind = ScheduleEnd::Kind::Stopped});
  }

  // Ends the schedule early: cases still running are left to finish alone,
  // on stacks that stay theirs.
  ScheduleEnd stop(ScheduleEnd end) {
    for (Running& entry : running_) {
      if (!entry.running)
        continue;
      if (entry.has_thread)
        pthread_detach(entry.thread);
      end.abandoned = true;
    }
    return end;
  }

  std::span<const SelectedCase> cases_;
  const Schedule& schedule_;
  ScheduleListener& listener_;
  // Shared with the case threads, which may outlive an abandoned schedule.
  std::shared_ptr<ReportQueue> queue_;
  StackPool stacks_{schedule_.stack_size};
  std::vector<Running> running_;
  std::size_t running_count_ = 0;
  std::size_t next_ = 0;
  // Every deadline is its start plus the same timeout, so the queue is in
  // deadline order.
  std::deque<std::pair<Clock::time_point, std::size_t>> deadlines_;
};

}  // namespace

ScheduleEnd run_schedule(std::span<const SelectedCase> cases, std::size_t sequence_count,
                         const Schedule& schedule, ScheduleListener& listener) {
  return Scheduler(cases, sequence_count, schedule, listener).run();
}

}  // namespace runner
