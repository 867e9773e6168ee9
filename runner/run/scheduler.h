// The one scheduler that runs cases: each case is started (on a thread, or
// in a worker process when the run isolates its cases), waited for, joined,
// judged once more and reported done, with fail-fast applied, whatever the
// thread limit; a stop ends it with the cases still running reported
// stopped. A case still running at its time limit fails alone when it runs
// in a worker (which is killed); on a thread, which nothing ends, it stops
// the run.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <system_error>

#include "runner/result.h"
#include "runner/run/case_exec.h"
#include "runner/run/selection.h"
#include "runner/run/stop_cause.h"
#include "runner/run/worker_pool.h"

namespace runner {

// What a schedule tells as its cases go, from the thread that runs it. Each
// answers the first output error so far, which stops the schedule.
class ScheduleListener {
 public:
  virtual ~ScheduleListener() = default;
  virtual std::error_code case_begin(const CaseDescriptor& descriptor) = 0;
  // The case has been running for the schedule's long_running_warning.
  virtual std::error_code case_running_long(const CaseDescriptor& descriptor) = 0;
  virtual std::error_code case_done(CaseReport&& report) = 0;
  // The run was stopped for `cause` while the case was running, after it
  // had run for `ran_for`: `report` holds what it captured so far (and
  // `ran_for` as its duration when timed); its result is the listener's to
  // say.
  virtual std::error_code case_stopped(CaseReport&& report, StopCause cause, Duration ran_for) = 0;
};

// How a schedule starts its cases.
struct Schedule {
  std::size_t thread_limit = 1;  // cases running at once
  // A case still running this long after its start is reported once as
  // running long; none: never.
  std::optional<std::chrono::steady_clock::duration> long_running_warning;
  // A case still running this long after its start fails (see above);
  // none: no limit.
  std::optional<std::chrono::seconds> time_limit;
  // Refusing with EAGAIN runs the case on the scheduling thread.
  ThreadCreateFn create_thread = &pthread_create;
  std::size_t stack_size = 0;
  CaseSettings settings;
  bool fail_fast = false;  // start nothing more after a failure
  // Where the case threads send their reports and where a stop arrives
  // (ReportQueue::stop); null: a queue of the schedule's own.
  std::shared_ptr<ReportQueue> queue;
  // The run's workers, whose reports go to `queue`: each case that runs,
  // runs in one (in-process when none can start for want of processes);
  // null: every case runs in-process.
  WorkerPool* workers = nullptr;
};

struct ScheduleEnd {
  enum class Kind : std::uint8_t {
    Finished,          // every case was reported done
    FailedFast,        // a case failed with fail_fast set
    Stopped,           // a stop came (the queue's cause); the cases not started never will
    OutputError,       // writing the report failed: `output_error`
    SpawnError,        // a case thread could not be started: `spawn_error`
    WorkerSpawnError,  // a worker process could not be started: `spawn_error`
  };
  Kind kind = Kind::Finished;
  std::error_code output_error{};
  int spawn_error = 0;     // the system error number
  bool abandoned = false;  // cases still run on threads, which are detached
};

// Runs `cases` in their order, at most `schedule.thread_limit` at once,
// telling `listener`. Sequence numbers of `cases` are below `sequence_count`.
ScheduleEnd run_schedule(std::span<const SelectedCase> cases, std::size_t sequence_count,
                         const Schedule& schedule, ScheduleListener& listener);

}  // namespace runner
