#include "runner/run/worker_pool.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <string>
#include <utility>

#include "runner/concat.h"
#include "runner/run/failure.h"
#include "runner/run/stop_cause.h"
#include "runner/run/stop_signals.h"
#include "runner/run/worker.h"
#include "runner/write.h"

namespace runner {

std::string process_end_note(int status, const std::optional<CrashCause>& crash) {
  if (crash || WIFSIGNALED(status)) {
    const CrashCause cause = crash.value_or(CrashCause{WTERMSIG(status), false});
    return concat({"the case's process was ended by ", crash_cause_text(cause).view()});
  }
  return concat({"the case's process exited with status ", std::to_string(WEXITSTATUS(status))});
}

// --- the bookkeeping ----------------------------------------------------------

std::optional<WorkerSlots::Free> WorkerSlots::free_slot() const noexcept {
  std::optional<Free> best;
  for (std::size_t slot = 0; slot < slots_.size(); ++slot) {
    const Slot& entry = slots_[slot];
    if (entry.busy)
      continue;
    if (entry.pid != 0)
      return Free{slot, Free::State::Idle};
    if (!best)
      best = Free{slot, Free::State::Empty};
  }
  return best;
}

void WorkerSlots::started(std::size_t slot, pid_t pid) noexcept {
  slots_[slot] = Slot{};
  slots_[slot].pid = pid;
}

void WorkerSlots::assign(std::size_t slot, std::size_t sequence, const CaseDescriptor& descriptor) {
  Slot& entry = slots_[slot];
  entry.busy = true;
  entry.sequence = sequence;
  entry.descriptor = descriptor;
  entry.output.clear();
  entry.crash.reset();
  entry.over_limit.reset();
}

void WorkerSlots::output(std::size_t slot, std::string_view piece) {
  if (slots_[slot].busy)
    slots_[slot].output += piece;
}

void WorkerSlots::crashed(std::size_t slot, const CrashCause& cause) noexcept {
  slots_[slot].crash = cause;
}

CaseReport WorkerSlots::take_report(Slot& slot) {
  CaseReport report;
  report.sequence = slot.sequence;
  report.descriptor = slot.descriptor;
  report.output = std::move(slot.output);
  slot.output.clear();
  slot.busy = false;
  return report;
}

std::optional<CaseReport> WorkerSlots::done(std::size_t slot, worker::Done&& done) {
  Slot& entry = slots_[slot];
  if (!entry.busy)
    return std::nullopt;
  if (done.spawn_error != 0)
    spawn_errors_.emplace_back(entry.sequence, done.spawn_error);
  CaseReport report = take_report(entry);
  report.result = std::move(done.result);
  report.duration = done.duration;
  return report;
}

std::optional<CaseReport> WorkerSlots::ended(std::size_t slot, int status) {
  Slot& entry = slots_[slot];
  std::optional<CaseReport> report;
  if (entry.busy) {
    report = take_report(entry);
    report->fail_with_note(entry.over_limit ? time_limit_note(*entry.over_limit)
                                            : process_end_note(status, entry.crash));
  }
  entry = Slot{};
  return report;
}

template <class Slots>
auto* WorkerSlots::find_running(Slots& slots, std::size_t sequence) noexcept {
  const auto found = std::find_if(slots.begin(), slots.end(), [sequence](const Slot& slot) {
    return slot.busy && slot.sequence == sequence;
  });
  return found != slots.end() ? &*found : nullptr;
}

std::optional<pid_t> WorkerSlots::over_time_limit(std::size_t sequence,
                                                  std::chrono::seconds limit) noexcept {
  Slot* slot = find_running(slots_, sequence);
  if (slot == nullptr)
    return std::nullopt;
  slot->over_limit = limit;
  return slot->pid;
}

std::optional<std::string> WorkerSlots::output_so_far(std::size_t sequence) const {
  if (const Slot* slot = find_running(slots_, sequence))
    return slot->output;
  return std::nullopt;
}

std::optional<int> WorkerSlots::take_spawn_error(std::size_t sequence) {
  const auto found =
      std::find_if(spawn_errors_.begin(), spawn_errors_.end(),
                   [sequence](const auto& entry) { return entry.first == sequence; });
  if (found == spawn_errors_.end())
    return std::nullopt;
  const int error = found->second;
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

// --- the processes -------------------------------------------------------------

namespace {

// Descriptors that a worker's start moves to its own fixed ones
// (worker::kCommandFd and on) must not be among those: above them, they are
// never overwritten before they are moved.
constexpr int kAboveWorkerFds = worker::kNotePageFd + 1;

// `fd`, moved above the worker's fixed descriptors; close-on-exec. -1 stays.
int moved_above_worker_fds(int fd) noexcept {
  if (fd < 0 || fd >= kAboveWorkerFds)
    return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, kAboveWorkerFds);
  ::close(fd);
  return moved;
}

void close_fd(int& fd) noexcept {
  if (fd >= 0)
    ::close(fd);
  fd = -1;
}

// A started worker and the parent's ends of its pipes; or the error of its start.
struct Spawned {
  pid_t pid = 0;
  int command_fd = -1;  // the parent writes
  int report_fd = -1;   // the parent reads
  int error = 0;
};

// Starts this executable again as a worker: `program` as its argv[0], its
// pipes and the note's page on its fixed descriptors, nothing else open,
// the signals that stop a run blocked, so that a stop sent to the process
// group (Ctrl-C) reaches the run alone, which ends its workers itself.
Spawned spawn_worker(const std::string& program, int note_fd) {
  Spawned spawned;
  int command[2];
  int report[2];
  if (::pipe2(command, O_CLOEXEC) != 0) {
    spawned.error = errno;
    return spawned;
  }
  if (::pipe2(report, O_CLOEXEC) != 0) {
    spawned.error = errno;
    ::close(command[0]);
    ::close(command[1]);
    return spawned;
  }
  int child_command = moved_above_worker_fds(command[0]);
  int child_report = moved_above_worker_fds(report[1]);
  spawned.command_fd = moved_above_worker_fds(command[1]);
  spawned.report_fd = moved_above_worker_fds(report[0]);
  if (child_command < 0 || child_report < 0 || spawned.command_fd < 0 || spawned.report_fd < 0) {
    spawned.error = EMFILE;
    for (int* fd : {&child_command, &child_report, &spawned.command_fd, &spawned.report_fd})
      close_fd(*fd);
    return spawned;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, child_command, worker::kCommandFd);
  posix_spawn_file_actions_adddup2(&actions, child_report, worker::kReportFd);
  if (note_fd >= 0)
    posix_spawn_file_actions_adddup2(&actions, note_fd, worker::kNotePageFd);
  // Without a note page, its descriptor is closed too: the worker maps
  // nothing else of the run's.
  posix_spawn_file_actions_addclosefrom_np(&actions,
                                           note_fd >= 0 ? kAboveWorkerFds : worker::kNotePageFd);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  const sigset_t blocked = stop_signal_set();
  posix_spawnattr_setsigmask(&attributes, &blocked);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  const std::string argument(worker::kWorkerArgument);
  char* const argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(argument.c_str()),
                        nullptr};
  const int error =
      ::posix_spawn(&spawned.pid, "/proc/self/exe", &actions, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close_fd(child_command);
  close_fd(child_report);
  if (error != 0) {
    spawned.pid = 0;
    spawned.error = error;
    close_fd(spawned.command_fd);
    close_fd(spawned.report_fd);
  }
  return spawned;
}

// A descriptor that turns readable when `pid` ends; -1 on a kernel without
// them. Through syscall: glibc 2.36's declaration lacks C linkage for C++.
int open_pidfd(pid_t pid) noexcept {
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0U));
}

