// What a worker's case captures, in memory the worker shares with the run.
// A write of the case is a copy into it, no system call; only when it is
// full do its bytes go over the pipe, in one large message. Whatever ends
// the worker (a crash, the time limit's kill, a stop), the run reads what
// the case wrote since from the memory itself, so nothing is lost; the
// worker also leaves there why it ends when it cannot say it on its pipe
// (the crash's cause, a pipe the case closed or replaced).
//
// One writer, the worker's case thread (its crash handler included), and
// one reader, the run, which reads while the worker is stopped, gone or
// between cases, or, for a stop, takes a consistent copy while it writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "runner/run/crash_cause.h"

namespace runner::worker {

// Why a worker ended without a word on its pipe, beside its status.
struct EndCause {
  enum class Kind : std::uint8_t {
    None,
    Crashed,       // `crash`: its case's thread received a crash signal
    PipeClosed,    // the case closed descriptor `fd`, its pipe
    PipeReplaced,  // the case put something else on descriptor `fd`
  };
  Kind kind = Kind::None;
  CrashCause crash;
  int fd = -1;

  bool operator==(const EndCause&) const = default;
};

class WorkerOutput {
 public:
  // Bytes a case writes before they go over the pipe.
  static constexpr std::size_t kCapacity = 256 * 1024 - 64;

  // A new one, for the run to hand a worker by descriptor (fd(), close on
  // exec); none when no shared memory can be made.
  static std::unique_ptr<WorkerOutput> make();
  // The worker's view of the one at `fd`, which it closes; none when it
  // cannot be mapped.
  static std::unique_ptr<WorkerOutput> adopt(int fd);

  ~WorkerOutput();
  WorkerOutput(const WorkerOutput&) = delete;
  WorkerOutput& operator=(const WorkerOutput&) = delete;

  // The run's descriptor of it, until close_fd(); -1 once closed.
  int fd() const noexcept { return fd_; }
  void close_fd() noexcept;

  // --- the worker's side: its case thread

  // A case starts: nothing written, no cause.
  void begin_case() noexcept;
  // Sends bytes that fill the memory (and their generation) over the pipe.
  using Flush = void (*)(std::uint64_t generation, std::string_view bytes) noexcept;
  // Adds `text`; each time the memory is full, `flush` takes its bytes,
  // which then start over.
  void append(std::string_view text, Flush flush) noexcept;
  // Why the worker ends (safe in a signal handler).
  void note_end(const EndCause& cause) noexcept;

  // --- the run's side

  // The bytes written since the last flush, with their generation: a
  // consistent copy even while the worker writes.
  struct Tail {
    std::uint64_t generation = 0;
    std::string bytes;
  };
  Tail tail() const;
  EndCause end_cause() const noexcept;

  // The memory's layout (in the source).
  struct Shared;

 private:
  WorkerOutput(Shared* shared, int fd) noexcept : shared_(shared), fd_(fd) {}
  Shared* shared_;
  int fd_;
};

}  // namespace runner::worker
