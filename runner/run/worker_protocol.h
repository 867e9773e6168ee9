// What a run says to the processes that run its cases for it (workers), and
// what they answer, as bytes on two pipes. The parent writes a worker's
// RunSetup once, then a RunCase per case; the worker streams what the case
// captures as Output messages while it runs, and ends the case with Done,
// or, when it crashes, sends Crash before it dies. Both ends are the same
// executable, so the bytes need no versioning; each field still has a fixed
// place and width, so that a unit test pins them.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runner/backtrace.h"
#include "runner/concat.h"
#include "runner/result.h"
#include "runner/run/crash_cause.h"
#include "runner/settings.h"

namespace runner::worker {

// The descriptors a worker finds its pipes and the shared page of the
// backtrace note on (failure.h), whatever they were in the parent.
inline constexpr int kCommandFd = 3;   // reads RunSetup, then RunCase messages
inline constexpr int kReportFd = 4;    // writes Output, Done and Crash messages
inline constexpr int kNotePageFd = 5;  // mapped, then closed, at the start

// How every case of the run is executed: the parent's settings, sent once.
struct RunSetup {
  std::int32_t parent = 0;  // the parent's pid: a worker whose parent is another one is orphaned
  bool capture = true;
  bool timed = false;
  std::optional<TimeThresholds> time_options;
  std::uint64_t stack_size = kDefaultStackSize;
  BacktraceStyle backtrace = BacktraceStyle::Off;

  bool operator==(const RunSetup&) const = default;
};

inline constexpr std::size_t kRunSetupSize = 78;
using RunSetupBytes = FixedText<kRunSetupSize>;
RunSetupBytes encode_run_setup(const RunSetup& setup);
// Nothing when `bytes` is not kRunSetupSize bytes of a RunSetup.
std::optional<RunSetup> decode_run_setup(std::string_view bytes);

// One case to run: its index in the registry, and whether a benchmark is
// measured (the run's benchmarks, after its tests) or run once.
struct RunCase {
  std::uint64_t index = 0;
  bool bench_mode = false;

  bool operator==(const RunCase&) const = default;
};

inline constexpr std::size_t kRunCaseSize = 9;
using RunCaseBytes = FixedText<kRunCaseSize>;
RunCaseBytes encode_run_case(const RunCase& run);
std::optional<RunCase> decode_run_case(std::string_view bytes);

// Worker to parent: a kind and a length, then the content.
enum class MessageKind : std::uint8_t {
  Output = 1,  // bytes the case captured, in the order written
  Done = 2,    // the case ended: its judgement
  Crash = 3,   // the case's thread received a crash signal: the process dies next
};
inline constexpr std::size_t kHeaderSize = 5;
// A whole Output or Crash message fits one write to a pipe that no other
// writer's can cut (PIPE_BUF), and a signal handler's room.
inline constexpr std::size_t kMaxMessage = PIPE_BUF;
inline constexpr std::size_t kMaxOutputPiece = kMaxMessage - kHeaderSize;

// How a case ended in its worker: what the parent's report of it needs
// besides the case and the output it already has.
struct Done {
  CaseResult result;
  std::optional<Duration> duration;
  // Not 0: the worker could not start the case's thread (the system error
  // number), for a reason that stops a run in one process too.
  int spawn_error = 0;
};

using MessageBytes = FixedText<kMaxMessage>;
// An Output message of at most kMaxOutputPiece bytes (more are cut).
MessageBytes output_message(std::string_view piece) noexcept;
// Made without allocating, for a signal handler.
MessageBytes crash_message(const CrashCause& cause) noexcept;
std::string done_message(const Done& done);

// A message as the parent reads it.
struct Message {
  MessageKind kind = MessageKind::Output;
  std::string output;  // Output
  Done done;           // Done
  CrashCause crash;    // Crash
};

enum class Taking : std::uint8_t {
  Taken,       // `message` holds the first message, gone from the inbox
  Incomplete,  // the inbox holds a part of a message, or nothing
  Garbled,     // the inbox starts with bytes that are no message
};
// Takes the first whole message out of `inbox`, the bytes read so far.
Taking take_message(std::string& inbox, Message& message);

}  // namespace runner::worker
