// The processes that run a run's cases when each case runs isolated
// (QUORL_TEST_ISOLATE): as many workers as cases run at once, the first
// ones started together when the run starts so that their start-ups
// overlap, each replaced once it dies. While the run waits for a report,
// it reads every worker's pipe itself (the pool is its queue's source of
// reports), sleeping in one poll until a worker says something or ends, a
// deadline passes or another thread wakes it, and turns what it reads into
// the reports a case's thread would send: the scheduler, its deadlines,
// fail-fast and a stop see no difference. What a case writes lands in
// memory its worker shares with the run (worker_output.h). Whatever ends a
// worker's process ends its case alone, reported failed with what the case
// wrote and a note that names why: a signal, an exit status, the time
// limit, or the case taking the worker's pipe to the run away (closing,
// replacing or writing to it, or running another program in its process).
//
// This file is the pool and its wait; a worker starts through
// worker_start.h, and what the pool knows of each one, its end included,
// is kept by worker_slots.h.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "runner/case.h"
#include "runner/run/report_queue.h"
#include "runner/run/worker_protocol.h"

namespace runner {

// The workers of a run. All of it on the run's thread, which alone starts
// workers (a worker dies with the thread that started it), asks for cases
// to run and waits for their reports. The process ignores SIGPIPE
// (runner_main does), so that a write to a worker that died is an error.
class WorkerPool {
 public:
  struct Settings {
    std::string program;     // argv[0] of the workers: the run's own
    worker::RunSetup setup;  // its parent: this process
    std::size_t slots = 1;   // cases run at once
    // The cases the run will ask to run, in all: once the last one has
    // started, each worker ends after its case, while the run goes on.
    std::size_t cases = 1;
  };
  struct Made {
    std::unique_ptr<WorkerPool> pool;  // null: none
    // With no pool: the error of a worker that could not start for a
    // reason other than want of processes (EAGAIN) or memory; 0 when the
    // pool could not be made (the run goes on in-process).
    int error = 0;
  };
  // Starts the first workers, as many as cases run at once (fewer for
  // fewer cases), whose reports go to `queue`, which waits in the pool
  // while it lives.
  static Made start(Settings settings, std::shared_ptr<ReportQueue> queue);

  // Ends every worker and reaps it.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  struct Started {
    enum class Kind : std::uint8_t {
      Worker,      // its report comes through the queue
      InProcess,   // no worker could start for want of processes or memory: run it here
      SpawnError,  // no worker could start: `error`
    };
    Kind kind = Kind::Worker;
    int error = 0;
  };
  // Runs the case `sequence` (at `index` in the registry) in an idle
  // worker, starting one in a free slot when none waits.
  Started start_case(std::size_t sequence, std::size_t index, const CaseDescriptor& descriptor,
                     bool bench_mode);
  // The case `sequence` is over its time limit: its worker is killed, and
  // its report, which names the limit, comes through the queue.
  void end_over_time_limit(std::size_t sequence, std::chrono::seconds limit);
  // What the case `sequence` has written so far, what its worker sent
  // first; none when it no longer runs in a worker (its report is on its
  // way).
  std::optional<std::string> output_so_far(std::size_t sequence);
  std::optional<int> take_spawn_error(std::size_t sequence);
  // Kills every worker that runs a case: a run that ends without them.
  void end_running_cases();

 private:
  struct Private;
  explicit WorkerPool(std::unique_ptr<Private> state);
  std::unique_ptr<Private> state_;
};

}  // namespace runner
