#include "runner/run_loop.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runner/backtrace.h"
#include "runner/concat.h"
#include "runner/environment.h"
#include "runner/report/durations.h"
#include "runner/report/fan_out.h"
#include "runner/report/formats.h"
#include "runner/report/log_formatter.h"
#include "runner/report/machine_formatters.h"
#include "runner/report/term_color.h"
#include "runner/run/capture.h"
#include "runner/run/fatal_end.h"
#include "runner/run/scheduler.h"
#include "runner/run/selection.h"
#include "runner/run/shuffle.h"
#include "runner/run/stop_cause.h"
#include "runner/run/worker_pool.h"
#include "runner/write.h"

namespace runner {

namespace {

constexpr std::string_view kRunLoopFile = "runner/run_loop.cpp";

RunOutcome output_error(std::error_code error) {
  RunOutcome outcome;
  outcome.kind = RunOutcome::Kind::OutputError;
  outcome.error = error;
  return outcome;
}

// A file the run writes beside its report could not be created or
// written: "cannot write " + `what` (which file, and `path`).
RunOutcome file_error(std::string_view what, const std::string& path, std::error_code error) {
  RunOutcome outcome;
  outcome.kind = RunOutcome::Kind::FileError;
  outcome.error = error;
  outcome.message = concat({"cannot write ", what, path, ": ", describe_io_error(error)});
  return outcome;
}

// The JUnit file at `path` could not be created or written.
RunOutcome junit_file_error(const std::string& path, std::error_code error) {
  return file_error("the JUnit report to ", path, error);
}

// A test filter of the build system that selects no case: a run that
// selects none passes, so the line is the only sign of a mistyped filter.
// Answers the outcome of a failure to write it, or nothing.
std::optional<RunOutcome> warn_of_an_empty_selection(const RunSettings& settings,
                                                     const Selection& selection) {
  const std::optional<std::string>& path = settings.files.warnings;
  if (!path || !settings.test_filter || selection.every_shard != 0)
    return std::nullopt;
  const std::string line = concat({variable_name(Variable::TestFilter), "=", *settings.test_filter,
                                   " selected no test case\n"});
  if (auto error = append_to_file(*path, line))
    return file_error("the test warnings file ", *path, error);
  return std::nullopt;
}

// A failure that stops the process on the main thread, here in the runner.
RunOutcome main_thread_failure(std::string message,
                               SourceLocation where = SourceLocation::current()) {
  RunOutcome outcome;
  outcome.kind = RunOutcome::Kind::MainThreadFailure;
  outcome.message = std::move(message);
  outcome.path = kRunLoopFile;
  outcome.where = where;
  return outcome;
}

// The formatters of a run, colour aside.
FormatterSettings run_formatter_settings(const RunSettings& run) {
  const RunnerOptions& options = run.options;
  FormatterSettings settings;
  settings.multithreaded = run.threads.count > 1;
  settings.show_output = options.show_output;
  settings.time_options = options.time_options;
  return settings;
}

// The executable's name: the last piece of the program name (empty when
// that ends with a slash).
std::string_view executable_name(std::string_view program) {
  const std::size_t slash = program.rfind('/');
  return slash == std::string_view::npos ? program : program.substr(slash + 1);
}

// The name of the JUnit file's suite: the executable's, then, when the
// cases are split among shards, "shard K of N", K counting from 1 as
// Bazel's folders of shards do. Empty without an executable's name.
std::string junit_suite_name(std::string_view executable, const Shard& shard) {
  if (executable.empty() || shard.count <= 1)
    return std::string(executable);
  return concat({executable, " shard ", std::to_string(shard.index + 1), " of ",
                 std::to_string(shard.count)});
}

// Where the log file's line of a case goes: a run logs each result before
// its report line, a listing names each case in its report first.
enum class LogOrder : std::uint8_t { BeforeReport, AfterReport };

// The reports of a listing or a run: the chosen format's formatter (or the
// context's) writing to the context's output, with --logfile the log file's
// beside it and, for a run with a JUnit file, the JUnit formatter writing
// there last, all fed by one fan-out.
class Reports {
 public:
  // `make` builds the chosen format's formatter.
  Reports(const RunContext& context, MakeFormatter make, FormatterSettings settings)
      : chosen_(context.formatter), out_(*context.out) {
    if (chosen_ == nullptr) {
      owned_chosen_ = make(out_, std::move(settings));
      chosen_ = owned_chosen_.get();
    }
  }

