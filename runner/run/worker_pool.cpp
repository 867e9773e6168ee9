#include "runner/run/worker_pool.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/random.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "runner/run/failure.h"
#include "runner/run/worker_output.h"
#include "runner/run/worker_protocol.h"
#include "runner/run/worker_slots.h"
#include "runner/run/worker_start.h"
#include "runner/write.h"

namespace runner {

namespace {

// A start that failed for want of processes or memory: the case runs here.
bool wants_resources(int error) noexcept {
  return error == EAGAIN || error == ENOMEM;
}

// A number no case can guess, that every message of this run's workers
// carries.
std::uint64_t fresh_nonce() noexcept {
  std::uint64_t nonce = 0;
  if (::getrandom(&nonce, sizeof nonce, GRND_NONBLOCK) != sizeof nonce) {
    nonce =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        (static_cast<std::uint64_t>(::getpid()) << 32);
  }
  return nonce;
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
        outputs(this->settings.slots),
        inboxes(this->settings.slots) {}

  Settings settings;
  std::shared_ptr<ReportQueue> queue;
  WorkerCommand command;
  worker::Descriptors fds = worker::worker_descriptors();
  std::string own_program;  // what /proc/self/exe names: a worker that runs another did an exec
  int note_fd = -1;
  int wake_fd = -1;  // an eventfd: a report or a stop was sent from another thread
  WorkerSlots slots;
  std::vector<int> report_fds;   // read while the run waits for a report
  std::vector<int> command_fds;  // the run writes them
  // Readable once the worker has ended, even when a process the case
  // started still holds its report pipe open (-1: the pipe's end alone
  // says so).
  std::vector<int> pid_fds;
  // What each worker's cases write, read here.
  std::vector<std::unique_ptr<worker::WorkerOutput>> outputs;
  // The name a worker's process has (/proc's comm): the kernel's, the last
  // piece of the path it was started by.
  std::string worker_name;
  std::vector<std::string> inboxes;
  std::size_t started = 0;  // cases

  void wake() noexcept override {
    const std::uint64_t one = 1;
    (void)!::write(wake_fd, &one, sizeof one);
  }

  // Starts a worker in the empty `slot` and sends it the run's setup.
  // Answers the error of its start, 0 when it started.
  int start_worker(std::size_t slot) {
    std::unique_ptr<worker::WorkerOutput> output = worker::WorkerOutput::make();
    if (!output)
      return ENOMEM;
    const Spawned spawned = spawn_worker(command, fds, note_fd, output->fd());
    output->close_fd();
    if (spawned.error != 0)
      return spawned.error;
    (void)write_all(spawned.command_fd, worker::encode_run_setup(settings.setup).view());
    slots.started(slot, spawned.pid);
    report_fds[slot] = spawned.report_fd;
    pid_fds[slot] = open_pidfd(spawned.pid);
    close_fd(command_fds[slot]);  // a dead worker's
    command_fds[slot] = spawned.command_fd;
    outputs[slot] = std::move(output);
    return 0;
  }

  // What the worker of `slot` wrote: each whole message, in order.
  void read_messages(std::size_t slot) {
    std::string& inbox = inboxes[slot];
    worker::Message message;
    for (;;) {
      const worker::Taking taking = worker::take_message(inbox, settings.setup.nonce, message);
      if (taking == worker::Taking::Incomplete)
        return;
      if (taking == worker::Taking::Garbled) {
        // Not the worker's own words: the case wrote there. It ends, and
        // its case with it.
        slots.found_end(slot, worker_end::LostPipe{worker_end::PipeLoss::WrittenTo, fds.report});
        ::kill(slots.pid(slot), SIGKILL);
        inbox.clear();
        return;
      }
      switch (message.kind) {
        case worker::MessageKind::Output:
          slots.output(slot, message.generation, message.output);
          break;
        case worker::MessageKind::Done:
          if (std::optional<CaseReport> report =
                  slots.done(slot, std::move(message.done), outputs[slot]->tail())) {
            queue->push_here(std::move(*report));
          }
          break;
      }
    }
  }

  // The program the worker of `slot` runs now, when its case made it
  // another one (exec); none while it runs this one, or when that cannot
  // be told. Gone but not yet reaped, its name tells.
  std::optional<std::string> other_program(std::size_t slot) const {
    const std::string process = "/proc/" + std::to_string(slots.pid(slot));
    if (const std::optional<std::string> program = read_link(process + "/exe"))
      return *program != own_program ? program : std::nullopt;
    const std::optional<std::string> name = read_name(process);
    return name && *name != worker_name ? name : std::nullopt;
  }

  // The pipe of the worker of `slot` ended while it ran a case and its
  // process goes on, as this program: the case closed or replaced the pipe.
  void note_lost_pipe(std::size_t slot) {
    const std::string process = "/proc/" + std::to_string(slots.pid(slot));
    const std::optional<std::string> program = read_link(process + "/exe");
    if (!program || *program != own_program)
      return;  // it is ending, or runs another program: its end says which
    const bool open = read_link(process + "/fd/" + std::to_string(fds.report)).has_value();
    using worker_end::PipeLoss;
    slots.found_end(slot,
                    worker_end::LostPipe{open ? PipeLoss::Replaced : PipeLoss::Closed, fds.report});
  }

  // The worker of `slot` closed its pipe: it is dying, or it is made to.
  void end_worker(std::size_t slot) {
    close_fd(report_fds[slot]);
    close_fd(pid_fds[slot]);
    inboxes[slot].clear();
    if (slots.busy(slot)) {
      if (std::optional<std::string> program = other_program(slot))
        slots.found_end(slot, worker_end::RanAnotherProgram{std::move(*program)});
    }
    const pid_t pid = slots.pid(slot);
    ::kill(pid, SIGKILL);  // nothing to a process that is exiting
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    const std::unique_ptr<worker::WorkerOutput> output = std::move(outputs[slot]);
    if (std::optional<CaseReport> report =
            slots.ended(slot, reaped_end(status, output->end_cause()), output->tail())) {
      queue->push_here(std::move(*report));
    }
  }

  bool has_workers() const noexcept {
    return std::any_of(report_fds.begin(), report_fds.end(), [](int fd) { return fd >= 0; });
  }

  // Reads the workers' pipes until something arrives, `deadline` passes or
  // another thread wakes it, asleep in one poll meanwhile. Whatever made
  // the poll return is used up before the next one, or that one would not
  // sleep: the wake-up is read when it fired (and only then), a pipe read,
  // a worker that ended reaped with its pipe and pidfd closed, and only the
  // descriptors of live workers are polled. A run that spins instead fails
  // tests/e2e/test_isolation.py's Waiting.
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
      drain_pipe(slot);
      if (report_fds[slot] >= 0)
        end_worker(slot);
    }
  }

