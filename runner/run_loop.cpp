#include "runner/run_loop.h"

#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>

#include "runner/backtrace.h"
#include "runner/concat.h"
#include "runner/report/formats.h"
#include "runner/report/term_color.h"
#include "runner/run/capture.h"
#include "runner/run/case_exec.h"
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

bool is_failure(const CaseResult& result) {
  using Kind = CaseResult::Kind;
  return result.kind == Kind::Failed || result.kind == Kind::FailedWithNote ||
         result.kind == Kind::OverTimeLimit;
}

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
    FormatterSettings settings;
    const bool color = decide_color(options.color, options.no_capture, context.stdout_is_terminal);
    settings.palette = make_palette(color, context.env);
    settings.multithreaded = multithreaded;
    settings.show_output = options.show_output;
    settings.time_options = options.time_options;
    owned = report_format(options.format).make(*context.out, std::move(settings));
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
  RunReporter run(*formatter, *context.out, log);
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
  if (auto error = run.run_begin(run.tally.total, seed))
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
      if (auto error = run.case_begin(item.descriptor))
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
        if (auto error = run.case_begin(item.descriptor)) {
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
            if (auto error = run.case_timeout(*running[sequence].descriptor)) {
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
          if (auto error =
                  run.run_end(std::chrono::duration_cast<Duration>(Clock::now() - run_start))) {
            RunOutcome failed = output_error(error);
            failed.abandoned = true;
            return failed;
          }
          outcome.kind =
              run.tally.succeeded() ? RunOutcome::Kind::Succeeded : RunOutcome::Kind::Failed;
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
      if (auto error = run.case_begin(item.descriptor))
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

  if (auto error = run.run_end(std::chrono::duration_cast<Duration>(Clock::now() - run_start)))
    return output_error(error);
  RunOutcome outcome;
  outcome.kind = run.tally.succeeded() ? RunOutcome::Kind::Succeeded : RunOutcome::Kind::Failed;
  return outcome;
}

}  // namespace runner
