#include "runner/run/scheduler.h"

#include <cstdint>
#include <string_view>
#include <thread>

namespace runner {

namespace {

// A positive integer in decimal, with an optional leading "+".
std::optional<std::size_t> parse_positive(std::string_view text) {
  if (!text.empty() && text.front() == '+')
    text.remove_prefix(1);
  if (text.empty())
    return std::nullopt;
  std::size_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9')
      return std::nullopt;
    const std::size_t digit = static_cast<std::size_t>(c - '0');
    if (value > (SIZE_MAX - digit) / 10)
      return std::nullopt;
    value = value * 10 + digit;
  }
  if (value == 0)
    return std::nullopt;
  return value;
}

}  // namespace

ThreadCount resolve_thread_count(const RunnerOptions& options, const EnvLookup& env) {
  ThreadCount result;
  if (options.test_threads) {
    result.count = *options.test_threads;
    return result;
  }
  if (std::optional<std::string> value = env(env_names::kThreads)) {
    if (std::optional<std::size_t> count = parse_positive(*value)) {
      result.count = *count;
    } else {
      result.failure =
          std::string(env_names::kThreads) + " is `" + *value + "`, should be a positive integer.";
    }
    return result;
  }
  const unsigned processors = std::thread::hardware_concurrency();
  result.count = processors == 0 ? 1 : processors;
  return result;
}

}  // namespace runner
