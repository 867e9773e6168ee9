/*
 * Keeps one descriptor for the log: opening empties the file, successive writes follow one
 * another, and a write before any open succeeds without doing anything.
 */
#include "runner/run/log_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "runner/report/output.h"

namespace runner {

LogFile::~LogFile() {
  if (fd_ >= 0)
    ::close(fd_);
}

std::error_code LogFile::open(const std::string& path) {
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0)
    return {errno, std::system_category()};
  return {};
}

std::error_code LogFile::write(std::string_view text) {
  if (fd_ < 0)
    return {};
  return write_all(fd_, text);
}

}  // namespace runner
