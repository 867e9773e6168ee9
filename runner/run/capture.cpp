#include "runner/run/capture.h"

#include <unistd.h>

#include <iostream>
#include <mutex>
#include <streambuf>

#include "runner/report/output.h"

namespace runner {

namespace {

thread_local std::string* t_capture = nullptr;

// Appends to the capture buffer when one is active, else writes to `fd`.
void route(int fd, const char* data, std::size_t size) {
  if (std::string* buffer = t_capture) {
    buffer->append(data, size);
    return;
  }
  // A write error is dropped: the shared stream's error state would
  // otherwise silence every later case.
  (void)write_all(fd, std::string_view(data, size));
}

// An unbuffered stream buffer that routes each piece at once. It holds no
// state besides the descriptor, so threads can share it without locking.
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
  int sync() override { return 0; }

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

void install_capturing_streams() {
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
  });
}

CaptureScope::CaptureScope(bool enabled) noexcept {
  if (!enabled)
    return;
  previous_ = t_capture;
  t_capture = &buffer_;
  active_ = true;
}

CaptureScope::~CaptureScope() {
  if (active_ && t_capture == &buffer_)
    t_capture = previous_;
}

std::string CaptureScope::finish() noexcept {
  if (active_) {
    if (t_capture == &buffer_)
      t_capture = previous_;
    active_ = false;
  }
  return std::move(buffer_);
}

std::string* current_capture() noexcept {
  return t_capture;
}

std::string abandon_capture() noexcept {
  std::string* buffer = t_capture;
  t_capture = nullptr;
  if (buffer == nullptr)
    return {};
  return std::move(*buffer);
}

}  // namespace runner
