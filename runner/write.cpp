/*
 * Wraps the raw POSIX calls so that callers get a std::error_code, empty on success, instead of
 * errno. Appending runs its bytes through the same retry loop as writing to a descriptor, and both
 * path functions close what they opened.
 */
#include "runner/write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace runner {

std::error_code write_all(int fd, std::string_view bytes) noexcept {
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t written = ::write(fd, data, left);
    if (written < 0) {
      // An interrupted call transferred nothing, so data and left still fit the retry.
      if (errno == EINTR)
        continue;
      return {errno, std::system_category()};
    }
    // Without this, left would never shrink and the loop could spin forever.
    if (written == 0)
      return std::make_error_code(std::errc::io_error);
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  return {};
}

std::error_code touch_file(const std::string& path) noexcept {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0)
    return {errno, std::system_category()};
  std::error_code error;
  // Null times mean now; errno is read before close can overwrite it.
  if (::futimens(fd, nullptr) != 0)
    error = {errno, std::system_category()};
  ::close(fd);
  return error;
}

std::error_code append_to_file(const std::string& path, std::string_view bytes) noexcept {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0)
    return {errno, std::system_category()};
  std::error_code error = write_all(fd, bytes);
  // A failed close is reported only when the write succeeded, so the first error wins.
  if (::close(fd) != 0 && !error)
    error = {errno, std::system_category()};
  return error;
}

}  // namespace runner
