#include "runner/run_loop.h"
#include "runner/concat.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <thread>

#include "runner/capture.h"
#include "runner/console_formatters.h"
#include "runner/failure.h"
#include "runner/machine_formatters.h"
#include "runner/output.h"
#include "runner/shuffle.h"
#include "runner/term_color.h"

namespace runner {

namespace {

constexpr std::string_view kThisFile = "runner/run_loop.cpp";

bool name_matches(std::string_view name, std::string_view filter, bool exact) {
  return exact ? name == filter : name.find(filter) != std::string_view::npos;
}

bool matches_any(std::string_view name, const std::vector<std::string>& filters, bool exact) {
  for (const std::string& filter : filters) {
    if (name_matches(name, filter, exact))
      return true;
  }
  return false;
}

// A positive integer in decimal, with an optional leading "+".
std::optional<std::size_t> parse_positive(std::string_view text) {
  if (!text.empty() && text.front() == '+')
    text.remove_prefix(1);
  if (text.empty())
    return std::nullopt;
  std::size_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9')
      return std::nullopt;
    const std::size_t digit = static_cast<std::size_t>(c - '0');
    if (value > (SIZE_MAX - digit) / 10)
      return std::nullopt;
    value = value * 10 + digit;
  }
  if (value == 0)
    return std::nullopt;
  return value;
}

// The plain result log.
class LogFile {
 public:
  ~LogFile() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  std::error_code open(const std::string& path) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0)
      return {errno, std::system_category()};
    return {};
  }
  std::error_code write(std::string_view text) {
    if (fd_ < 0)
      return {};
    return write_all(fd_, text);
  }

 private:
  int fd_ = -1;
};

std::unique_ptr<ReportFormatter> build_formatter(OutputFormat format, OutputSink& out,
                                                 ConsoleSettings settings) {
  switch (format) {
    case OutputFormat::Pretty:
      return make_pretty_formatter(out, std::move(settings));
    case OutputFormat::Terse:
      return make_terse_formatter(out, std::move(settings));
    case OutputFormat::Json:
      return make_json_formatter(out, settings.show_output);
    case OutputFormat::Junit:
      return make_junit_formatter(out, settings.show_output);
  }
  return make_pretty_formatter(out, std::move(settings));
}

RunOutcome output_error(std::error_code error) {
  RunOutcome outcome;
  outcome.kind = RunOutcome::Kind::OutputError;
  outcome.error = error;
  return outcome;
}

bool is_failure(const CaseResult& result) {
  using Kind = CaseResult::Kind;
  return result.kind == Kind::Failed || result.kind == Kind::FailedWithNote ||
         result.kind == Kind::OverTimeLimit;
}

// The run in progress: formatter, log and tally, and what happens when a
// case is done.
class Run {
 public:
  Run(ReportFormatter& formatter, LogFile& log) : formatter_(formatter), log_(log) {}

  RunTally tally;

  std::error_code case_done(CaseReport report) {
    if (auto error = log_.write(log_line(report.descriptor, report.result, report.duration))) {
      return error;
    }
    if (auto error = formatter_.case_end(report.descriptor, report.result, report.duration,
                                         report.output, tally)) {
      return error;
    }
    using Kind = CaseResult::Kind;
    switch (report.result.kind) {
      case Kind::Passed:
        ++tally.passed;
        tally.successes.push_back({report.descriptor, std::move(report.output)});
        break;
      case Kind::Ignored:
        ++tally.ignored;
        tally.ignores.push_back({report.descriptor, std::move(report.output)});
        break;
      case Kind::Measured:
        ++tally.measured;
        break;
      case Kind::Failed:
        ++tally.failed;
        tally.failures.push_back({report.descriptor, std::move(report.output)});
        break;
      case Kind::FailedWithNote:
        ++tally.failed;
        report.output += "note: " + report.result.note;
        tally.failures.push_back({report.descriptor, std::move(report.output)});
        break;
      case Kind::OverTimeLimit:
        ++tally.failed;
        tally.time_failures.push_back({report.descriptor, std::move(report.output)});
        break;
    }
    return {};
  }

 private:
  ReportFormatter& formatter_;
  LogFile& log_;
};

