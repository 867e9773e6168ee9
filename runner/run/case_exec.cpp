#include "runner/run/case_exec.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <exception>

#include "runner/bench.h"
#include "runner/concat.h"
#include "runner/run/capture.h"
#include "runner/run/crash_handler.h"
#include "runner/run/failure.h"
#include "runner/run/run_process.h"
#include "text/debug_quote.h"

namespace runner {

namespace detail {
// Calls the case body. Kept as its own frame (not inlined, not a tail call)
// so that short backtraces can stop at it.
[[gnu::noinline]] void call_case_body(void (*body)()) {
  body();
  asm volatile("" ::: "memory");
}

[[gnu::noinline]] void call_bench_body(void (*bench)(Bencher&), Bencher& bencher) {
  bench(bencher);
  asm volatile("" ::: "memory");
}
}  // namespace detail

CaseResult judge_case(const CaseDescriptor& descriptor, const BodyOutcome& outcome,
                      std::optional<Duration> duration,
                      const std::optional<TimeThresholds>& time_options) {
  using Mode = ShouldPanic::Mode;
  using Kind = BodyOutcome::Kind;
  const bool returned = outcome.kind == Kind::Returned;
  CaseResult result;
  switch (descriptor.should_panic.mode) {
    case Mode::No:
      result = returned ? CaseResult::passed() : CaseResult::failed();
      break;
    case Mode::Yes:
    case Mode::YesWithMessage: {
      if (returned) {
        std::string note = "test did not panic as expected";
        if (!descriptor.source_path.empty()) {
          note += " at ";
          note += descriptor.source_path;
          note += concat({":", std::to_string(descriptor.start_line), ":",
                          std::to_string(descriptor.start_col)});
        }
        result = CaseResult::failed_with_note(std::move(note));
        break;
      }
      if (descriptor.should_panic.mode == Mode::Yes) {
        result = CaseResult::passed();
        break;
      }
      const std::string_view expected = descriptor.should_panic.expected;
      if (outcome.kind == Kind::FailedWithText) {
        if (outcome.message.find(expected) != std::string::npos) {
          result = CaseResult::passed();
        } else {
          result = CaseResult::failed_with_note(
              concat({"panic did not contain expected string\n      panic message: ",
                      text::debug_quoted(outcome.message),
                      "\n expected substring: ", text::debug_quoted(expected)}));
        }
      } else {
        result = CaseResult::failed_with_note(concat(
            {"expected panic with string value,\n found non-string value: `", outcome.type_name,
             "`\n     expected substring: ", text::debug_quoted(expected)}));
      }
      break;
    }
  }
  if (result.kind == CaseResult::Kind::Passed && duration && time_options &&
      time_options->error_on_excess && time_options->is_critical(descriptor.kind, *duration)) {
    result = CaseResult::over_ensured_time();
  }
  return result;
}

CaseResult judge_after_join(CaseResult result, bool ended_abnormally) {
  if (ended_abnormally && result.kind == CaseResult::Kind::Passed) {
    return CaseResult::failed_with_note("panicked after reporting success");
  }
  return result;
}

void execute_case(std::size_t sequence, const CaseDescriptor& descriptor,
                  const CaseSettings& settings, const std::function<void(CaseReport&&)>& deliver,
                  CaptureBuffer* capture_buffer) {
  using Clock = std::chrono::steady_clock;
  CaptureScope capture(settings.capture, capture_buffer);
  const bool timed = settings.timed || settings.time_options;
  const Clock::time_point start = timed ? Clock::now() : Clock::time_point{};

  BodyOutcome outcome;
  FailureSite site{descriptor.source_path, descriptor.start_line, descriptor.start_col};
  bool recorded_stack = false;
  std::optional<BenchSummary> measured;
  clear_recorded_stack();

  // Steps after the body: failure report, end of capture, judgement.
  auto finish = [&]() {
    if (outcome.kind == BodyOutcome::Kind::FailedWithText) {
      report_failure(site, outcome.message, recorded_stack);
    } else if (outcome.kind == BodyOutcome::Kind::FailedWithNonText) {
      report_failure(site, "uncaught exception of type " + outcome.type_name);
    }
    CaseReport report;
    report.sequence = sequence;
    report.descriptor = descriptor;
    report.output = capture.finish();
    if (timed) {
      report.duration = std::chrono::duration_cast<Duration>(Clock::now() - start);
    }
    if (measured && outcome.kind == BodyOutcome::Kind::Returned) {
      report.result = CaseResult::measured(*measured);
    } else {
      report.result = judge_case(descriptor, outcome, report.duration, settings.time_options);
    }
    deliver(std::move(report));
  };

  try {
    if (descriptor.is_benchmark()) {
      Bencher bencher(settings.bench_mode);
      detail::call_bench_body(descriptor.bench, bencher);
      if (settings.bench_mode)
        measured = bencher.summary();
    } else {
      detail::call_case_body(descriptor.body);
    }
  } catch (const CaseFailure& failure) {
    outcome.kind = BodyOutcome::Kind::FailedWithText;
    outcome.message = failure.message();
    site.line = failure.location().line;
    site.column = failure.location().column;
    recorded_stack = true;
  } catch (const std::exception& error) {
    outcome.kind = BodyOutcome::Kind::FailedWithText;
    outcome.message = error.what();
  } catch (...) {
    if (!std::current_exception()) {
      // No C++ exception: the thread is unwinding because pthread_exit or a
      // cancellation ended it inside the body. Report, then let it end as it
      // was asked to. (A handler for abi::__forced_unwind& would bind a
      // reference to the null object the runtime gives for it.)
      outcome.kind = BodyOutcome::Kind::FailedWithText;
      outcome.message = "the case's thread was ended before its body returned";
      if (in_run_process())
        finish();
      throw;
    }
    outcome.kind = BodyOutcome::Kind::FailedWithNonText;
    outcome.type_name = current_exception_type_name();
  }
  if (!in_run_process()) {
    // A child the case forked, back from the body: it ends here, with a
    // status its parent can read, before anything of it reaches the run.
    ::_exit(outcome.kind == BodyOutcome::Kind::Returned ? 0 : 101);
  }
  finish();
}

std::string os_thread_name(std::string_view name) {
  constexpr std::size_t kMax = 15;  // the kernel keeps 16 bytes with the NUL
  name = name.substr(0, name.find('\0'));
  if (name.size() <= kMax)
    return std::string(name);
  std::size_t cut = kMax;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
    --cut;
  return std::string(name.substr(0, cut));
}

namespace {

// Returned by a case thread that ended normally.
char g_normal_exit;

// A case on its way to its thread and its report on the way back: the
// thread that starts the case allocates it and the run loop frees it with
// the report, so the case's thread neither allocates nor frees it.
struct CaseJob final : ReportEnvelope {
  CaseJob(std::size_t sequence, const CaseDescriptor& descriptor, const CaseSettings& settings,
          std::shared_ptr<ReportQueue> queue)
      : sequence(sequence), descriptor(descriptor), settings(settings), queue(std::move(queue)) {}

