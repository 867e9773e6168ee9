// What a run says to the processes that run its cases for it (workers), and
// what they answer, as bytes on two pipes. The parent writes a worker's
// RunSetup once, then a RunCase per case; the worker ends each case with
// Done. What a case captures goes into memory the two share
// (worker_output.h), and over the pipe as Output only when that is full.
// Each message of the worker carries the run's nonce, so that bytes a case
// writes to the pipe itself are never taken for a message. Both ends are
// the same executable, so the bytes need no versioning; each field still
// has a fixed place and width, so that a unit test pins them.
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
#include "runner/run/worker_output.h"
#include "runner/settings.h"

namespace runner::worker {

// The descriptors a worker finds what the run hands it on, whatever they
// were in the parent: the highest four below the lower of its open-file
// limit (which the run's is) and 1024, out of the way of a case that
// closes or replaces the low ones it expects; the last two are mapped and
// closed at the start.
struct Descriptors {
  int command = 0;    // reads RunSetup, then RunCase messages
  int report = 0;     // writes Output and Done messages
  int note_page = 0;  // the backtrace note's page (failure.h)
  int output = 0;     // the WorkerOutput
};
Descriptors worker_descriptors() noexcept;

// How every case of the run is executed: the parent's settings, sent once.
struct RunSetup {
  std::int32_t parent = 0;  // the parent's pid: a worker whose parent is another one is orphaned
  std::uint64_t nonce = 0;  // in every message of the worker
  bool capture = true;
  bool timed = false;
  bool note_page = false;  // whether a note page is handed over
  std::optional<TimeThresholds> time_options;
  std::uint64_t stack_size = kDefaultStackSize;
  BacktraceStyle backtrace = BacktraceStyle::Off;

  bool operator==(const RunSetup&) const = default;
};

inline constexpr std::size_t kRunSetupSize = 86;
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

// Worker to parent: a kind, a length and the nonce, then the content.
enum class MessageKind : std::uint8_t {
  Output = 1,  // a full WorkerOutput: its generation, then its bytes
  Done = 2,    // the case ended: its judgement
};
inline constexpr std::size_t kHeaderSize = 13;
using Header = FixedText<kHeaderSize>;
// Longest content of each kind: a message that says more is no message,
// told at its header.
inline constexpr std::size_t kMaxOutputContent = 8 + WorkerOutput::kCapacity;
inline constexpr std::size_t kMaxNote = 64 * 1024;
// A Done's fields before its note: the shortest content of a Done.
inline constexpr std::size_t kDoneFields = 39;
inline constexpr std::size_t kMaxDoneContent = kDoneFields + kMaxNote;

// How a case ended in its worker: what the parent's report of it needs
// besides the case and the output it already has.
struct Done {
  CaseResult result;
  std::optional<Duration> duration;
  // Not 0: the worker could not start the case's thread (the system error
  // number), for a reason that stops a run in one process too.
  int spawn_error = 0;
  // The worker ends after this case: the case took its pipe of cases away.
  bool last = false;
};

// The head of an Output message of `generation` (its header and the
// generation), whose `byte_count` bytes follow it.
using OutputHead = FixedText<kHeaderSize + 8>;
OutputHead output_head(std::uint64_t nonce, std::uint64_t generation,
                       std::size_t byte_count) noexcept;
// A Done message; a note longer than kMaxNote is cut.
std::string done_message(std::uint64_t nonce, const Done& done);

// A message as the parent reads it.
struct Message {
  MessageKind kind = MessageKind::Output;
  std::uint64_t generation = 0;  // Output
  std::string output;            // Output
  Done done;                     // Done
};

enum class Taking : std::uint8_t {
  Taken,       // `message` holds the first message, gone from the inbox
  Incomplete,  // the inbox holds a part of a message, or nothing
  Garbled,     // the inbox starts with bytes that are no message of this run
};
// Takes the first whole message out of `inbox`, the bytes read so far.
Taking take_message(std::string& inbox, std::uint64_t nonce, Message& message);

}  // namespace runner::worker