// A start that failed for want of processes or memory: the case runs here.
bool wants_resources(int error) noexcept {
  return error == EAGAIN || error == ENOMEM;
}

}  // namespace

// The pool's state, and the source of reports its workers' pipes are.
struct WorkerPool::Private final : ReportSource {
  Private(Settings settings, std::shared_ptr<ReportQueue> queue)
      : settings(std::move(settings)),
        queue(std::move(queue)),
        slots(this->settings.slots),
        report_fds(this->settings.slots, -1),
        command_fds(this->settings.slots, -1),
        pid_fds(this->settings.slots, -1),
        inboxes(this->settings.slots) {}

  Settings settings;
  std::shared_ptr<ReportQueue> queue;
  int note_fd = -1;
  int wake_fd = -1;  // an eventfd: a report or a stop was sent from another thread
  WorkerSlots slots;
  std::vector<int> report_fds;   // read while the run waits for a report
  std::vector<int> command_fds;  // the run writes them
  // Readable once the worker has ended, even when a process the case
  // started still holds its report pipe open (-1: the pipe's end alone
  // says so).
  std::vector<int> pid_fds;
  std::vector<std::string> inboxes;
  std::size_t started = 0;  // cases

  void wake() noexcept override {
    const std::uint64_t one = 1;
    (void)!::write(wake_fd, &one, sizeof one);
  }

