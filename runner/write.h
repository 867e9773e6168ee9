// Unbuffered writes to file descriptors, for everything the runner writes
// itself: reports, failure reports, uncaptured case output.
#pragma once

#include <string_view>
#include <system_error>

namespace runner {

// Writes all of `bytes` to `fd`, retrying after EINTR and partial writes.
// Answers the error of the first failing write.
std::error_code write_all(int fd, std::string_view bytes) noexcept;

}  // namespace runner
