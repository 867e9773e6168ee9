// Unbuffered writes to file descriptors, for everything the runner writes
// itself: reports, failure reports, uncaptured case output; and the empty
// files whose presence is the message.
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

}  // namespace runner