  std::size_t sequence;
  CaseDescriptor descriptor;
  CaseSettings settings;
  std::shared_ptr<ReportQueue> queue;
  StackPool::Stack stack;  // its thread's, with its signal stack
  // Here rather than on the case's stack, so that the run loop can read it
  // while the case runs.
  CaptureBuffer capture;
};

// Runs the job's case on this thread, then sends the job with its report
// (also when the thread is ended inside the body).
void run_job(std::unique_ptr<CaseJob> job) {
  set_current_case(&job->descriptor);
  execute_case(
      job->sequence, job->descriptor, job->settings,
      [&job](CaseReport&& report) {
        job->report = std::move(report);
        set_current_case(nullptr);
        // The queue may outlive the run loop (an abandoned case): hold it
        // while the job, which holds it too, goes.
        const std::shared_ptr<ReportQueue> queue = std::move(job->queue);
        queue->send(std::move(job));
      },
      &job->capture);
}

void* case_thread_main(void* argument) {
  std::unique_ptr<CaseJob> job(static_cast<CaseJob*>(argument));
  prepare_case_thread(job->stack);
  name_thread_after(job->descriptor.name);
  run_job(std::move(job));
  return &g_normal_exit;
}

}  // namespace

void name_thread_after(std::string_view name) {
  set_current_thread_name(name);
  // The process's main thread keeps its name, the process's (what ps
  // shows, and how a run tells a worker that became another program).
  if (on_main_thread())
    return;
  const std::string os_name = os_thread_name(name);
  pthread_setname_np(pthread_self(), os_name.c_str());
}

int start_thread_on(const StackPool::Stack& stack, void* (*main)(void*), void* argument,
                    pthread_t& thread, ThreadCreateFn create) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  if (stack.base != nullptr)
    pthread_attr_setstack(&attributes, stack.base, stack.size);
  else
    pthread_attr_setstacksize(&attributes, stack.size);
  const int error = create(&thread, &attributes, main, argument);
  pthread_attr_destroy(&attributes);
  return error;
}

CaseStart start_case(std::size_t sequence, const CaseDescriptor& descriptor,
                     const CaseSettings& settings, const std::shared_ptr<ReportQueue>& queue,
                     StackPool& stacks, ThreadCreateFn create) {
  CaseStart start;
  if (!case_runs(descriptor, settings)) {
    CaseReport report;
    report.sequence = sequence;
    report.descriptor = descriptor;
    report.result = CaseResult::ignored();
    queue->push(std::move(report));
    return start;
  }
  auto job = std::make_unique<CaseJob>(sequence, descriptor, settings, queue);
  const auto [stack, error_taking] = stacks.take();
  int error = error_taking;
  if (error == 0) {
    job->stack = stack;
    error = start_thread_on(stack, &case_thread_main, job.get(), start.thread, create);
  }
  if (error == 0) {
    start.capture = &job->capture;
    job.release();  // the thread owns it now
    start.kind = CaseStart::Kind::Thread;
    start.stack = stack;
    return start;
  }
  stacks.give_back(stack);
  if (error == EAGAIN) {
    // A thread limit: run the case here, named after it and with nothing
    // blocked meanwhile, as on a thread of its own.
    const std::string_view previous_name = current_thread_name();
    set_current_thread_name(descriptor.name);
    sigset_t nothing;
    sigset_t previous_mask;
    sigemptyset(&nothing);
    pthread_sigmask(SIG_SETMASK, &nothing, &previous_mask);
    run_job(std::move(job));
    pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
    set_current_thread_name(previous_name);
    return start;
  }
  start.kind = CaseStart::Kind::SpawnError;
  start.error = error;
  return start;
}

bool join_case_thread(pthread_t thread) {
  void* result = nullptr;
  if (pthread_join(thread, &result) != 0)
    return true;
  return result != &g_normal_exit;
}

}  // namespace runner
