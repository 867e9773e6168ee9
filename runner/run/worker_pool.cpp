#include "runner/run/worker_pool.h"

#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>

#include "runner/concat.h"
#include "runner/run/failure.h"
#include "runner/run/stop_cause.h"
#include "runner/run/stop_signals.h"
#include "runner/run/worker.h"
#include "runner/write.h"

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
  if (WIFSIGNALED(status))
    return Crashed{CrashCause{WTERMSIG(status), false}};
  return Exited{WEXITSTATUS(status)};
}

// --- the bookkeeping ----------------------------------------------------------

std::optional<WorkerSlots::Free> WorkerSlots::free_slot() const noexcept {
  std::optional<Free> best;
  for (std::size_t slot = 0; slot < slots_.size(); ++slot) {
    const Slot& entry = slots_[slot];
    if (entry.busy || entry.retired)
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
  entry.end.reset();
}

void WorkerSlots::retire(std::size_t slot) noexcept {
  slots_[slot].retired = true;
}

void WorkerSlots::output(std::size_t slot, std::uint64_t generation, std::string_view bytes) {
  Slot& entry = slots_[slot];
  if (!entry.busy)
    return;
  entry.output += bytes;
  entry.flushed = generation;
}

void WorkerSlots::found_end(std::size_t slot, WorkerEnd end) {
  Slot& entry = slots_[slot];
  if (entry.busy && !entry.end)
    entry.end = std::move(end);
}

CaseReport WorkerSlots::take_report(Slot& slot, const worker::WorkerOutput::Tail& tail) {
  CaseReport report;
  report.sequence = slot.sequence;
  report.descriptor = slot.descriptor;
  report.output = std::move(slot.output);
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
    std::string note = end_note(entry.end ? *entry.end : reaped);
    report = take_report(entry, tail);
    report->fail_with_note(std::move(note));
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
  if (!slot->end)
    slot->end = worker_end::OverTimeLimit{limit};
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
  return tail.generation != entry.flushed ? entry.output + tail.bytes : entry.output;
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

// What starts a worker: this executable again, with the run's program
// name as its argv[0] and the worker's argument.
struct WorkerCommand {
  std::string path = "/proc/self/exe";
  std::vector<std::string> args;
};

namespace {

void close_fd(int& fd) noexcept {
  if (fd >= 0)
    ::close(fd);
  fd = -1;
}

// `fd`, moved off the descriptors a worker's start puts its own on (it
// must not be overwritten before it is moved there); close-on-exec. -1
// when it cannot be moved, or stays.
int moved_off(int fd, const worker::Descriptors& fds) noexcept {
  if (fd < fds.command || fd > fds.output)
    return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  ::close(fd);
  return moved >= fds.command && moved <= fds.output ? -1 : moved;
}

// The first loaded address and the interpreter (PT_INTERP) of the main
// program, the first object dl_iterate_phdr reports.
struct MainProgram {
  std::uintptr_t loaded = 0;
  const char* interpreter = nullptr;
};

int note_main_program(dl_phdr_info* info, std::size_t, void* into) {
  auto& main = *static_cast<MainProgram*>(into);
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type == PT_INTERP)
      main.interpreter = reinterpret_cast<const char*>(info->dlpi_addr + segment.p_vaddr);
    if (segment.p_type == PT_LOAD && main.loaded == 0)
      main.loaded = info->dlpi_addr + segment.p_vaddr;
  }
  return 1;
}

bool same_file(const char* a, const char* b) noexcept {
  struct stat first {};
  struct stat second {};
  return ::stat(a, &first) == 0 && ::stat(b, &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

// The file mapped at `address`, as /proc/self/maps names it.
std::optional<std::string> file_mapped_at(std::uintptr_t address) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    unsigned long start = 0;
    unsigned long end = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx", &start, &end) != 2 || address < start ||
        address >= end) {
      continue;
    }
    const std::size_t path = line.find('/');
    if (path == std::string::npos)
      return std::nullopt;
    return line.substr(path);
  }
  return std::nullopt;
}