  // Opens the log file, if there is one, and feeds the formatters; answers
  // the outcome of a failure to create it (an output error), or nothing.
  std::optional<RunOutcome> open(const std::optional<std::string>& logfile, LogOrder order) {
    if (logfile) {
      if (auto error = log_file_.open(*logfile))
        return output_error(error);
      log_ = make_log_formatter(log_file_);
    }
    if (log_ && order == LogOrder::BeforeReport)
      fan_out_.add(*log_, log_file_);
    fan_out_.add(*chosen_, out_);
    if (log_ && order == LogOrder::AfterReport)
      fan_out_.add(*log_, log_file_);
    return std::nullopt;
  }

  // Creates the JUnit file at `path`, and any folder above it that is
  // missing, and feeds it the run's document, the bytes --format junit
  // prints with `settings` (its suite's name among them) but for each case's
  // time: the one the run measured, with or without time options. Answers
  // the outcome of a failure to create it, or nothing.
  std::optional<RunOutcome> add_junit_file(const std::string& path, FormatterSettings settings) {
    junit_path_ = &path;
    if (auto error = junit_file_.open(path, FileSink::MissingFolders::Create))
      return junit_file_error(path, error);
    junit_ = make_junit_formatter(junit_file_, std::move(settings));
    fan_out_.add(*junit_, junit_file_, CaseTimes::Measured);
    return std::nullopt;
  }

  FanOutFormatter& formatter() { return fan_out_; }

  // The outcome of a write error of the fan-out: the JUnit file's own, or
  // the report's output error.
  RunOutcome failure(std::error_code error) const {
    if (junit_path_ != nullptr && junit_file_.error())
      return junit_file_error(*junit_path_, junit_file_.error());
    return output_error(error);
  }

 private:
  ReportFormatter* chosen_;
  std::unique_ptr<ReportFormatter> owned_chosen_;
  OutputSink& out_;
  FileSink log_file_;
  std::unique_ptr<ReportFormatter> log_;
  const std::string* junit_path_ = nullptr;
  FileSink junit_file_;
  std::unique_ptr<ReportFormatter> junit_;
  FanOutFormatter fan_out_;
};

// The report side of a schedule: each event goes to the formatters, and
// the first write error so far stops the run; a case done is tallied after
// its report line, which sees the tally as it was before. A case's duration
// goes to the formatters that show what the run measured, and to the others
// when `durations_reported` (time options).
class RunReporter final : public ScheduleListener {
 public:
  RunReporter(FanOutFormatter& formatter, bool durations_reported)
      : formatter_(formatter), durations_reported_(durations_reported) {}

  RunTally tally;

  std::error_code run_begin(std::size_t count, std::optional<std::uint64_t> seed) {
    formatter_.run_begin(count, seed);
    return formatter_.error();
  }
  std::error_code case_begin(const CaseDescriptor& descriptor) override {
    formatter_.case_begin(descriptor);
    return formatter_.error();
  }
  std::error_code case_running_long(const CaseDescriptor& descriptor) override {
    formatter_.case_running_long(descriptor);
    return formatter_.error();
  }
  std::error_code case_done(CaseReport&& report) override {
    formatter_.case_end(report.descriptor, report.result,
                        durations_reported_ ? report.duration : std::nullopt, report.duration,
                        report.output);
    if (auto error = formatter_.error())
      return error;
    tally.record(std::move(report));
    return {};
  }
  // A failure like any other, timed by how long it ran, its note on a line
  // of its own after what the case wrote.
  std::error_code case_stopped(CaseReport&& report, StopCause cause, Duration ran_for) override {
    report.duration = ran_for;
    report.fail_with_note(concat({"the run was stopped by ", cause.name(),
                                  " after the case had run for ", format_case_duration(ran_for)}));
    return case_done(std::move(report));
  }
  // Cases that never started leave the run: counted as filtered out.
  void leave_out_unstarted() {
    tally.filtered_out += tally.total - tally.current_test_count();
    tally.total = tally.current_test_count();
  }
  std::error_code run_end(Duration exec_time) {
    tally.exec_time = exec_time;
    formatter_.run_end(tally);
    return formatter_.error();
  }

