#include "runner/report/durations.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <string>
#include <system_error>

namespace runner {

namespace {
std::string format_seconds(Duration d, int decimals) {
  const double seconds = std::chrono::duration<double>(d).count();
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*fs", decimals, seconds);
  return buffer;
}
}  // namespace

std::string format_case_duration(Duration d) {
  return format_seconds(d, 3);
}
std::string format_run_duration(Duration d) {
  return format_seconds(d, 2);
}

std::string format_seconds_shortest(Duration d) {
  const double seconds = static_cast<double>(d.count()) / 1e9;
  // Fixed notation without a precision gives the shortest text that reads
  // back as the same value, with no fraction for whole numbers.
  char buffer[400];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
  if (result.ec != std::errc())
    return "0";
  return std::string(buffer, result.ptr);
}

}  // namespace runner
