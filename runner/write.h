// Unbuffered writes to file descriptors, for everything the runner writes
// itself: reports, failure reports, uncaptured case output; the empty files
// whose presence is the message, and the lines added to a build system's
// files.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

namespace runner {

// Writes all of `bytes` to `fd`, retrying after EINTR and partial writes.
// Answers the error of the first failing write.
std::error_code write_all(int fd, std::string_view bytes) noexcept;

// Creates the file at `path` when there is none, else sets its modification
// time to now; its content is left as it is.
std::error_code touch_file(const std::string& path) noexcept;

// Adds `bytes` at the end of the file at `path`, creating it when there is
// none.
std::error_code append_to_file(const std::string& path, std::string_view bytes) noexcept;

}  // namespace runner
