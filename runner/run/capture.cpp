#include "runner/run/capture.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <iostream>
#include <mutex>
#include <streambuf>

#include "runner/write.h"

namespace runner {

namespace {

thread_local CaptureBuffer* t_capture = nullptr;

CaptureStream g_stream = nullptr;

// A write to a pipe of at most PIPE_BUF bytes is never split by another
// writer's; longer runs of lines go out in writes of at most this size.
constexpr std::size_t kWholeWrite = PIPE_BUF;

// Writes what `held` holds up to its last line feed, each write ending at a
// line feed (a line longer than kWholeWrite goes in pieces of that size);
// with `partial` the unfinished line too. Keeps what is not written.
void write_lines(int fd, std::string& held, bool partial) noexcept {
  std::string_view rest = held;
  while (!rest.empty()) {
    const std::size_t last_feed = rest.substr(0, kWholeWrite).rfind('\n');
    std::size_t size = 0;
    if (last_feed != std::string_view::npos) {
      size = last_feed + 1;
    } else if (partial || rest.size() >= kWholeWrite) {
      size = std::min(rest.size(), kWholeWrite);
    } else {
      break;
    }
    // A write error is dropped: the shared stream's error state would
    // otherwise silence every later case.
    (void)write_all(fd, rest.substr(0, size));
    rest.remove_prefix(size);
  }
  held.erase(0, held.size() - rest.size());
}

// What this thread wrote without capture and has not yet written: the
// unfinished line of each descriptor. It goes out when its line ends, at a
// flush, at the end of a case and, at the latest, when the thread ends.
class PendingLines;

// This thread's PendingLines once it has been made, and whether it is gone:
// what the thread's later destructors write goes out at once. Plain values,
// so that a thread that never writes without capture (every case thread
// while capturing) registers no destructor and pays nothing at its end.
thread_local PendingLines* t_pending = nullptr;
thread_local bool t_pending_gone = false;

class PendingLines {
 public:
  PendingLines() noexcept { t_pending = this; }
  PendingLines(const PendingLines&) = delete;
  PendingLines& operator=(const PendingLines&) = delete;
  ~PendingLines() {
    flush();
    t_pending = nullptr;
    t_pending_gone = true;
  }

  void add(int fd, std::string_view text) {
    std::string& held = held_for(fd);
    held.append(text);
    write_lines(fd, held, false);
  }
  void flush(int fd) noexcept { write_lines(fd, held_for(fd), true); }
  void flush() noexcept {
    flush(STDOUT_FILENO);
    flush(STDERR_FILENO);
  }

 private:
  std::string& held_for(int fd) noexcept { return fd == STDERR_FILENO ? err_ : out_; }

  std::string out_;
  std::string err_;
};

// This thread's PendingLines, made (and its destructor registered) at the
// first write that needs it.
PendingLines& pending_lines() {
  thread_local PendingLines lines;
  return lines;
}

void flush_unfinished_lines(int fd) noexcept {
  if (t_pending != nullptr)
    t_pending->flush(fd);
}
void flush_unfinished_lines() noexcept {
  flush_unfinished_lines(STDOUT_FILENO);
  flush_unfinished_lines(STDERR_FILENO);
}

// Appends to the capture buffer when one is active, else writes whole lines
// to `fd`.
void route(int fd, const char* data, std::size_t size) {
  if (CaptureBuffer* buffer = t_capture) {
    buffer->append(std::string_view(data, size));
    return;
  }
  if (t_pending_gone) {
    (void)write_all(fd, std::string_view(data, size));
    return;
  }
  pending_lines().add(fd, std::string_view(data, size));
}

// A stream buffer without a buffer of its own that routes each piece at
// once. It holds no state besides the descriptor, so threads can share it
// without locking; a flush writes this thread's unfinished line.
class RoutingStreambuf final : public std::streambuf {
 public:
  explicit RoutingStreambuf(int fd) : fd_(fd) {}

 protected:
  int_type overflow(int_type ch) override {
    if (traits_type::eq_int_type(ch, traits_type::eof()))
      return traits_type::not_eof(ch);
    const char c = traits_type::to_char_type(ch);
    route(fd_, &c, 1);
    return ch;
  }
  std::streamsize xsputn(const char* data, std::streamsize size) override {
    if (size > 0)
      route(fd_, data, static_cast<std::size_t>(size));
    return size;
  }
  int sync() override {
    flush_unfinished_lines(fd_);
    return 0;
  }

 private:
  int fd_;
};

}  // namespace

void print(std::string_view text) {
  route(STDOUT_FILENO, text.data(), text.size());
}
void eprint(std::string_view text) {
  route(STDERR_FILENO, text.data(), text.size());
}

void install_routing_streams() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Never destroyed: case threads may still write during static destruction.
    auto* out = new RoutingStreambuf(STDOUT_FILENO);
    auto* err = new RoutingStreambuf(STDERR_FILENO);
    std::cout.flush();
    std::cerr.flush();
    std::clog.flush();
    std::cout.rdbuf(out);
    std::cerr.rdbuf(err);
    std::clog.rdbuf(err);
    // A flush writes an unfinished line. std::cerr's flush after every
    // insertion (unitbuf), and the flush of std::cout before each insertion
    // into a stream tied to it, would cut lines a case did not ask to cut.
    std::cerr.unsetf(std::ios_base::unitbuf);
    std::cerr.tie(nullptr);
    std::clog.tie(nullptr);
  });
}

void CaptureBuffer::append(std::string_view text) {
  if (g_stream != nullptr) {
    g_stream(text);
    return;
  }
  std::lock_guard<std::mutex> hold(lock_);
  text_.append(text);
}

std::string CaptureBuffer::take() noexcept {
  std::lock_guard<std::mutex> hold(lock_);
  taken_ = true;
  return std::move(text_);
}

std::optional<std::string> CaptureBuffer::copy() const {
  std::lock_guard<std::mutex> hold(lock_);
  if (taken_)
    return std::nullopt;
  return text_;
}

CaptureScope::CaptureScope(bool enabled, CaptureBuffer* buffer) noexcept
    : buffer_(buffer != nullptr ? buffer : &own_) {
  if (!enabled)
    return;
  // What the thread wrote before goes out before, not after, the case's text.
  flush_unfinished_lines();
  previous_ = t_capture;
  t_capture = buffer_;
  active_ = true;
}

// Compares pointers only: once finished, the buffer may be gone with the
// case's report.
CaptureScope::~CaptureScope() {
  if (active_ && t_capture == buffer_)
    t_capture = previous_;
  flush_unfinished_lines();
}

std::string CaptureScope::finish() noexcept {
  if (active_) {
    if (t_capture == buffer_)
      t_capture = previous_;
    active_ = false;
  }
  flush_unfinished_lines();
  return buffer_->take();
}

CaptureBuffer* current_capture() noexcept {
  return t_capture;
}

std::string abandon_capture() noexcept {
  CaptureBuffer* buffer = t_capture;
  t_capture = nullptr;
  if (buffer == nullptr)
    return {};
  return buffer->take();
}

void stream_captures_to(CaptureStream stream) noexcept {
  g_stream = stream;
}

bool captures_are_streamed() noexcept {
  return g_stream != nullptr;
}

std::string_view captured_for_crash() noexcept {
  const CaptureBuffer* buffer = t_capture;
  return buffer != nullptr ? buffer->view_without_lock() : std::string_view();
}

}  // namespace runner
