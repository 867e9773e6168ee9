#include "runner/run_loop.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "runner/backtrace.h"
#include "runner/concat.h"
#include "runner/report/formats.h"
#include "runner/report/term_color.h"
#include "runner/run/capture.h"
#include "runner/run/log_file.h"
#include "runner/run/reporter.h"
#include "runner/run/scheduler.h"
#include "runner/run/shuffle.h"

namespace runner {

namespace {

constexpr std::string_view kThisFile = "runner/run_loop.cpp";

RunOutcome output_error(std::error_code error) {
  RunOutcome outcome;
  outcome.kind = RunOutcome::Kind::OutputError;
  outcome.error = error;
  return outcome;
}

// A thread creator that always refuses, so that start_case runs the case
// on the calling thread.
int refuse_thread(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) {
  return EAGAIN;
}

// A failure that stops the process on the main thread, here in the runner.
RunOutcome main_thread_failure(std::string message,
                               SourceLocation where = SourceLocation::current()) {
  RunOutcome outcome;
  outcome.kind = RunOutcome::Kind::MainThreadFailure;
  outcome.message = std::move(message);
  outcome.path = kThisFile;
  outcome.where = where;
  return outcome;
}

// The formatter of a run: colour by the options and the terminal.
FormatterSettings run_formatter_settings(const RunnerOptions& options, const RunContext& context,
                                         bool multithreaded) {
  FormatterSettings settings;
  const bool color = decide_color(options.color, options.no_capture, context.stdout_is_terminal);
  settings.palette = make_palette(color, context.env);
  settings.multithreaded = multithreaded;
  settings.show_output = options.show_output;
  settings.time_options = options.time_options;
  return settings;
}

// The seed of a shuffled run: the option, else the wall clock when asked to
// shuffle.
std::optional<std::uint64_t> run_seed(const RunnerOptions& options, const RunContext& context) {
  if (options.shuffle_seed || !options.shuffle)
    return options.shuffle_seed;
  if (context.wall_clock_ns)
    return context.wall_clock_ns();
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
}

// How the selected cases run. One case at a time gets no long-running
// warnings.
Schedule case_schedule(const RunnerOptions& options, const RunContext& context,
                       std::size_t thread_count) {
  Schedule schedule;
  schedule.thread_limit = thread_count;
  if (thread_count > 1)
    schedule.case_timeout = context.case_timeout;
  schedule.create_thread = context.create_thread;
  schedule.stack_size = case_stack_size(context.env(env_names::kMinStack));
  schedule.settings.capture = !options.no_capture;
  schedule.settings.run_tests = options.run_tests;
  schedule.settings.time_options = options.time_options;
  schedule.fail_fast = options.fail_fast;
  return schedule;
}

}  // namespace

RunOutcome list_cases(const RunnerOptions& options, std::span<const CaseDescriptor> cases,
                      const RunContext& context) {
  std::unique_ptr<ReportFormatter> owned;
  ReportFormatter* formatter = context.formatter;
  if (formatter == nullptr) {
    // Listings never use colour.
    owned = report_format(options.format).listing()(*context.out, FormatterSettings{});
    formatter = owned.get();
  }
  LogFile log;
  if (options.logfile) {
    if (auto error = log.open(*options.logfile))
      return output_error(error);
  }
  formatter->list_begin();
  if (auto error = context.out->error())
    return output_error(error);
  std::size_t tests = 0;
  std::size_t benchmarks = 0;
  std::size_t ignored = 0;
  for (const SelectedCase& item : select_cases(options, cases)) {
    const bool bench = item.descriptor.is_benchmark();
    ++(bench ? benchmarks : tests);
    if (item.descriptor.ignore)
      ++ignored;
    formatter->list_entry(item.descriptor, bench ? "benchmark" : "test");
    if (auto error = context.out->error())
      return output_error(error);
    std::string line = "test ";
    line += item.descriptor.name;
    line += '\n';
    if (auto error = log.write(line))
      return output_error(error);
  }
  formatter->list_end(tests, benchmarks, ignored);
  if (auto error = context.out->error())
    return output_error(error);
  return {};
}

RunOutcome run_cases(const RunnerOptions& options, std::span<const CaseDescriptor> cases,
                     const RunContext& context) {
  using Clock = std::chrono::steady_clock;
  set_backtrace_style(backtrace_style_from(context.env(env_names::kBacktrace)));

  // The thread count comes first: an invalid value stops the run before
  // any report text.
  const ThreadCount threads =
      resolve_thread_count(options, context.env, std::thread::hardware_concurrency());
  if (threads.failure)
    return main_thread_failure(*threads.failure);

  std::unique_ptr<ReportFormatter> owned;
  ReportFormatter* formatter = context.formatter;
  if (formatter == nullptr) {
    owned = report_format(options.format)
                .make(*context.out, run_formatter_settings(options, context, threads.count > 1));
    formatter = owned.get();
  }
  LogFile log;
  if (options.logfile) {
    if (auto error = log.open(*options.logfile))
      return output_error(error);
  }
  install_routing_streams();
  const Clock::time_point run_start = Clock::now();

  std::vector<SelectedCase> selected = select_cases(options, cases);
  // Benchmarks run as plain tests unless benchmarking; then after all tests.
  std::vector<SelectedCase> benchmarks;
  if (options.run_benchmarks) {
    std::vector<SelectedCase> tests;
    for (SelectedCase& item : selected) {
      (item.descriptor.is_benchmark() ? benchmarks : tests).push_back(std::move(item));
    }
    selected = std::move(tests);
  }
  RunReporter reporter(*formatter, *context.out, log);
  const std::size_t total = selected.size() + benchmarks.size();
  reporter.tally.total = total;
  reporter.tally.filtered_out = cases.size() - total;

  const std::optional<std::uint64_t> seed = run_seed(options, context);
  if (auto error = reporter.run_begin(total, seed))
    return output_error(error);
  if (seed) {
    shuffle_cases(std::span<SelectedCase>(selected), *seed,
                  [](const SelectedCase& item) { return item.descriptor.name; });
  }

  Schedule schedule = case_schedule(options, context, threads.count);
  ScheduleEnd end = run_schedule(selected, total, schedule, reporter);
  if (end.kind == ScheduleEnd::Kind::Finished && !benchmarks.empty()) {
    // Measured one at a time, on this thread.
    schedule.thread_limit = 1;
    schedule.case_timeout.reset();
    schedule.create_thread = &refuse_thread;
    schedule.settings.bench_mode = true;
    schedule.settings.run_tests = true;
    end = run_schedule(benchmarks, total, schedule, reporter);
  }

  RunOutcome outcome;
  switch (end.kind) {
    case ScheduleEnd::Kind::SpawnError:
      outcome = main_thread_failure(
          concat({"failed to spawn thread to run test: ", std::strerror(end.spawn_error),
                  " (os error ", std::to_string(end.spawn_error), ")"}));
      break;
    case ScheduleEnd::Kind::OutputError:
      outcome = output_error(end.output_error);
      break;
    case ScheduleEnd::Kind::Finished:
    case ScheduleEnd::Kind::FailedFast:
      if (auto error =
              reporter.run_end(std::chrono::duration_cast<Duration>(Clock::now() - run_start))) {
        outcome = output_error(error);
      } else {
        outcome.kind =
            reporter.tally.succeeded() ? RunOutcome::Kind::Succeeded : RunOutcome::Kind::Failed;
      }
      break;
  }
  // The process ends without waiting for cases a stopped run left running.
  outcome.abandoned = end.abandoned;
  return outcome;
}

}  // namespace runner
