#include "runner/run/worker.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <memory>
#include <optional>

#include "runner/backtrace.h"
#include "runner/concat.h"
#include "runner/coverage.h"
#include "runner/run/capture.h"
#include "runner/run/case_exec.h"
#include "runner/run/crash_handler.h"
#include "runner/run/failure.h"
#include "runner/run/fatal_end.h"
#include "runner/run/run_process.h"
#include "runner/run/stack_pool.h"
#include "runner/run/stop_signals.h"
#include "runner/run/worker_output.h"
#include "runner/run/worker_protocol.h"
#include "runner/write.h"

namespace runner::worker {

namespace {

// What a pipe was when the worker started, to tell a case that put
// something else on its descriptor.
struct PipeIdentity {
  dev_t device = 0;
  ino_t inode = 0;
};

PipeIdentity identity_of(int fd) noexcept {
  struct stat status {};
  if (::fstat(fd, &status) != 0)
    return {};
  return {status.st_dev, status.st_ino};
}

// The worker's link to the run, set once at its start: what the capture
// stream and the crash sink, plain functions, reach.
struct Link {
  Descriptors fds;
  std::uint64_t nonce = 0;
  std::unique_ptr<WorkerOutput> output;
  PipeIdentity command;
  PipeIdentity report;
};
Link g_link;

// Whether descriptor `fd` still holds the pipe `pipe` was taken of.
bool still_holds(int fd, const PipeIdentity& pipe) noexcept {
  const PipeIdentity now = identity_of(fd);
  return now.inode == pipe.inode && now.device == pipe.device;
}

// How the case left descriptor `fd`, which held one of the pipes.
EndCause lost_pipe(int fd) noexcept {
  EndCause cause;
  cause.kind = ::fcntl(fd, F_GETFD) < 0 ? EndCause::Kind::PipeClosed : EndCause::Kind::PipeReplaced;
  cause.fd = fd;
  return cause;
}

// Reads exactly `size` bytes into `into`; false at the end of the pipe (the
// parent closed it or died) or on an error.
bool read_exactly(int fd, char* into, std::size_t size) noexcept {
  while (size > 0) {
    const ssize_t got = ::read(fd, into, size);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      return false;
    into += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

// A full WorkerOutput, to the parent.
void send_output(std::uint64_t generation, std::string_view bytes) noexcept {
  (void)write_all(g_link.fds.report, output_head(g_link.nonce, generation, bytes.size()).view());
  (void)write_all(g_link.fds.report, bytes);
}

// What a case captures, into the memory the parent reads.
void stream_output(std::string_view text) noexcept {
  // A child the case forked says nothing to the run.
  if (forked_from_run_process())
    return;
  g_link.output->append(text, &send_output);
}

// The crash path's sink: the parent reads the cause where it reads what
// the case wrote, whatever the pipe holds.
void note_crash(std::string_view, const CrashCause& cause) noexcept {
  EndCause end;
  end.kind = EndCause::Kind::Crashed;
  end.crash = cause;
  g_link.output->note_end(end);
}

// The first message, or nothing when the parent is gone.
std::optional<RunSetup> read_run_setup(int fd) {
  char bytes[kRunSetupSize];
  if (!read_exactly(fd, bytes, sizeof bytes))
    return std::nullopt;
  return decode_run_setup(std::string_view(bytes, sizeof bytes));
}

// The next case; nothing when the parent closed the pipe, or when the case
// before took it away (closed, or replaced it).
std::optional<RunCase> read_run_case() {
  if (!still_holds(g_link.fds.command, g_link.command))
    return std::nullopt;
  char bytes[kRunCaseSize];
  if (!read_exactly(g_link.fds.command, bytes, sizeof bytes))
    return std::nullopt;
  return decode_run_case(std::string_view(bytes, sizeof bytes));
}

// Ends the worker, its coverage data written: a normal end.
[[noreturn]] void end_worker() {
  write_coverage_data();
  ::_exit(0);
}

// The worker's cases, run one after the other on one thread.
struct CaseLoop {
  std::span<const CaseDescriptor> cases;
  CaseSettings settings;
  StackPool::Stack stack;  // the thread's
};

// Runs each case the parent sends on this thread, named after it
// meanwhile, and sends its judgement, until the parent closes its pipe.
void run_cases_here(CaseLoop& loop) {
  while (const std::optional<RunCase> run = read_run_case()) {
    if (run->index >= loop.cases.size())
      return;
    // Selected to run: an ignored case that runs (--include-ignored) runs.
    CaseDescriptor descriptor = loop.cases[run->index];
    descriptor.ignore = false;
    loop.settings.bench_mode = run->bench_mode;
    name_thread_after(descriptor.name);
    set_current_case(&descriptor);
    g_link.output->begin_case();
    bool parent_gone = false;
    // Sent as the case ends, before a thread that the case ended unwinds.
    execute_case(0, descriptor, loop.settings, [&parent_gone](CaseReport&& report) {
      set_current_case(nullptr);
      // A case that took the pipe to the parent away cannot say how it
      // ended: it says so in the shared memory, and the worker ends.
      if (!still_holds(g_link.fds.report, g_link.report)) {
        g_link.output->note_end(lost_pipe(g_link.fds.report));
        end_worker();
      }
      Done done;
      done.result = std::move(report.result);
      done.duration = report.duration;
      done.last = !still_holds(g_link.fds.command, g_link.command);
      parent_gone =
          static_cast<bool>(write_all(g_link.fds.report, done_message(g_link.nonce, done)));
    });
    if (parent_gone)
      return;
  }
}

void* case_loop_main(void* argument) {
  auto& loop = *static_cast<CaseLoop*>(argument);
  prepare_case_thread(loop.stack);
  run_cases_here(loop);
  // The parent is done with this worker: it ends here, without waking the
  // thread that waits for this one.
  end_worker();
}

// The parent's cases when no thread can run them: each answered with
// `error`, which stops the parent's run as it would without workers.
void refuse_cases(int error) {
  while (read_run_case()) {
    Done done;
    done.spawn_error = error;
    if (write_all(g_link.fds.report, done_message(g_link.nonce, done)))
      return;
  }
}

}  // namespace

bool is_worker(std::span<const std::string> args) noexcept {
  return args.size() == 2 && args[1] == kWorkerArgument;
}

void run_worker(std::span<const CaseDescriptor> cases) {
  // Dies with the parent (its main thread, which started it), even one
  // killed outright; one that died before this is no longer the parent.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  claim_run_process();
  quiet_broken_pipes();
  leave_stop_signals_to_the_run();
  const Descriptors fds = worker_descriptors();
  const std::optional<RunSetup> setup = read_run_setup(fds.command);
  if (!setup) {
    // Started by hand, or by a run that died at once: nothing to run.
    (void)write_all(STDERR_FILENO, concat({"error: `", kWorkerArgument,
                                           "` is for the processes a run starts itself\n"}));
    ::_exit(101);
  }
  if (::getppid() != setup->parent)
    ::_exit(101);
  g_link.fds = fds;
  g_link.nonce = setup->nonce;
  if (setup->note_page)
    adopt_backtrace_note(fds.note_page);
  g_link.output = WorkerOutput::adopt(fds.output);
  // Nothing else of the run's reaches a case: what the parent had open
  // without close-on-exec, below the pipes and above them. And what a case
  // starts does not hold the pipes: the run sees this process end when it
  // ends, whatever outlives it.
  ::close_range(3, static_cast<unsigned>(fds.command) - 1, 0);
  ::close_range(static_cast<unsigned>(fds.report) + 1, UINT_MAX, 0);
  for (const int fd : {fds.command, fds.report})
    (void)::fcntl(fd, F_SETFD, FD_CLOEXEC);
  g_link.command = identity_of(fds.command);
  g_link.report = identity_of(fds.report);
  if (!g_link.output) {
    refuse_cases(ENOMEM);
    end_worker();
  }

  // As runner_main readies a run in one process.
  set_backtrace_style(setup->backtrace);
  install_routing_streams();
  if (setup->capture) {
    stream_captures_to(&stream_output);
    install_failure_hook();
  }
  install_crash_handler();
  set_crash_sink(&note_crash);

  // One thread runs every case, renamed for each: a thread of their own,
  // on a stack of the run's size with its guard and signal stack, as in
  // the parent, without starting a thread per case.
  CaseLoop loop;
  loop.cases = cases;
  loop.settings.capture = setup->capture;
  loop.settings.time_options = setup->time_options;
  loop.settings.timed = setup->timed;
  StackPool stacks(static_cast<std::size_t>(setup->stack_size));
  const auto [stack, error_taking] = stacks.take();
  int error = error_taking;
  pthread_t thread{};
  if (error == 0) {
    loop.stack = stack;
    error = start_thread_on(stack, &case_loop_main, &loop, thread);
  }
  if (error == 0) {
    // It ends the worker when the parent closes its pipe; a case that ends
    // it (its judgement sent) ends the worker here.
    pthread_join(thread, nullptr);
  } else if (error == EAGAIN) {
    // A thread limit: the cases run here, as the parent's would.
    run_cases_here(loop);
  } else {
    refuse_cases(error);
  }
  end_worker();
}

}  // namespace runner::worker
