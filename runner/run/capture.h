// Per-thread capture of what a case writes.
//
// While a CaptureScope is active on a thread, everything that thread writes
// through the runner's print facility (print, eprint) or through std::cout,
// std::cerr and std::clog lands in the scope's buffer, stdout and stderr
// alike, in the order written. Without an active scope those writes go to
// file descriptors 1 and 2 a whole line per write, so that lines of threads
// writing at once never cut each other: a thread's unfinished line waits
// for its line feed, a flush (std::flush, std::endl), the end of its scope
// or the end of the thread.
//
// Not captured: raw writes to file descriptors (write(2)), C stdio (printf,
// puts), and writes from threads that a case starts itself.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace runner {

// The runner's print facility: a case's standard output and standard error.
void print(std::string_view text);
void eprint(std::string_view text);

// Routes std::cout, std::cerr and std::clog through the capture, and clears
// what would flush them without being asked (std::cerr's unitbuf, the ties
// to std::cout). Once per process; later calls do nothing.
void install_routing_streams();

// What a case's thread captures. Only that thread appends to it, but the
// run loop may copy it while the thread still writes (a run stopped under
// a running case): each append takes its lock, which nobody else takes
// but for that one copy, so it is never contended in a run that goes on.
class CaptureBuffer {
 public:
  void append(std::string_view text);
  // Hands over what was captured, at the case's end; a copy after it
  // answers nothing.
  std::string take() noexcept;
  // What was captured so far, unless it has been handed over (the case's
  // report is then on its way).
  std::optional<std::string> copy() const;
  // What was captured so far, read without the lock: for the crash path,
  // on this buffer's own thread inside a signal handler, where the thread
  // itself may hold the lock. A crash inside an append may show it torn.
  std::string_view view_without_lock() const noexcept { return text_; }

 private:
  mutable std::mutex lock_;
  std::string text_;
  bool taken_ = false;
};

// Captures this thread's output while alive (when `enabled`), into
// `buffer`, or into a buffer of its own when that is null. Either way, the
// thread's unfinished lines are written when it starts capturing and when
// it stops.
class CaptureScope {
 public:
  explicit CaptureScope(bool enabled, CaptureBuffer* buffer = nullptr) noexcept;
  ~CaptureScope();
  CaptureScope(const CaptureScope&) = delete;
  CaptureScope& operator=(const CaptureScope&) = delete;

  // Stops capturing and hands over what was captured.
  std::string finish() noexcept;

 private:
  CaptureBuffer own_;
  CaptureBuffer* buffer_;
  CaptureBuffer* previous_ = nullptr;
  bool active_ = false;
};

// The current thread's capture buffer, or null when nothing is captured.
CaptureBuffer* current_capture() noexcept;

// Stops capturing on this thread (whatever scope is active) and answers
// what had been captured, for the failure hook.
std::string abandon_capture() noexcept;

// What this thread has captured so far, for the crash path: no lock and no
// copy (CaptureBuffer::view_without_lock); empty when nothing is captured.
std::string_view captured_for_crash() noexcept;

// Where a process that runs cases for another one (a worker) sends what
// they capture: each piece, as it is written, goes to `stream` instead of
// the buffer, which stays empty; the other process keeps it, and has it
// even when this one dies. Set once, before any case runs; null (the
// default) keeps it in the buffer.
using CaptureStream = void (*)(std::string_view piece) noexcept;
void stream_captures_to(CaptureStream stream) noexcept;
bool captures_are_streamed() noexcept;

}  // namespace runner
