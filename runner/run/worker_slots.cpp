/*
 * Keeps the books of a run's workers, one Slot each, and builds the report of a case from what its
 * worker sent and left in memory. A slot goes from empty to idle with started, to busy with
 * assign, back to idle with done, and to empty again with ended. While it is busy, output collects
 * the full generations, and found_end or over_time_limit may record an end. output, found_end and
 * done do nothing for a slot that runs no case. Slot numbers are not checked against the size.
 */
#include "runner/run/worker_slots.h"

#include <sys/wait.h>

#include <algorithm>
#include <string>
#include <utility>

#include "runner/concat.h"
#include "runner/run/stop_cause.h"

namespace runner {

namespace {

// The note of each kind of end.
struct EndNote {
  std::string operator()(const worker_end::Exited& exited) const {
    return concat({"the case's process exited with status ", std::to_string(exited.status)});
  }
  std::string operator()(const worker_end::Crashed& crashed) const {
    return concat({"the case's process was ended by ", crash_cause_text(crashed.cause).view()});
  }
  std::string operator()(const worker_end::OverTimeLimit& over) const {
    return time_limit_note(over.limit);
  }
  std::string operator()(const worker_end::LostPipe& lost) const {
    using worker_end::PipeLoss;
    const std::string_view did = lost.loss == PipeLoss::Closed     ? "closed"
                                 : lost.loss == PipeLoss::Replaced ? "replaced"
                                                                   : "wrote to";
    return concat({"the case ", did, " descriptor ", std::to_string(lost.fd),
                   ", its process's pipe to the run"});
  }
  std::string operator()(const worker_end::RanAnotherProgram& exec) const {
    return concat({"the case's process ran another program (exec): ", exec.program});
  }
};

}  // namespace

std::string end_note(const WorkerEnd& end) {
  return std::visit(EndNote{}, end);
}

WorkerEnd reaped_end(int status, const worker::EndCause& cause) noexcept {
  using Kind = worker::EndCause::Kind;
  using namespace worker_end;
  switch (cause.kind) {
    case Kind::PipeClosed:
      return LostPipe{PipeLoss::Closed, cause.fd};
    case Kind::PipeReplaced:
      return LostPipe{PipeLoss::Replaced, cause.fd};
    case Kind::Crashed:
      return Crashed{cause.crash};
    case Kind::None:
      break;
  }
  // On Linux a status of 9 means signal 9 and gives Crashed, while 768 (3 * 256) means an exit and
  // gives Exited{3}.
  if (WIFSIGNALED(status))
    return Crashed{CrashCause{WTERMSIG(status), false}};
  return Exited{WEXITSTATUS(status)};
}

std::optional<WorkerSlots::Free> WorkerSlots::free_slot() const noexcept {
  std::optional<Free> best;
  for (std::size_t slot = 0; slot < slots_.size(); ++slot) {
    const Slot& entry = slots_[slot];
    // A retired worker has sent its last Done, but its slot still holds its pid: without this
    // check it would pass for idle.
    if (entry.busy || entry.retired)
      continue;
    // An idle worker ends the search at once, while an empty slot is only remembered. With slots
    // busy, empty, idle the answer is slot 2, not 1.
    if (entry.pid != 0)
      return Free{slot, Free::State::Idle};
    if (!best)
      best = Free{slot, Free::State::Empty};
  }
  return best;
}

void WorkerSlots::started(std::size_t slot, pid_t pid) noexcept {
  // This also resets flushed, so that the generations of a former worker are not compared with
  // those of the new one.
  slots_[slot] = Slot{};
  slots_[slot].pid = pid;
}

void WorkerSlots::assign(std::size_t slot, std::size_t sequence, const CaseDescriptor& descriptor) {
  Slot& entry = slots_[slot];
  entry.busy = true;
  entry.sequence = sequence;
  entry.descriptor = descriptor;
  // flushed stays as it is: a tail whose generation came in full during the worker's previous case
  // must not be added to this one.
  entry.output.clear();
  entry.end.reset();
}

void WorkerSlots::output(std::size_t slot, std::uint64_t generation, std::string_view bytes) {
  Slot& entry = slots_[slot];
  if (!entry.busy)
    return;
  entry.output += bytes;
  entry.flushed = generation;
}

void WorkerSlots::keep_first_end(Slot& slot, WorkerEnd end) {
  if (!slot.end)
    slot.end = std::move(end);
}

void WorkerSlots::found_end(std::size_t slot, WorkerEnd end) {
  Slot& entry = slots_[slot];
  if (entry.busy)
    keep_first_end(entry, std::move(end));
}

CaseReport WorkerSlots::take_report(Slot& slot, const worker::WorkerOutput::Tail& tail) {
  CaseReport report;
  report.sequence = slot.sequence;
  report.descriptor = slot.descriptor;
  report.output = std::move(slot.output);
  // With flushed at 7, a tail of generation 7 is text that output has already appended; one of
  // generation 8 is new.
  if (tail.generation != slot.flushed)
    report.output += tail.bytes;
  slot.output.clear();
  slot.busy = false;
  return report;
}

std::optional<CaseReport> WorkerSlots::done(std::size_t slot, worker::Done&& done,
                                            const worker::WorkerOutput::Tail& tail) {
  Slot& entry = slots_[slot];
  if (!entry.busy)
    return std::nullopt;
  // Filed under the sequence, as the slot may run another case before take_spawn_error asks.
  if (done.spawn_error != 0)
    spawn_errors_.emplace_back(entry.sequence, done.spawn_error);
  if (done.last)
    entry.retired = true;
  CaseReport report = take_report(entry, tail);
  report.result = std::move(done.result);
  report.duration = done.duration;
  return report;
}

std::optional<CaseReport> WorkerSlots::ended(std::size_t slot, const WorkerEnd& reaped,
                                             const worker::WorkerOutput::Tail& tail) {
  Slot& entry = slots_[slot];
  std::optional<CaseReport> report;
  if (entry.busy) {
    // The end found earlier comes first: a worker killed at its time limit would otherwise be
    // reported as ended by a signal.
    std::string note = end_note(entry.end ? *entry.end : reaped);
    report = take_report(entry, tail);
    report->fail_with_note(std::move(note));
  }
  // This clears retired as well, so free_slot offers the slot again, now as empty.
  entry = Slot{};
  return report;
}

template <class Slots>
auto* WorkerSlots::find_running(Slots& slots, std::size_t sequence) noexcept {
  const auto found = std::find_if(slots.begin(), slots.end(), [sequence](const Slot& slot) {
    // A slot keeps its sequence after the report is taken, so the number alone could match a case
    // that is over.
    return slot.busy && slot.sequence == sequence;
  });
  return found != slots.end() ? &*found : nullptr;
}

std::optional<pid_t> WorkerSlots::over_time_limit(std::size_t sequence,
                                                  std::chrono::seconds limit) noexcept {
  Slot* slot = find_running(slots_, sequence);
  if (slot == nullptr)
    return std::nullopt;
  // Recorded here, while the kill is left to the caller. If a Done still comes in first, the
  // report is made from it and this end goes unused.
  keep_first_end(*slot, worker_end::OverTimeLimit{limit});
  return slot->pid;
}

std::optional<std::size_t> WorkerSlots::slot_running(std::size_t sequence) const noexcept {
  if (const Slot* slot = find_running(slots_, sequence))
    return static_cast<std::size_t>(slot - slots_.data());
  return std::nullopt;
}

std::string WorkerSlots::output_so_far(std::size_t slot,
                                       const worker::WorkerOutput::Tail& tail) const {
  const Slot& entry = slots_[slot];
  // The same rule as in take_report, but on a copy: the slot keeps its output and the case runs
  // on.
  return tail.generation != entry.flushed ? entry.output + tail.bytes : entry.output;
}

std::optional<int> WorkerSlots::take_spawn_error(std::size_t sequence) {
  const auto found =
      std::find_if(spawn_errors_.begin(), spawn_errors_.end(),
                   [sequence](const auto& entry) { return entry.first == sequence; });
  if (found == spawn_errors_.end())
    return std::nullopt;
  const int error = found->second;
  // Erased so that a second call for the same case finds nothing.
  spawn_errors_.erase(found);
  return error;
}

std::vector<pid_t> WorkerSlots::running() const {
  std::vector<pid_t> pids;
  for (const Slot& slot : slots_) {
    if (slot.busy && slot.pid != 0)
      pids.push_back(slot.pid);
  }
  return pids;
}

}  // namespace runner