// A case that is running, by sequence number.
struct Running {
  bool running = false;
  bool has_thread = false;
  pthread_t thread{};
  const CaseDescriptor* descriptor = nullptr;
};

// Runs a case on the current thread (benchmarks are measured one at a time).
int refuse_thread(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) {
  return EAGAIN;
}

RunOutcome spawn_failure(int error) {
  RunOutcome outcome;
  outcome.kind = RunOutcome::Kind::MainThreadFailure;
  outcome.message = concat({"failed to spawn thread to run test: ", std::strerror(error),
                            " (os error ", std::to_string(error), ")"});
  outcome.path = kThisFile;
  outcome.where = SourceLocation::current();
  return outcome;
}

}  // namespace

std::vector<SelectedCase> select_cases(const RunnerOptions& options,
                                       std::span<const CaseDescriptor> cases) {
  std::vector<SelectedCase> selected;
  // One allocation, bounded by the registry's size: growing step by step
  // copies every kept case again and again in a large registry.
  selected.reserve(cases.size());
  for (const CaseDescriptor& descriptor : cases) {
    if (!options.filters.empty() &&
        !matches_any(descriptor.name, options.filters, options.filter_exact)) {
      continue;
    }
    if (matches_any(descriptor.name, options.skip, options.filter_exact))
      continue;
    if (options.exclude_should_panic && descriptor.should_panic.mode != ShouldPanic::Mode::No) {
      continue;
    }
    CaseDescriptor kept = descriptor;
    switch (options.ignored_mode) {
      case IgnoredMode::Normal:
        break;
      case IgnoredMode::Include:
        kept.ignore = false;
        break;
      case IgnoredMode::Only:
        if (!kept.ignore)
          continue;
        kept.ignore = false;
        break;
    }
    selected.push_back({selected.size(), kept});
  }
  return selected;
}

ThreadCount resolve_thread_count(const RunnerOptions& options, const EnvLookup& env) {
  ThreadCount result;
  if (options.test_threads) {
    result.count = *options.test_threads;
    return result;
  }
  if (std::optional<std::string> value = env(env_names::kThreads)) {
    if (std::optional<std::size_t> count = parse_positive(*value)) {
      result.count = *count;
    } else {
      result.failure =
          std::string(env_names::kThreads) + " is `" + *value + "`, should be a positive integer.";
    }
    return result;
  }
  const unsigned processors = std::thread::hardware_concurrency();
  result.count = processors == 0 ? 1 : processors;
  return result;
}

std::string log_line(const CaseDescriptor& descriptor, const CaseResult& result,
                     std::optional<Duration> duration) {
  std::string line;
  using Kind = CaseResult::Kind;
  switch (result.kind) {
    case Kind::Passed:
      line = "ok";
      break;
    case Kind::Failed:
      line = "failed";
      break;
    case Kind::FailedWithNote:
      line = "failed: " + result.note;
      break;
    case Kind::Ignored:
      line = "ignored";
      if (descriptor.ignore_message) {
        line += ": ";
        line += *descriptor.ignore_message;
      }
      break;
    case Kind::Measured:
      line = format_bench_summary(result.bench);
      break;
    case Kind::OverTimeLimit:
      line = "failed (time limit exceeded)";
      break;
  }
  line += ' ';
  line += descriptor.name;
  if (duration)
    line += concat({" <", format_case_duration(*duration), ">"});
  line += '\n';
  return line;
}

