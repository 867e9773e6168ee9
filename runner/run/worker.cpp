#include "runner/run/worker.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <optional>

#include "runner/backtrace.h"
#include "runner/concat.h"
#include "runner/run/capture.h"
#include "runner/run/case_exec.h"
#include "runner/run/crash_handler.h"
#include "runner/run/failure.h"
#include "runner/run/run_process.h"
#include "runner/run/stack_pool.h"
#include "runner/run/worker_protocol.h"
#include "runner/write.h"

namespace runner::worker {

namespace {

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

// What a case captures, to the parent as it is written.
void stream_output(std::string_view text) noexcept {
  // A child the case forked says nothing to the run.
  if (forked_from_run_process())
    return;
  do {
    (void)write_all(kReportFd, output_message(text).view());
    text.remove_prefix(std::min(text.size(), kMaxOutputPiece));
  } while (!text.empty());
}

// The crash path's sink: the parent names the cause, and has what the
// case wrote already.
void send_crash(std::string_view, const CrashCause& cause) noexcept {
  (void)write_all(kReportFd, crash_message(cause).view());
}

// The first message, or nothing when the parent is gone.
std::optional<RunSetup> read_run_setup() {
  char bytes[kRunSetupSize];
  if (!read_exactly(kCommandFd, bytes, sizeof bytes))
    return std::nullopt;
  return decode_run_setup(std::string_view(bytes, sizeof bytes));
}

std::optional<RunCase> read_run_case() {
  char bytes[kRunCaseSize];
  if (!read_exactly(kCommandFd, bytes, sizeof bytes))
    return std::nullopt;
  return decode_run_case(std::string_view(bytes, sizeof bytes));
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
    bool parent_gone = false;
    // Sent as the case ends, before a thread that the case ended unwinds.
    execute_case(0, descriptor, loop.settings, [&parent_gone](CaseReport&& report) {
      set_current_case(nullptr);
      Done done;
      done.result = std::move(report.result);
      done.duration = report.duration;
      parent_gone = static_cast<bool>(write_all(kReportFd, done_message(done)));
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
  ::_exit(0);
}

// The parent's cases when no thread can run them: each answered with
// `error`, which stops the parent's run as it would without workers.
void refuse_cases(int error) {
  while (read_run_case()) {
    Done done;
    done.spawn_error = error;
    if (write_all(kReportFd, done_message(done)))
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
  const std::optional<RunSetup> setup = read_run_setup();
  if (!setup) {
    // Started by hand, or by a run that died at once: nothing to run.
    (void)write_all(STDERR_FILENO, concat({"error: `", kWorkerArgument,
                                           "` is for the processes a run starts itself\n"}));
    ::_exit(101);
  }
  if (::getppid() != setup->parent)
    ::_exit(101);
  adopt_backtrace_note(kNotePageFd);
  // What a case starts does not hold the pipes: the run sees this
  // process end when it ends, whatever outlives it.
  for (const int fd : {kCommandFd, kReportFd})
    (void)::fcntl(fd, F_SETFD, FD_CLOEXEC);

  // As runner_main readies a run in one process.
  set_backtrace_style(setup->backtrace);
  install_routing_streams();
  if (setup->capture) {
    stream_captures_to(&stream_output);
    install_failure_hook();
  }
  install_crash_handler();
  set_crash_sink(&send_crash);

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
  ::_exit(0);
}

}  // namespace runner::worker
