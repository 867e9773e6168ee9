#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <variant>

#include "runner/backtrace.h"
#include "runner/cli/options.h"
#include "runner/concat.h"
#include "runner/report/output.h"
#include "runner/run/failure.h"
#include "runner/run_loop.h"
#include "runner/runner.h"

namespace runner {

namespace {

constexpr std::string_view kThisFile = "runner/runner_main.cpp";

[[noreturn]] void end_process(int status, bool abandoned) {
  if (abandoned) {
    // Cases are still running: end without waiting for them and without
    // running static destructors under their feet.
    std::fflush(nullptr);
    ::_exit(status);
  }
  std::exit(status);
}

[[noreturn]] void io_error_exit(const std::error_code& error, bool abandoned) {
  const std::string line =
      concat({"error: io error when listing tests: ", describe_io_error(error), "\n"});
  (void)write_all(STDERR_FILENO, line);
  end_process(101, abandoned);
}

}  // namespace

void runner_main(std::span<const std::string> args, std::span<const CaseDescriptor> cases) {
  // A reader that went away becomes a write error (EPIPE), not a silent death.
  std::signal(SIGPIPE, SIG_IGN);
  const Resolution resolution =
      resolve_settings(args, process_environment(), std::thread::hardware_concurrency());
  // Once for the whole process, before any failure report.
  set_backtrace_style(resolution.backtrace);

  const ParseOutcome& parsed = resolution.answer;
  if (auto* help = std::get_if<HelpRequested>(&parsed)) {
    if (auto error = write_all(STDOUT_FILENO, help->text))
      io_error_exit(error, false);
    end_process(0, false);
  }
  if (auto* usage = std::get_if<UsageError>(&parsed)) {
    (void)write_all(STDERR_FILENO, "error: " + usage->message + "\n");
    end_process(101, false);
  }
  if (auto* failure = std::get_if<MainThreadFailure>(&parsed)) {
    fail_on_main_thread(kThisFile, SourceLocation::current(), failure->message);
  }
  const Accepted& accepted = std::get<Accepted>(parsed);
  const RunSettings& settings = accepted.settings;
  if (const Notice& notice = accepted.notice; !notice.text.empty()) {
    if (notice.to_standard_error) {
      (void)write_all(STDERR_FILENO, notice.text);
    } else if (auto error = write_all(STDOUT_FILENO, notice.text)) {
      io_error_exit(error, false);
    }
  }

  // Lives until the process ends: runner_main never returns.
  FdSink standard_output(STDOUT_FILENO);
  RunContext context;
  context.out = &standard_output;
  context.stdout_is_terminal = ::isatty(STDOUT_FILENO) == 1;

  RunOutcome outcome;
  if (settings.options.list) {
    outcome = list_cases(settings.options, cases, context);
  } else {
    if (!settings.options.no_capture)
      install_failure_hook();
    outcome = run_cases(settings, cases, context);
  }
  switch (outcome.kind) {
    case RunOutcome::Kind::MainThreadFailure:
      fail_on_main_thread(outcome.path, outcome.where, outcome.message);
    case RunOutcome::Kind::OutputError:
      io_error_exit(outcome.error, outcome.abandoned);
    case RunOutcome::Kind::Failed:
      end_process(101, outcome.abandoned);
    case RunOutcome::Kind::Succeeded:
      break;
  }
  end_process(0, outcome.abandoned);
}

}  // namespace runner