RunOutcome list_cases(const RunnerOptions& options, std::span<const CaseDescriptor> cases,
                      const RunContext& context) {
  std::unique_ptr<ReportFormatter> owned;
  ReportFormatter* formatter = context.formatter;
  if (formatter == nullptr) {
    // Listings never use colour; junit lists in the pretty layout.
    const OutputFormat format =
        options.format == OutputFormat::Junit ? OutputFormat::Pretty : options.format;
    owned = build_formatter(format, *context.out, ConsoleSettings{});
    formatter = owned.get();
  }
  LogFile log;
  if (options.logfile) {
    if (auto error = log.open(*options.logfile))
      return output_error(error);
  }
  if (auto error = formatter->list_begin())
    return output_error(error);
  std::size_t tests = 0;
  std::size_t benchmarks = 0;
  std::size_t ignored = 0;
  for (const SelectedCase& item : select_cases(options, cases)) {
    const bool bench = item.descriptor.is_benchmark();
    ++(bench ? benchmarks : tests);
    if (item.descriptor.ignore)
      ++ignored;
    if (auto error = formatter->list_entry(item.descriptor, bench ? "benchmark" : "test")) {
      return output_error(error);
    }
    std::string line = "test ";
    line += item.descriptor.name;
    line += '\n';
    if (auto error = log.write(line))
      return output_error(error);
  }
  if (auto error = formatter->list_end(tests, benchmarks, ignored))
    return output_error(error);
  return {};
}

