// Executing one case: its thread, its capture, its failure report and the
// judgement of its outcome.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "runner/case.h"
#include "runner/result.h"
#include "runner/run/capture.h"
#include "runner/run/report_queue.h"
#include "runner/run/stack_pool.h"
#include "runner/settings.h"

namespace runner {

// How a body ended.
struct BodyOutcome {
  enum class Kind : std::uint8_t { Returned, FailedWithText, FailedWithNonText };
  Kind kind = Kind::Returned;
  std::string message;    // FailedWithText
  std::string type_name;  // FailedWithNonText: the type identity
};

// The judgement of a case from how its body ended (should_panic modes, then
// the time limit).
CaseResult judge_case(const CaseDescriptor& descriptor, const BodyOutcome& outcome,
                      std::optional<Duration> duration,
                      const std::optional<TimeThresholds>& time_options);

// A thread that ended abnormally after its case reported Passed turns the
// result into FailedWithNote "panicked after reporting success".
CaseResult judge_after_join(CaseResult result, bool ended_abnormally);

struct CaseSettings {
  bool capture = true;
  bool run_tests = true;
  bool bench_mode = false;  // measure benchmark bodies instead of running once
  std::optional<TimeThresholds> time_options;
  // Time the case without time_options too (the JUnit file's times).
  bool timed = false;
};

// Runs a case on the current thread (steps: capture, body, failure report,
// judgement) and hands its report to `deliver`, its last step: what
// `descriptor`, `settings` and `capture` refer to may go once `deliver` is
// called. Captures into `capture` when given.
void execute_case(std::size_t sequence, const CaseDescriptor& descriptor,
                  const CaseSettings& settings, const std::function<void(CaseReport&&)>& deliver,
                  CaptureBuffer* capture = nullptr);

// Whether a case runs with `settings`: not an ignored one, nor any with
// run_tests off (both are reported Ignored without running).
inline bool case_runs(const CaseDescriptor& descriptor, const CaseSettings& settings) noexcept {
  return settings.run_tests && !descriptor.ignore;
}

// pthread_create, replaceable in tests to simulate refusals.
using ThreadCreateFn = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

// How a case was started.
struct CaseStart {
  enum class Kind : std::uint8_t { Thread, NoThread, SpawnError };
  Kind kind = Kind::NoThread;
  pthread_t thread{};
  StackPool::Stack stack;  // Thread: its stack, to give back once it is joined
  // Thread: what the case captures, until its report is taken from the
  // queue (it goes with the report).
  const CaptureBuffer* capture = nullptr;
  int error = 0;  // SpawnError: the system error number
};

// Starts a case: an ignored case (or any case with run_tests off) reports
// Ignored at once; otherwise a thread named after the case runs it on a
// stack of `stacks`, or the current thread runs it when a thread limit
// refuses a new one (EAGAIN, also for want of memory for its stack). Any
// other refusal (EINVAL for a stack size no address space holds) is
// answered as SpawnError and nothing is reported.
CaseStart start_case(std::size_t sequence, const CaseDescriptor& descriptor,
                     const CaseSettings& settings, const std::shared_ptr<ReportQueue>& queue,
                     StackPool& stacks, ThreadCreateFn create = &pthread_create);

// Starts `main(argument)` on a thread of its own, on `stack` (a
// StackPool's); answers the error of `create`, 0 when it started. The
// thread readies itself to run cases there (prepare_case_thread).
int start_thread_on(const StackPool::Stack& stack, void* (*main)(void*), void* argument,
                    pthread_t& thread, ThreadCreateFn create = &pthread_create);

// Names this thread after the case `name`, for failure reports and, but on
// the process's main thread, for the system (os_thread_name).
void name_thread_after(std::string_view name);

// Waits for a case thread; answers true when it ended abnormally.
bool join_case_thread(pthread_t thread);

// The name the OS gets for a case thread: at most 15 bytes, cut at a
// character boundary.
std::string os_thread_name(std::string_view name);

}  // namespace runner
