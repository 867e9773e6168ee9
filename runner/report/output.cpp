#include "runner/report/output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "runner/concat.h"

namespace runner {

FileSink::~FileSink() {
  if (fd_ >= 0)
    ::close(fd_);
}

namespace {

// Creates each folder above the last component of `path` that does not
// exist yet, from the top. One that exists, even as a file, is left for
// the file's own open to report.
std::error_code create_parent_folders(const std::string& path) {
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    const std::string folder = path.substr(0, slash);
    if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST)
      return {errno, std::system_category()};
  }
  return {};
}

}  // namespace

std::error_code FileSink::open(const std::string& path, MissingFolders folders) {
  if (folders == MissingFolders::Create) {
    if (auto error = create_parent_folders(path))
      return error;
  }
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