RunOutcome run_cases(const RunnerOptions& options, std::span<const CaseDescriptor> cases,
                     const RunContext& context) {
  using Clock = std::chrono::steady_clock;
  set_backtrace_style(backtrace_style_from(context.env(env_names::kBacktrace)));

  // The thread count comes first: an invalid value stops the run before
  // any report text.
  const ThreadCount threads = resolve_thread_count(options, context.env);
  if (threads.failure) {
    RunOutcome outcome;
    outcome.kind = RunOutcome::Kind::MainThreadFailure;
    outcome.message = *threads.failure;
    outcome.path = kThisFile;
    outcome.where = SourceLocation::current();
    return outcome;
  }
  const bool multithreaded = threads.count > 1;

  std::unique_ptr<ReportFormatter> owned;
  ReportFormatter* formatter = context.formatter;
  if (formatter == nullptr) {
    ConsoleSettings settings;
    const bool color = decide_color(options.color, options.no_capture, context.stdout_is_terminal);
    settings.palette = make_palette(color, context.env);
    settings.multithreaded = multithreaded;
    settings.show_output = options.show_output;
    settings.time_options = options.time_options;
    owned = build_formatter(options.format, *context.out, std::move(settings));
    formatter = owned.get();
  }
  LogFile log;
  if (options.logfile) {
    if (auto error = log.open(*options.logfile))
      return output_error(error);
  }
  if (!options.no_capture)
    install_capturing_streams();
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
  Run run(*formatter, log);
  run.tally.total = selected.size() + benchmarks.size();
  run.tally.filtered_out = cases.size() - run.tally.total;

  std::optional<std::uint64_t> seed = options.shuffle_seed;
  if (!seed && options.shuffle) {
    seed = context.wall_clock_ns
               ? context.wall_clock_ns()
               : static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                std::chrono::system_clock::now().time_since_epoch())
                                                .count());
  }
  if (auto error = formatter->run_begin(run.tally.total, seed))
    return output_error(error);
  if (seed) {
    shuffle_cases(std::span<SelectedCase>(selected), *seed,
                  [](const SelectedCase& item) { return item.descriptor.name; });
  }

  CaseSettings settings;
  settings.capture = !options.no_capture;
  settings.run_tests = options.run_tests;
  settings.time_options = options.time_options;
  const std::size_t stack_size = case_stack_size(context.env(env_names::kMinStack));
  auto queue = std::make_shared<ReportQueue>();
  bool stopped = false;

  if (!multithreaded) {
    for (const SelectedCase& item : selected) {
      if (auto error = formatter->case_begin(item.descriptor))
        return output_error(error);
      const CaseStart start = start_case(item.sequence, item.descriptor, settings, queue,
                                         stack_size, context.create_thread);
      if (start.kind == CaseStart::Kind::SpawnError)
        return spawn_failure(start.error);
      CaseReport report = queue->pop();
      if (start.kind == CaseStart::Kind::Thread) {
        report.result = judge_after_join(std::move(report.result), join_case_thread(start.thread));
      }
      const bool failure = is_failure(report.result);
      if (auto error = run.case_done(std::move(report)))
        return output_error(error);
      if (failure && options.fail_fast) {
        stopped = true;
        break;
      }
    }
  } else {
    std::vector<Running> running(run.tally.total);  // by sequence number
    std::size_t running_count = 0;
    std::size_t next = 0;
    // Every deadline is its start plus the same timeout, so the queue is
    // in deadline order.
    std::deque<std::pair<Clock::time_point, std::size_t>> deadlines;
    auto abandon = [&]() {
      RunOutcome outcome;
      for (Running& entry : running) {
        if (entry.running && entry.has_thread)
          pthread_detach(entry.thread);
        if (entry.running)
          outcome.abandoned = true;
      }
      return outcome;
    };
    auto fail_with = [&](RunOutcome failure) {
      failure.abandoned = abandon().abandoned;
      return failure;
    };
    while (next < selected.size() || running_count > 0) {
      while (running_count < threads.count && next < selected.size()) {
        const SelectedCase& item = selected[next++];
        deadlines.emplace_back(Clock::now() + context.case_timeout, item.sequence);
        if (auto error = formatter->case_begin(item.descriptor)) {
          return fail_with(output_error(error));
        }
        Running& entry = running[item.sequence];
        entry.running = true;
        entry.descriptor = &item.descriptor;
        ++running_count;
        const CaseStart start = start_case(item.sequence, item.descriptor, settings, queue,
                                           stack_size, context.create_thread);
        if (start.kind == CaseStart::Kind::SpawnError) {
          entry.running = false;
          return fail_with(spawn_failure(start.error));
        }
        entry.has_thread = start.kind == CaseStart::Kind::Thread;
        entry.thread = start.thread;
      }
      std::optional<CaseReport> report;
      while (!report) {
        // Entries of cases that already ended need no warning.
        while (!deadlines.empty() && !running[deadlines.front().second].running) {
          deadlines.pop_front();
        }
        if (deadlines.empty()) {
          report = queue->pop();
          break;
        }
        report = queue->pop_until(deadlines.front().first);
        if (report)
          break;
        const Clock::time_point now = Clock::now();
        while (!deadlines.empty() && deadlines.front().first <= now) {
          const std::size_t sequence = deadlines.front().second;
          deadlines.pop_front();
          if (running[sequence].running) {
            if (auto error = formatter->case_timeout(*running[sequence].descriptor)) {
              return fail_with(output_error(error));
            }
          }
        }
      }
      Running& entry = running[report->sequence];
      entry.running = false;
      --running_count;
      if (entry.has_thread) {
        report->result =
            judge_after_join(std::move(report->result), join_case_thread(entry.thread));
        entry.has_thread = false;
      }
      const bool failure = is_failure(report->result);
      if (auto error = run.case_done(std::move(*report)))
        return fail_with(output_error(error));
      if (failure && options.fail_fast) {
        stopped = true;
        RunOutcome outcome = abandon();
        if (outcome.abandoned) {
          // Finish the report now; the process ends without waiting.
          run.tally.exec_time = std::chrono::duration_cast<Duration>(Clock::now() - run_start);
          bool succeeded = false;
          if (auto error = formatter->run_end(run.tally, succeeded)) {
            RunOutcome failed = output_error(error);
            failed.abandoned = true;
            return failed;
          }
          outcome.kind = succeeded ? RunOutcome::Kind::Succeeded : RunOutcome::Kind::Failed;
          return outcome;
        }
        break;
      }
    }
  }

  if (!stopped) {
    settings.bench_mode = true;
    settings.run_tests = true;
    for (const SelectedCase& item : benchmarks) {
      if (auto error = formatter->case_begin(item.descriptor))
        return output_error(error);
      start_case(item.sequence, item.descriptor, settings, queue, stack_size, &refuse_thread);
      CaseReport report = queue->pop();
      const bool failure = is_failure(report.result);
      if (auto error = run.case_done(std::move(report)))
        return output_error(error);
      if (failure && options.fail_fast)
        break;
    }
  }

  run.tally.exec_time = std::chrono::duration_cast<Duration>(Clock::now() - run_start);
  bool succeeded = false;
  if (auto error = formatter->run_end(run.tally, succeeded))
    return output_error(error);
  RunOutcome outcome;
  outcome.kind = succeeded ? RunOutcome::Kind::Succeeded : RunOutcome::Kind::Failed;
  return outcome;
}

}  // namespace runner