 private:
  FanOutFormatter& formatter_;
  bool durations_reported_;
};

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
// warnings; the time limit holds however many run at once.
Schedule case_schedule(const RunSettings& settings, const RunContext& context) {
  const RunnerOptions& options = settings.options;
  Schedule schedule;
  schedule.thread_limit = settings.threads.count;
  if (settings.threads.count > 1)
    schedule.long_running_warning = context.long_running_warning;
  schedule.time_limit = settings.case_time_limit;
  schedule.create_thread = context.create_thread;
  schedule.stack_size = settings.stack_size;
  schedule.settings.capture = !options.no_capture;
  schedule.settings.run_tests = options.run_tests;
  schedule.settings.time_options = options.time_options;
  schedule.settings.timed = settings.files.junit.has_value();
  schedule.fail_fast = options.fail_fast;
  return schedule;
}

// The workers of a run that isolates its cases, `to_run` of which run.
WorkerPool::Settings worker_settings(const RunSettings& settings, const Schedule& schedule,
                                     const RunContext& context, std::size_t to_run) {
  WorkerPool::Settings workers;
  workers.program = context.program;
  workers.setup.capture = schedule.settings.capture;
  workers.setup.timed = schedule.settings.timed;
  workers.setup.time_options = schedule.settings.time_options;
  workers.setup.stack_size = settings.stack_size;
  workers.setup.backtrace = backtrace_style();
  workers.slots = schedule.thread_limit;
  workers.cases = to_run;
  return workers;
}

// "failed to spawn WHAT to run test: " + the system's error.
RunOutcome spawn_failure(std::string_view what, int error,
                         SourceLocation where = SourceLocation::current()) {
  return main_thread_failure(
      concat({"failed to spawn ", what, " to run test: ", std::strerror(error), " (os error ",
              std::to_string(error), ")"}),
      where);
}

}  // namespace

RunOutcome list_cases(const RunSettings& settings, std::span<const CaseDescriptor> cases,
                      const RunContext& context) {
  const RunnerOptions& options = settings.options;
  // Listings never use colour, and write no JUnit file.
  Reports reports(context, report_format(options.format).listing(), FormatterSettings{});
  if (std::optional<RunOutcome> failed = reports.open(options.logfile, LogOrder::AfterReport))
    return *failed;
  FanOutFormatter& formatter = reports.formatter();
  formatter.list_begin();
  if (auto error = formatter.error())
    return output_error(error);
  std::size_t tests = 0;
  std::size_t benchmarks = 0;
  std::size_t ignored = 0;
  for (const SelectedCase& item : select_cases(settings, cases).cases) {
    const bool bench = item.descriptor.is_benchmark();
    ++(bench ? benchmarks : tests);
    if (item.descriptor.ignore)
      ++ignored;
    formatter.list_entry(item.descriptor, bench ? "benchmark" : "test");
    if (auto error = formatter.error())
      return output_error(error);
  }
  formatter.list_end(tests, benchmarks, ignored);
  if (auto error = formatter.error())
    return output_error(error);
  return {};
}

RunOutcome run_cases(const RunSettings& settings, std::span<const CaseDescriptor> cases,
                     const RunContext& context) {
  using Clock = std::chrono::steady_clock;
  const RunnerOptions& options = settings.options;

  // An invalid thread count stops the run before any report text.
  if (settings.threads.failure)
    return main_thread_failure(*settings.threads.failure);

  // The chosen format's formatter is coloured by the options and the
  // terminal, the JUnit file's never.
  const FormatterSettings plain = run_formatter_settings(settings);
  FormatterSettings chosen = plain;
  chosen.palette =
      make_palette(decide_color(options.color, options.no_capture, context.stdout_is_terminal),
                   settings.terminal);
  Reports reports(context, report_format(options.format).make, std::move(chosen));
  if (std::optional<RunOutcome> failed = reports.open(options.logfile, LogOrder::BeforeReport))
    return *failed;
  if (const std::optional<std::string>& junit = settings.files.junit) {
    // Its suite is named after the executable and the shard, so that the
    // files of several executables and shards merged into one report tell
    // their cases apart.
    FormatterSettings file = plain;
    const std::string suite = junit_suite_name(executable_name(context.program), settings.shard);
    if (!suite.empty()) {
      file.junit_suite = suite;
      file.junit_package = executable_name(context.program);
    }
    if (std::optional<RunOutcome> failed = reports.add_junit_file(*junit, std::move(file)))
      return *failed;
  }
  // A case that ends the process from inside is reported in the run's
  // format, and leaves no document half written.
  const FatalEndWatch fatal_end(settings.files.junit, report_format(options.format).fatal);
  install_routing_streams();
  const Clock::time_point run_start = Clock::now();

  Selection selection = select_cases(settings, cases);
  if (std::optional<RunOutcome> failed = warn_of_an_empty_selection(settings, selection))
    return *failed;
  std::vector<SelectedCase> selected = std::move(selection.cases);
  // Benchmarks run as plain tests unless benchmarking; then after all tests.
  std::vector<SelectedCase> benchmarks;
  if (options.run_benchmarks) {
    std::vector<SelectedCase> tests;
    for (SelectedCase& item : selected) {
      (item.descriptor.is_benchmark() ? benchmarks : tests).push_back(std::move(item));
    }
    selected = std::move(tests);
  }
  RunReporter reporter(reports.formatter(), options.time_options.has_value());
  const std::size_t total = selected.size() + benchmarks.size();
  reporter.tally.total = total;
  reporter.tally.filtered_out = cases.size() - total;

  Schedule schedule = case_schedule(settings, context);
  schedule.queue = std::make_shared<ReportQueue>();
  // Isolated, the workers start first: their start-ups overlap the rest
  // of the run's.
  std::unique_ptr<WorkerPool> workers;
  if (settings.isolate) {
    std::size_t to_run = benchmarks.size();
    for (const SelectedCase& item : selected)
      to_run += case_runs(item.descriptor, schedule.settings) ? 1 : 0;
    if (to_run > 0) {
      WorkerPool::Made made =
          WorkerPool::start(worker_settings(settings, schedule, context, to_run), schedule.queue);
      if (made.error != 0)
        return spawn_failure("process", made.error);
      workers = std::move(made.pool);  // none: the run goes on in-process
      schedule.workers = workers.get();
    }
  }
  if (context.run_starting)
    context.run_starting(schedule.queue);
  const std::optional<std::uint64_t> seed = run_seed(options, context);
  if (auto error = reporter.run_begin(total, seed))
    return reports.failure(error);
  if (seed) {
    shuffle_cases(std::span<SelectedCase>(selected), *seed,
                  [](const SelectedCase& item) { return item.descriptor.name; });
  }

  ScheduleEnd end = run_schedule(selected, total, schedule, reporter);
  if (end.kind == ScheduleEnd::Kind::Finished && !benchmarks.empty()) {
    // Measured one at a time, each on a thread of its own as a test runs,
    // while this thread waits: a stop finds it free to report.
    schedule.thread_limit = 1;
    schedule.long_running_warning.reset();
    schedule.settings.bench_mode = true;
    schedule.settings.run_tests = true;
    end = run_schedule(benchmarks, total, schedule, reporter);
  }

  RunOutcome outcome;
  switch (end.kind) {
    case ScheduleEnd::Kind::SpawnError:
      outcome = spawn_failure("thread", end.spawn_error);
      break;
    case ScheduleEnd::Kind::WorkerSpawnError:
      outcome = spawn_failure("process", end.spawn_error);
      break;
    case ScheduleEnd::Kind::OutputError:
      outcome = reports.failure(end.output_error);
      break;
    case ScheduleEnd::Kind::Stopped:
      reporter.leave_out_unstarted();
      [[fallthrough]];
    case ScheduleEnd::Kind::Finished:
    case ScheduleEnd::Kind::FailedFast:
      if (auto error =
              reporter.run_end(std::chrono::duration_cast<Duration>(Clock::now() - run_start))) {
        outcome = reports.failure(error);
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