// Started through the dynamic loader (`ld.so PROGRAM`), /proc/self/exe is
// the loader: it runs the workers too, given the program's path and name.
WorkerCommand worker_command(const std::string& program) {
  WorkerCommand command;
  const std::string argument(worker::kWorkerArgument);
  command.args = {program, argument};
  MainProgram main;
  ::dl_iterate_phdr(&note_main_program, &main);
  if (main.interpreter == nullptr || !same_file("/proc/self/exe", main.interpreter))
    return command;
  if (const std::optional<std::string> executable = file_mapped_at(main.loaded))
    command.args = {main.interpreter, "--argv0", program, *executable, argument};
  return command;
}

// What /proc says `link` (of another process) points to; none when it
// cannot be read.
std::optional<std::string> read_link(const std::string& link) {
  char target[PATH_MAX];
  const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
  if (length < 0)
    return std::nullopt;
  return std::string(target, static_cast<std::size_t>(length));
}

// The name of the process at /proc's `process` (its comm), which a
// process that ended but is not yet reaped still has; none when it cannot
// be read.
std::optional<std::string> read_name(const std::string& process) {
  std::ifstream comm(process + "/comm");
  std::string name;
  if (!std::getline(comm, name))
    return std::nullopt;
  return name;
}

// The name the kernel gives a process started by `path`: its last piece,
// cut to the 15 bytes a name holds.
std::string process_name(std::string_view path) {
  constexpr std::size_t kLongest = 15;
  return std::string(path.substr(path.rfind('/') + 1).substr(0, kLongest));
}

// A started worker and the parent's ends of its pipes; or the error of its start.
struct Spawned {
  pid_t pid = 0;
  int command_fd = -1;  // the parent writes
  int report_fd = -1;   // the parent reads
  int error = 0;
};

// Starts a worker as `command` says: its pipes, the note's page and its
// output on its descriptors (worker_descriptors()), nothing else open
// above them (the worker closes those below), no signal blocked (what its
// cases start inherits it). It leaves the signals that stop a run to the
// run (a stop sent to the process group, Ctrl-C, is the run's to act on:
// it ends its workers itself).
Spawned spawn_worker(const WorkerCommand& command, const worker::Descriptors& fds, int note_fd,
                     int output_fd) {
  Spawned spawned;
  int command_pipe[2];
  int report_pipe[2];
  if (::pipe2(command_pipe, O_CLOEXEC) != 0) {
    spawned.error = errno;
    return spawned;
  }
  if (::pipe2(report_pipe, O_CLOEXEC) != 0) {
    spawned.error = errno;
    ::close(command_pipe[0]);
    ::close(command_pipe[1]);
    return spawned;
  }
  int child_command = moved_off(command_pipe[0], fds);
  int child_report = moved_off(report_pipe[1], fds);
  spawned.command_fd = moved_off(command_pipe[1], fds);
  spawned.report_fd = moved_off(report_pipe[0], fds);
  if (child_command < 0 || child_report < 0 || spawned.command_fd < 0 || spawned.report_fd < 0) {
    spawned.error = EMFILE;
    for (int* fd : {&child_command, &child_report, &spawned.command_fd, &spawned.report_fd})
      close_fd(*fd);
    return spawned;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, child_command, fds.command);
  posix_spawn_file_actions_adddup2(&actions, child_report, fds.report);
  if (note_fd >= 0)
    posix_spawn_file_actions_adddup2(&actions, note_fd, fds.note_page);
  posix_spawn_file_actions_adddup2(&actions, output_fd, fds.output);
  posix_spawn_file_actions_addclosefrom_np(&actions, fds.output + 1);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t nothing;
  sigemptyset(&nothing);
  posix_spawnattr_setsigmask(&attributes, &nothing);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  std::vector<char*> argv;
  for (const std::string& arg : command.args)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const int error = ::posix_spawn(&spawned.pid, command.path.c_str(), &actions, &attributes,
                                  argv.data(), environ);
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
