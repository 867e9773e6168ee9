#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

#include "runner/backtrace.h"
#include "runner/cli/options.h"
#include "runner/concat.h"
#include "runner/report/output.h"
#include "runner/run/crash_handler.h"
#include "runner/run/failure.h"
#include "runner/run/fatal_end.h"
#include "runner/run/process_end.h"
#include "runner/run/run_process.h"
#include "runner/run/stop_cause.h"
#include "runner/run/stop_signals.h"
#include "runner/run/worker.h"
#include "runner/run_loop.h"
#include "runner/runner.h"
#include "runner/write.h"

namespace runner {

namespace {

constexpr std::string_view kRunnerMainFile = "runner/runner_main.cpp";

// Every way runner_main ends the process. Once the premature-exit file is
// created, each of them removes it first: only an end that is not the
// runner's own (a crash, an exit from inside a case) leaves it behind.
// After a run stopped by a signal, the process ends by that signal, as it
// would have without the runner's report.
class Ending {
 public:
  // Creates the premature-exit file at `path`; a failure ends the process.
  void mark_premature_exit(const std::string& path) {
    if (auto error = touch_file(path))
      refuse(
          concat({"cannot create the premature exit file ", path, ": ", describe_io_error(error)}));
    premature_exit_file_ = &path;
  }

  // From now on, end by what stopped the run, if anything did: by its
  // signal instead of with an exit status (a time limit has none).
  void end_by(std::optional<StopCause> stop) {
    if (stop)
      signal_ = stop->signal();
  }

  [[noreturn]] void exit(int status, bool abandoned = false) const {
    unmark();
    if (signal_) {
      std::fflush(nullptr);
      end_process_by_signal(*signal_);
    }
    if (abandoned) {
      // Cases are still running: end without waiting for them and without
      // running static destructors under their feet.
      std::fflush(nullptr);
      ::_exit(status);
    }
    std::exit(status);
  }

  // "error: " + message, exit status 101.
  [[noreturn]] void refuse(std::string_view message, bool abandoned = false) const {
    (void)write_all(STDERR_FILENO, concat({"error: ", message, "\n"}));
    exit(101, abandoned);
  }

  [[noreturn]] void io_error(const std::error_code& error, bool abandoned = false) const {
    refuse(concat({"io error when listing tests: ", describe_io_error(error)}), abandoned);
  }

  [[noreturn]] void main_thread_failure(std::string_view path, SourceLocation where,
                                        std::string_view message) const {
    unmark();
    fail_on_main_thread(path, where, message);
  }

 private:
  void unmark() const {
    if (premature_exit_file_ != nullptr)
      ::unlink(premature_exit_file_->c_str());
  }

  const std::string* premature_exit_file_ = nullptr;
  std::optional<int> signal_;
};

}  // namespace

void runner_main(std::span<const std::string> args, std::span<const CaseDescriptor> cases) {
  // A worker of another run, which decided everything for it.
  if (worker::is_worker(args))
    worker::run_worker(cases);
  // What a case forks from now on is the case's own.
  claim_run_process();
  // The environment, once, before anything else.
  const Environment environment = process_environment();
  // A reader that went away becomes a write error (EPIPE), not a silent death.
  quiet_broken_pipes();
  const Resolution resolution =
      resolve_settings(args, environment, std::thread::hardware_concurrency());
  // Once for the whole process, before any failure report.
  set_backtrace_style(resolution.backtrace);

  Ending ending;
  const ParseOutcome& parsed = resolution.answer;
  if (auto* help = std::get_if<HelpRequested>(&parsed)) {
    if (auto error = write_all(STDOUT_FILENO, help->text))
      ending.io_error(error);
    ending.exit(0);
  }
  if (auto* usage = std::get_if<UsageError>(&parsed))
    ending.refuse(usage->message);
  if (auto* failure = std::get_if<MainThreadFailure>(&parsed))
    ending.main_thread_failure(kRunnerMainFile, SourceLocation::current(), failure->message);
  const Accepted& accepted = std::get<Accepted>(parsed);
  const RunSettings& settings = accepted.settings;

  // The build system's files, before anything is written.
  if (const std::optional<std::string>& path = settings.files.premature_exit)
    ending.mark_premature_exit(*path);
  if (const std::optional<std::string>& path = settings.files.shard_status) {
    if (auto error = touch_file(*path))
      ending.refuse(
          concat({"cannot create the shard status file ", *path, ": ", describe_io_error(error)}));
  }

  if (const Notice& notice = accepted.notice; !notice.text.empty()) {
    if (notice.to_standard_error) {
      (void)write_all(STDERR_FILENO, notice.text);
    } else if (auto error = write_all(STDOUT_FILENO, notice.text)) {
      ending.io_error(error);
    }
  }

  // Lives until the process ends: runner_main never returns.
  FdSink standard_output(STDOUT_FILENO);
  RunContext context;
  context.program = args.empty() ? context.program : args.front();
  context.out = &standard_output;
  context.stdout_is_terminal = ::isatty(STDOUT_FILENO) == 1;

  RunOutcome outcome;
  if (settings.options.list) {
    outcome = list_cases(settings, cases, context);
  } else {
    if (!settings.options.no_capture)
      install_failure_hook();
    install_crash_handler();
    StopSignalWatch watch;
    context.run_starting = [&watch](const std::shared_ptr<ReportQueue>& queue) {
      // A watch that cannot start (a thread limit) leaves the signals their
      // default action, and the run goes on: a signal then ends the process
      // as it would without the runner, without a report.
      (void)watch.start(queue);
    };
    outcome = run_cases(settings, cases, context);
    // The signals have their default action again, and the process ends by
    // what stopped the run, the cause the report's notes name. A signal
    // that came after the last case stopped no case and left the report
    // whole, but it still ends the process: it was sent to end it.
    ending.end_by(watch.finish());
  }
  switch (outcome.kind) {
    case RunOutcome::Kind::MainThreadFailure:
      ending.main_thread_failure(outcome.path, outcome.where, outcome.message);
    case RunOutcome::Kind::OutputError:
      ending.io_error(outcome.error, outcome.abandoned);
    case RunOutcome::Kind::FileError:
      ending.refuse(outcome.message, outcome.abandoned);
    case RunOutcome::Kind::Failed:
      ending.exit(101, outcome.abandoned);
    case RunOutcome::Kind::Succeeded:
      break;
  }
  ending.exit(0, outcome.abandoned);
}

}  // namespace runner
