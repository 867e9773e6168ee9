#include "runner/run/worker.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <memory>
#include <optional>

#include "runner/backtrace.h"
#include "runner/run/capture.h"
#include "runner/run/case_exec.h"
#include "runner/run/crash_handler.h"
#include "runner/run/failure.h"
#include "runner/run/report_queue.h"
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

}  // namespace

bool is_worker(std::span<const std::string> args) noexcept {
  return args.size() == 2 && args[1] == kWorkerArgument;
}

void run_worker(std::span<const CaseDescriptor> cases) {
  // Dies with the parent (its main thread, which started it), even one
  // killed outright; one that died before this is no longer the parent.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  const std::optional<RunSetup> setup = read_run_setup();
  if (!setup || ::getppid() != setup->parent)
    ::_exit(0);
  adopt_backtrace_note(kNotePageFd);

  // As runner_main readies a run in one process.
  set_backtrace_style(setup->backtrace);
  install_routing_streams();
  if (setup->capture) {
    stream_captures_to(&stream_output);
    install_failure_hook();
  }
  install_crash_handler();
  set_crash_sink(&send_crash);

  CaseSettings settings;
  settings.capture = setup->capture;
  settings.time_options = setup->time_options;
  settings.timed = setup->timed;
  StackPool stacks(static_cast<std::size_t>(setup->stack_size));
  const auto queue = std::make_shared<ReportQueue>();
  while (const std::optional<RunCase> run = read_run_case()) {
    if (run->index >= cases.size())
      break;
    // Selected to run: an ignored case that runs (--include-ignored) runs.
    CaseDescriptor descriptor = cases[run->index];
    descriptor.ignore = false;
    settings.bench_mode = run->bench_mode;
    const CaseStart start = start_case(0, descriptor, settings, queue, stacks);
    Done done;
    if (start.kind == CaseStart::Kind::SpawnError) {
      done.spawn_error = start.error;
    } else {
      CaseReport report = queue->pop();
      done.result = std::move(report.result);
      done.duration = report.duration;
      if (start.kind == CaseStart::Kind::Thread) {
        done.result = judge_after_join(std::move(done.result), join_case_thread(start.thread));
        stacks.give_back(start.stack);
      }
    }
    if (write_all(kReportFd, done_message(done)))
      break;  // the parent is gone
  }
  // Without static destructors: a thread that a case started may still run.
  ::_exit(0);
}

}  // namespace runner::worker