  // Starts a worker in the empty `slot` and sends it the run's setup.
  // Answers the error of its start, 0 when it started.
  int start_worker(std::size_t slot) {
    const Spawned spawned = spawn_worker(settings.program, note_fd);
    if (spawned.error != 0)
      return spawned.error;
    (void)write_all(spawned.command_fd, worker::encode_run_setup(settings.setup).view());
    slots.started(slot, spawned.pid);
    report_fds[slot] = spawned.report_fd;
    pid_fds[slot] = open_pidfd(spawned.pid);
    close_fd(command_fds[slot]);  // a dead worker's
    command_fds[slot] = spawned.command_fd;
    return 0;
  }

  // What the worker of `slot` wrote: each whole message, in order.
  void read_messages(std::size_t slot) {
    std::string& inbox = inboxes[slot];
    worker::Message message;
    for (;;) {
      const worker::Taking taking = worker::take_message(inbox, message);
      if (taking == worker::Taking::Incomplete)
        return;
      if (taking == worker::Taking::Garbled) {
        // Not the worker's own words: it ends, and its case with it.
        ::kill(slots.pid(slot), SIGKILL);
        inbox.clear();
        return;
      }
      switch (message.kind) {
        case worker::MessageKind::Output:
          slots.output(slot, message.output);
          break;
        case worker::MessageKind::Crash:
          slots.crashed(slot, message.crash);
          break;
        case worker::MessageKind::Done:
          if (std::optional<CaseReport> report = slots.done(slot, std::move(message.done)))
            queue->push_here(std::move(*report));
          break;
      }
    }
  }

  // The worker of `slot` closed its pipe: it is dying, or it is made to.
  void end_worker(std::size_t slot) {
    close_fd(report_fds[slot]);
    close_fd(pid_fds[slot]);
    inboxes[slot].clear();
    const pid_t pid = slots.pid(slot);
    ::kill(pid, SIGKILL);  // nothing to a process that is exiting
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (std::optional<CaseReport> report = slots.ended(slot, status))
      queue->push_here(std::move(*report));
  }

  bool has_workers() const noexcept {
    return std::any_of(report_fds.begin(), report_fds.end(), [](int fd) { return fd >= 0; });
  }

  // Reads the workers' pipes until something arrives, `deadline` passes or
  // another thread wakes it.
  void wait(std::optional<Clock::time_point> deadline) override {
    // The wake-up, then each worker's report pipe, then its pidfd;
    // polled[k] is of the worker in polled_slots[k - 1].
    std::vector<pollfd> polled(1, pollfd{wake_fd, POLLIN, 0});
    std::vector<std::size_t> polled_slots;
    const auto poll_each_worker = [&](const std::vector<int>& fds) {
      for (std::size_t slot = 0; slot < fds.size(); ++slot) {
        if (report_fds[slot] >= 0 && fds[slot] >= 0) {
          polled.push_back(pollfd{fds[slot], POLLIN, 0});
          polled_slots.push_back(slot);
        }
      }
    };
    poll_each_worker(report_fds);
    const std::size_t pipes = polled.size();
    poll_each_worker(pid_fds);
    int timeout = -1;
    if (deadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
      timeout =
          static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, INT_MAX));
    }
    if (::poll(polled.data(), polled.size(), timeout) <= 0)
      return;  // the deadline, or EINTR
    if (polled[0].revents != 0) {
      std::uint64_t count;
      (void)!::read(wake_fd, &count, sizeof count);
    }
    for (std::size_t k = 1; k < pipes; ++k) {
      if (polled[k].revents != 0)
        read_pipe(polled_slots[k - 1]);
    }
    // A worker that has ended: what it wrote before, then its end. Its
    // slot may have ended above, at its pipe's end.
    for (std::size_t k = pipes; k < polled.size(); ++k) {
      const std::size_t slot = polled_slots[k - 1];
      if (polled[k].revents == 0 || report_fds[slot] < 0)
        continue;
      // A pipe holds what fits its buffer: a few reads take all the
      // worker wrote, whatever a process it left behind writes meanwhile.
      for (int reads = 0; reads < 64 && report_fds[slot] >= 0 && has_input(report_fds[slot]);
           ++reads) {
        read_pipe(slot);
      }
      if (report_fds[slot] >= 0)
        end_worker(slot);
    }
  }

  // Reads what is in the report pipe of `slot`, whole messages turned into
  // reports; at its end, the worker ends.
  void read_pipe(std::size_t slot) {
    char buffer[16384];
    const ssize_t got = ::read(report_fds[slot], buffer, sizeof buffer);
    if (got > 0) {
      inboxes[slot].append(buffer, static_cast<std::size_t>(got));
      read_messages(slot);
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
      end_worker(slot);
    }
  }

  // Whether a read of `fd` would not wait (something to read, or its end).
  static bool has_input(int fd) noexcept {
    pollfd ready{fd, POLLIN, 0};
    return ::poll(&ready, 1, 0) > 0;
  }

  // Ends every idle worker (one that runs a case is killed first), reaps
  // it and closes every descriptor.
  void close_all() {
    for (int& fd : command_fds)
      close_fd(fd);  // an idle worker ends when its pipe closes
    // Each one read to its end and reaped.
    while (has_workers())
      wait(std::nullopt);
    close_fd(wake_fd);
    close_fd(note_fd);
  }
};

