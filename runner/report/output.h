// Where reports go: sinks, and the texts of output errors.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

#include "runner/write.h"

namespace runner {

// Where a formatter writes. Keeps the first write or flush error and writes
// nothing after it, so that a formatter need not check every piece: what
// reached the output before the error is exactly what a check after each
// piece would have let through. Implementations: a file descriptor and a file
// (unbuffered), and an in-memory buffer for tests and benchmarks.
class OutputSink {
 public:
  virtual ~OutputSink() = default;

  void write(std::string_view bytes) {
    if (!error_)
      error_ = write_bytes(bytes);
  }
  void flush() {
    if (!error_)
      error_ = flush_bytes();
  }
  // The first error, or none.
  const std::error_code& error() const noexcept { return error_; }

 private:
  virtual std::error_code write_bytes(std::string_view bytes) = 0;
  virtual std::error_code flush_bytes() { return {}; }

  std::error_code error_;
};

class StringSink final : public OutputSink {
 public:
  const std::string& text() const noexcept { return text_; }
  void clear() { text_.clear(); }

 private:
  std::error_code write_bytes(std::string_view bytes) override {
    text_.append(bytes);
    return {};
  }

  std::string text_;
};

// A sink that writes each piece straight to a file descriptor (no user-space
// buffer, so every piece is visible at once); flush has nothing to do.
class FdSink final : public OutputSink {
 public:
  explicit FdSink(int fd) noexcept : fd_(fd) {}

 private:
  std::error_code write_bytes(std::string_view bytes) override { return write_all(fd_, bytes); }

  int fd_;
};

// A file of its own (the --logfile, the JUnit file), written as FdSink
// writes.
class FileSink final : public OutputSink {
 public:
  // What open() does about folders of the path that do not exist.
  enum class MissingFolders : std::uint8_t { Refuse, Create };

  FileSink() = default;
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;
  ~FileSink() override;

  // Creates or truncates the file, first creating its missing folders when
  // asked to; nothing is written before.
  std::error_code open(const std::string& path, MissingFolders folders = MissingFolders::Refuse);

 private:
  std::error_code write_bytes(std::string_view bytes) override { return write_all(fd_, bytes); }

  int fd_ = -1;
};

// Describes an output error for the "io error" line: the system's text and
// number for an OS error ("Broken pipe (os error 32)"), else the message.
std::string describe_io_error(const std::error_code& error);

}  // namespace runner
