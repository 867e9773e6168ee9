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

// Cases in the order of their deadlines: every deadline is a start plus
// the same span, so the order is the starts'.
using Deadlines = std::deque<std::pair<Clock::time_point, std::size_t>>;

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
  // Where a running case runs.
  enum class Where : std::uint8_t { Here, Thread, Worker };

  // A case that is running, by sequence number.
  struct Running {
    bool running = false;
    Where where = Where::Here;
    pthread_t thread{};
    StackPool::Stack stack;
    const CaseDescriptor* descriptor = nullptr;
    Clock::time_point started;
    const CaptureBuffer* capture = nullptr;  // on a thread
    bool stopped = false;                    // reported stopped, still running
  };

  std::optional<ScheduleEnd> start_next() {
    const SelectedCase& item = cases_[next_++];
    const Clock::time_point now = Clock::now();
    if (schedule_.long_running_warning)
      warnings_.emplace_back(now + *schedule_.long_running_warning, item.sequence);
    if (schedule_.time_limit)
      limits_.emplace_back(now + *schedule_.time_limit, item.sequence);
    if (auto error = listener_.case_begin(item.descriptor))
      return stop({.kind = ScheduleEnd::Kind::OutputError, .output_error = error});
    Running& entry = running_[item.sequence];
    entry.running = true;
    entry.descriptor = &item.descriptor;
    entry.started = now;
    ++running_count_;
    if (schedule_.workers != nullptr && case_runs(item.descriptor, schedule_.settings)) {
      const WorkerPool::Started started = schedule_.workers->start_case(
          item.sequence, item.index, item.descriptor, schedule_.settings.bench_mode);
      switch (started.kind) {
        case WorkerPool::Started::Kind::Worker:
          entry.where = Where::Worker;
          return std::nullopt;
        case WorkerPool::Started::Kind::SpawnError:
          entry.running = false;
          return stop({.kind = ScheduleEnd::Kind::WorkerSpawnError, .spawn_error = started.error});
        case WorkerPool::Started::Kind::InProcess:
          break;
      }
    }
    const CaseStart start = start_case(item.sequence, item.descriptor, schedule_.settings, queue_,
                                       stacks_, schedule_.create_thread);
    if (start.kind == CaseStart::Kind::SpawnError) {
      entry.running = false;
      return stop({.kind = ScheduleEnd::Kind::SpawnError, .spawn_error = start.error});
    }
    entry.where = start.kind == CaseStart::Kind::Thread ? Where::Thread : Where::Here;
    entry.thread = start.thread;
    entry.stack = start.stack;
    entry.capture = start.capture;
    return std::nullopt;
  }

  // The first deadline of `deadlines` whose case still runs, dropping the
  // others; none when there is none.
  std::optional<Clock::time_point> first_deadline(Deadlines& deadlines) {
    while (!deadlines.empty() && !running_[deadlines.front().second].running)
      deadlines.pop_front();
    if (deadlines.empty())
      return std::nullopt;
    return deadlines.front().first;
  }

  // The next report, into `report`, reporting meanwhile each case whose
  // warning is due and ending each one over its time limit; once a stop
  // has come, the schedule's end instead.
  std::optional<ScheduleEnd> wait_for_report(CaseReport& report) {
    while (true) {
      const std::optional<Clock::time_point> warning = first_deadline(warnings_);
      const std::optional<Clock::time_point> limit = first_deadline(limits_);
      if (!warning && !limit) {
        if (!queue_->pop_unless_stopped(report))
          return stop_running();
        return std::nullopt;
      }
      const Clock::time_point wake = warning && limit ? std::min(*warning, *limit)
                                     : warning        ? *warning
                                                      : *limit;
      if (std::optional<CaseReport> arrived = queue_->pop_until(wake)) {
        report = std::move(*arrived);
        return std::nullopt;
      }
      if (queue_->stopped())
        return stop_running();
      const Clock::time_point now = Clock::now();
      while (!warnings_.empty() && warnings_.front().first <= now) {
        const Running& entry = running_[warnings_.front().second];
        warnings_.pop_front();
        if (!entry.running)
          continue;
        if (auto error = listener_.case_running_long(*entry.descriptor))
          return stop({.kind = ScheduleEnd::Kind::OutputError, .output_error = error});
      }
      while (!limits_.empty() && limits_.front().first <= now) {
        const std::size_t sequence = limits_.front().second;
        limits_.pop_front();
        if (std::optional<ScheduleEnd> end = end_over_time_limit(sequence))
          return *end;
      }
    }
  }

  // The case `sequence` is still running at its time limit. In a worker,
  // the worker is killed and the case's report, which names the limit,
  // comes as any other; on a thread, which nothing ends, the run stops.
  std::optional<ScheduleEnd> end_over_time_limit(std::size_t sequence) {
    const Running& entry = running_[sequence];
    // A case run here has ended: its report is on its way.
    if (!entry.running || entry.where == Where::Here)
      return std::nullopt;
    if (entry.where == Where::Worker) {
      schedule_.workers->end_over_time_limit(sequence, *schedule_.time_limit);
      return std::nullopt;
    }
    if (!entry.capture->copy())
      return std::nullopt;  // it has just ended: its report is on its way
    // Only the first stop counts: one that came first keeps its cause.
    if (queue_->stop(StopCause::by_time_limit(entry.descriptor->name, *schedule_.time_limit)))
      over_limit_ = sequence;
    return stop_running();
  }

  // The one end of every case: join its thread, judge what the join shows,
  // report it done, then fail fast if asked to.
  std::optional<ScheduleEnd> finish_case(CaseReport& report) {
    Running& entry = running_[report.sequence];
    entry.running = false;
    --running_count_;
    if (entry.where == Where::Thread) {
      report.result = judge_after_join(std::move(report.result), join_case_thread(entry.thread));
      stacks_.give_back(std::exchange(entry.stack, {}));
    } else if (entry.where == Where::Worker) {
      if (const std::optional<int> error = schedule_.workers->take_spawn_error(report.sequence))
        return stop({.kind = ScheduleEnd::Kind::SpawnError, .spawn_error = *error});
      // A case whose process ended before it did is timed here.
      if (!report.duration && timed())
        report.duration = std::chrono::duration_cast<Duration>(Clock::now() - entry.started);
    }
    entry.where = Where::Here;
    const bool failure = report.result.is_failure();
    if (auto error = listener_.case_done(std::move(report)))
      return stop({.kind = ScheduleEnd::Kind::OutputError, .output_error = error});
    if (failure && schedule_.fail_fast)
      return stop({.kind = ScheduleEnd::Kind::FailedFast});
    return std::nullopt;
  }

  bool timed() const noexcept {
    return schedule_.settings.timed || schedule_.settings.time_options.has_value();
  }

  // What the running case `entry` has captured so far; none once its
  // report is on its way.
  std::optional<std::string> output_so_far(std::size_t sequence, const Running& entry) const {
    if (entry.where == Where::Worker)
      return schedule_.workers->output_so_far(sequence);
    return entry.capture->copy();
  }

  // Ends the schedule on a stop. A case whose report was sent before is
  // done as usual; every case still running is reported stopped, with
  // what it captured so far, and left to run alone on its thread (nothing
  // stops a thread safely) or ended with its worker; no other case starts.
  // The case over its time limit, when the limit stopped the run, is
  // reported as its limit says.
  ScheduleEnd stop_running() {
    const StopCause cause = *queue_->stop_cause();
    const Clock::time_point now = Clock::now();
    while (std::optional<CaseReport> sent = queue_->try_pop()) {
      if (std::optional<ScheduleEnd> end = finish_case(*sent))
        return *end;
    }
    // Every case still running now has a thread or a worker: a case run
    // here sent its report before it was started.
    for (std::size_t sequence = 0; sequence < running_.size(); ++sequence) {
      Running& entry = running_[sequence];
      if (!entry.running)
        continue;
      std::optional<std::string> output = output_so_far(sequence, entry);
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
      std::error_code error;
      if (!cause.signal() && over_limit_ == sequence) {
        report.duration = ran_for;
        report.fail_with_note(time_limit_note(*schedule_.time_limit));
        error = listener_.case_done(std::move(report));
      } else {
        error = listener_.case_stopped(std::move(report), cause, ran_for);
      }
      if (error)
        return stop({.kind = ScheduleEnd::Kind::OutputError, .output_error = error});
    }
    return stop({.kind = ScheduleEnd::Kind::Stopped});
  }

  // Ends the schedule early: cases still running on threads are left to
  // finish alone, on stacks that stay theirs; those in workers end with
  // them.
  ScheduleEnd stop(ScheduleEnd end) {
    if (schedule_.workers != nullptr)
      schedule_.workers->end_running_cases();
    for (Running& entry : running_) {
      if (!entry.running || entry.where == Where::Worker)
        continue;
      if (entry.where == Where::Thread)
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
  Deadlines warnings_;  // schedule_.long_running_warning
  Deadlines limits_;    // schedule_.time_limit
  // The case whose time limit stopped the run.
  std::optional<std::size_t> over_limit_;
};

}  // namespace

ScheduleEnd run_schedule(std::span<const SelectedCase> cases, std::size_t sequence_count,
                         const Schedule& schedule, ScheduleListener& listener) {
  return Scheduler(cases, sequence_count, schedule, listener).run();
}

}  // namespace runner