WorkerPool::WorkerPool(std::unique_ptr<Private> state) : state_(std::move(state)) {}

WorkerPool::Made WorkerPool::start(Settings settings, std::shared_ptr<ReportQueue> queue) {
  const std::size_t first = std::min(settings.cases, settings.slots);
  settings.setup.parent = ::getpid();
  auto state = std::make_unique<Private>(std::move(settings), std::move(queue));
  state->wake_fd = moved_above_worker_fds(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (state->wake_fd < 0)
    return {};
  const int shared = share_backtrace_note();
  state->note_fd = shared >= 0 ? ::fcntl(shared, F_DUPFD_CLOEXEC, kAboveWorkerFds) : -1;
  // Each start waits until its worker runs the executable; the next one's
  // overlaps the rest of its start-up.
  for (std::size_t slot = 0; slot < first; ++slot) {
    const int spawn_error = state->start_worker(slot);
    if (spawn_error != 0 && !wants_resources(spawn_error)) {
      state->close_all();
      return {nullptr, spawn_error};
    }
  }
  state->queue->attach(state.get());
  return {std::unique_ptr<WorkerPool>(new WorkerPool(std::move(state))), 0};
}

WorkerPool::~WorkerPool() {
  end_running_cases();
  state_->queue->attach(nullptr);
  state_->close_all();
}

WorkerPool::Started WorkerPool::start_case(std::size_t sequence, std::size_t index,
                                           const CaseDescriptor& descriptor, bool bench_mode) {
  Private& state = *state_;
  if (state.started == state.settings.cases)
    return {Started::Kind::InProcess, 0};  // more than the run said
  const bool last = ++state.started == state.settings.cases;
  const std::optional<WorkerSlots::Free> free = state.slots.free_slot();
  Started started;
  if (!free) {
    started.kind = Started::Kind::InProcess;  // more at once than the run said
  } else if (free->state == WorkerSlots::Free::State::Empty) {
    if (const int error = state.start_worker(free->slot)) {
      started = {wants_resources(error) ? Started::Kind::InProcess : Started::Kind::SpawnError,
                 error};
    }
  }
  if (started.kind == Started::Kind::Worker) {
    state.slots.assign(free->slot, sequence, descriptor);
    // A worker that died meanwhile fails the write: its end, which the
    // run reads next, is the case's.
    (void)write_all(state.command_fds[free->slot],
                    worker::encode_run_case({index, bench_mode}).view());
  }
  if (last) {
    // Every worker ends once it has run its case, while the run goes on.
    for (int& fd : state.command_fds)
      close_fd(fd);
  }
  return started;
}

void WorkerPool::end_over_time_limit(std::size_t sequence, std::chrono::seconds limit) {
  if (const std::optional<pid_t> pid = state_->slots.over_time_limit(sequence, limit))
    ::kill(*pid, SIGKILL);
}

std::optional<std::string> WorkerPool::output_so_far(std::size_t sequence) const {
  return state_->slots.output_so_far(sequence);
}

std::optional<int> WorkerPool::take_spawn_error(std::size_t sequence) {
  return state_->slots.take_spawn_error(sequence);
}

void WorkerPool::end_running_cases() {
  for (const pid_t pid : state_->slots.running())
    ::kill(pid, SIGKILL);
}

}  // namespace runner
