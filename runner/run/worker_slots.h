// What the run knows of its workers (worker_pool.h), slot by slot, apart
// from every process and descriptor so that it can be tested alone: which
// worker runs which case, what that case has written so far, and how the
// worker ends. A worker's end is one value (WorkerEnd), found by the pool
// where it finds it out (a message that is not the worker's, a pipe that
// ends, the program its process runs, its wait status once reaped, the
// time limit's kill) and kept once; its case's report carries its note.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "runner/case.h"
#include "runner/result.h"
#include "runner/run/crash_cause.h"
#include "runner/run/worker_output.h"
#include "runner/run/worker_protocol.h"

namespace runner {

// How a worker's process ended, as the run found it out: one value, whose
// note (end_note) the report of the case it ran carries.
namespace worker_end {

// It exited with `status` (0 to 255).
struct Exited {
  int status = 0;
  bool operator==(const Exited&) const = default;
};
// A signal ended it: the cause the worker left before it died when it
// left one (a stack overflow; a signal that a sanitizer's handler turned
// into an exit), else the signal its wait status names.
struct Crashed {
  CrashCause cause;
  bool operator==(const Crashed&) const = default;
};
// The run killed it: its case was still running at its time limit.
struct OverTimeLimit {
  std::chrono::seconds limit{};
  bool operator==(const OverTimeLimit&) const = default;
};
// The case took its process's pipe to the run, descriptor `fd`, away:
// closed it, put something else there, or wrote to it (a message that is
// not the worker's own words: garbled).
enum class PipeLoss : std::uint8_t { Closed, Replaced, WrittenTo };
struct LostPipe {
  PipeLoss loss = PipeLoss::Closed;
  int fd = -1;
  bool operator==(const LostPipe&) const = default;
};
// The case made its process run `program` (exec).
struct RanAnotherProgram {
  std::string program;
  bool operator==(const RanAnotherProgram&) const = default;
};

}  // namespace worker_end

using WorkerEnd = std::variant<worker_end::Exited, worker_end::Crashed, worker_end::OverTimeLimit,
                               worker_end::LostPipe, worker_end::RanAnotherProgram>;

// The note of a case whose worker ended so: "the case's process exited
// with status 3", "the case's process was ended by SIGSEGV: invalid memory
// reference", the time limit's note (time_limit_note), "the case closed
// descriptor 1021, its process's pipe to the run" ("replaced", "wrote
// to"), "the case's process ran another program (exec): /usr/bin/true".
std::string end_note(const WorkerEnd& end);

// The end a reaped worker shows: its wait status (as waitpid answers it)
// and the cause it left in its memory (a crash, a pipe its case closed or
// replaced), which wins over the status.
WorkerEnd reaped_end(int status, const worker::EndCause& cause) noexcept;

// What the run knows of its workers, slot by slot: which one runs which
// case, what that case has written so far and what ended it. No process
// and no descriptor: WorkerPool's bookkeeping, apart from it so that it can
// be tested alone.
class WorkerSlots {
 public:
  explicit WorkerSlots(std::size_t count) : slots_(count) {}

  std::size_t size() const noexcept { return slots_.size(); }
  pid_t pid(std::size_t slot) const noexcept { return slots_[slot].pid; }
  // Whether the worker of `slot` runs a case.
  bool busy(std::size_t slot) const noexcept { return slots_[slot].busy; }

  // A slot that runs no case, and what is in it.
  struct Free {
    enum class State : std::uint8_t {
      Idle,   // a worker that waits for a case
      Empty,  // no worker: one may start there
    };
    std::size_t slot = 0;
    State state = State::Empty;
  };
  // The free slot to run a case in: one whose worker waits, else an empty
  // one; none when every slot runs a case.
  std::optional<Free> free_slot() const noexcept;

  // A worker, `pid`, now waits in `slot`.
  void started(std::size_t slot, pid_t pid) noexcept;
  // The worker of `slot` runs the case `sequence`.
  void assign(std::size_t slot, std::size_t sequence, const CaseDescriptor& descriptor);

  // The worker of `slot` sent its case's full output of `generation`.
  void output(std::size_t slot, std::uint64_t generation, std::string_view bytes);
  // How the worker of `slot` ends, found out before it is reaped (its case
  // took its pipe away): the first end found of a case's worker is its
  // case's.
  void found_end(std::size_t slot, WorkerEnd end);
  // The case's report, with its output: what came in full, then `tail`, the
  // rest of it in the worker's memory; the worker waits for the next case
  // (unless the case was its last). None when the slot ran no case.
  std::optional<CaseReport> done(std::size_t slot, worker::Done&& done,
                                 const worker::WorkerOutput::Tail& tail);
  // The worker of `slot` is gone and reaped, `reaped` being the end it
  // shows (reaped_end) and `tail` what is left in its memory: the report of
  // the case it ran, if any, failed with what it wrote and the note of its
  // end (end_note): the one found first, else `reaped`.
  std::optional<CaseReport> ended(std::size_t slot, const WorkerEnd& reaped,
                                  const worker::WorkerOutput::Tail& tail);

  // The worker that runs the case `sequence`, to be killed because the
  // case is over its time limit (`limit`), an end found (found_end): its
  // pid; none when the case no longer runs in a worker (its report is on
  // its way).
  std::optional<pid_t> over_time_limit(std::size_t sequence, std::chrono::seconds limit) noexcept;
  // The slot that runs the case `sequence`, if any.
  std::optional<std::size_t> slot_running(std::size_t sequence) const noexcept;
  // What the case of `slot` has written so far, `tail` being what is in
  // its worker's memory now.
  std::string output_so_far(std::size_t slot, const worker::WorkerOutput::Tail& tail) const;
  // The error of the case `sequence`'s thread that its worker could not
  // start (worker::Done::spawn_error), once.
  std::optional<int> take_spawn_error(std::size_t sequence);
  // The pids of the workers that run a case.
  std::vector<pid_t> running() const;

 private:
  // A generation no output has.
  static constexpr std::uint64_t kNoGeneration = ~std::uint64_t{0};

  struct Slot {
    pid_t pid = 0;  // 0: no worker
    bool busy = false;
    bool retired = false;
    std::size_t sequence = 0;
    CaseDescriptor descriptor;
    std::string output;
    // The last generation that came in full: a tail of it is no news.
    std::uint64_t flushed = kNoGeneration;
    // How its worker ends, as found before it was reaped.
    std::optional<WorkerEnd> end;
  };

  // Keeps `end` as how the worker of `slot` ends, unless one was found
  // before: the first end found of a case's worker is its case's.
  static void keep_first_end(Slot& slot, WorkerEnd end);
  // The report of the case that `slot` ran, its output moved into it with
  // `tail` after it; the slot runs none any more.
  CaseReport take_report(Slot& slot, const worker::WorkerOutput::Tail& tail);
  // The slot that runs the case `sequence`, or null.
  template <class Slots>
  static auto* find_running(Slots& slots, std::size_t sequence) noexcept;

  std::vector<Slot> slots_;
  std::vector<std::pair<std::size_t, int>> spawn_errors_;
};

}  // namespace runner
