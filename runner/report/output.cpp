#include "runner/report/output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "runner/concat.h"

namespace runner {

FileSink::~FileSink() {
  if (fd_ >= 0)
    ::close(fd_);
}

std::error_code FileSink::open(const std::string& path) {
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0)
    return {errno, std::system_category()};
  return {};
}

std::string describe_io_error(const std::error_code& error) {
  if (error.category() == std::system_category() || error.category() == std::generic_category()) {
    return concat({error.message(), " (os error ", std::to_string(error.value()), ")"});
  }
  return error.message();
}

}  // namespace runner
