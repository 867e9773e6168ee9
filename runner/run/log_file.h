// The plain result log of --logfile: one line per listed or finished case.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

namespace runner {

// Writes nothing until it is opened.
class LogFile {
 public:
  LogFile() = default;
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;
  ~LogFile();

  // Creates or truncates the file.
  std::error_code open(const std::string& path);
  std::error_code write(std::string_view text);
  // Whether it was opened: a line need not be made otherwise.
  bool is_open() const noexcept { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace runner