  // Reads what is in the report pipe of `slot`, whole messages turned into
  // reports; at its end, the worker ends.
  void read_pipe(std::size_t slot) {
    char buffer[65536];
    const ssize_t got = ::read(report_fds[slot], buffer, sizeof buffer);
    if (got > 0) {
      inboxes[slot].append(buffer, static_cast<std::size_t>(got));
      read_messages(slot);
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
      if (slots.busy(slot))
        note_lost_pipe(slot);
      end_worker(slot);
    }
  }

  // Reads what the worker of `slot` has written so far: a pipe holds what
  // fits its buffer, so a few reads take it all, whatever a process the
  // case left behind writes meanwhile.
  void drain_pipe(std::size_t slot) {
    for (int reads = 0; reads < 64 && report_fds[slot] >= 0 && has_input(report_fds[slot]);
         ++reads) {
      read_pipe(slot);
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
  settings.setup.nonce = fresh_nonce();
  auto state = std::make_unique<Private>(std::move(settings), std::move(queue));
  state->command = worker_command(state->settings.program);
  state->worker_name = process_name(state->command.path);
  state->own_program = read_link("/proc/self/exe").value_or("");
  state->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (state->wake_fd < 0)
    return {};
  const int shared = share_backtrace_note();
  state->note_fd = shared >= 0 ? ::fcntl(shared, F_DUPFD_CLOEXEC, 3) : -1;
  state->settings.setup.note_page = state->note_fd >= 0;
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
  Started started;
  // A worker the last case took its pipe of cases from, which the write
  // finds, ends here: the case goes to another one (once).
  for (int attempt = 0; attempt < 2; ++attempt) {
    const std::optional<WorkerSlots::Free> free = state.slots.free_slot();
    if (!free) {
      started.kind = Started::Kind::InProcess;  // more at once than the run said
      break;
    }
    if (free->state == WorkerSlots::Free::State::Empty) {
      if (const int error = state.start_worker(free->slot)) {
        started = {wants_resources(error) ? Started::Kind::InProcess : Started::Kind::SpawnError,
                   error};
        break;
      }
    }
    const bool sent = !write_all(state.command_fds[free->slot],
                                 worker::encode_run_case({index, bench_mode}).view());
    if (sent || attempt == 1) {
      // A worker that died meanwhile fails the write: its end, which the
      // run reads next, is the case's.
      state.slots.assign(free->slot, sequence, descriptor);
      break;
    }
    state.end_worker(free->slot);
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

std::optional<std::string> WorkerPool::output_so_far(std::size_t sequence) {
  Private& state = *state_;
  std::optional<std::size_t> slot = state.slots.slot_running(sequence);
  if (!slot)
    return std::nullopt;
  // What its worker sent first; the case may end meanwhile.
  state.drain_pipe(*slot);
  slot = state.slots.slot_running(sequence);
  if (!slot)
    return std::nullopt;
  return state.slots.output_so_far(*slot, state.outputs[*slot]->tail());
}

std::optional<int> WorkerPool::take_spawn_error(std::size_t sequence) {
  return state_->slots.take_spawn_error(sequence);
}

void WorkerPool::end_running_cases() {
  for (const pid_t pid : state_->slots.running())
    ::kill(pid, SIGKILL);
}

}  // namespace runner
