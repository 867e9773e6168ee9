// How many cases run at once, and the scheduler that runs them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "runner/settings.h"

namespace runner {

// The thread count of a run: test_threads, else QUORL_TEST_THREADS (which
// must be a positive integer: otherwise the answer is the failure message),
// else the number of logical processors (1 when unknown).
struct ThreadCount {
  std::size_t count = 1;
  std::optional<std::string> failure;
};
ThreadCount resolve_thread_count(const RunnerOptions& options, const EnvLookup& env);

}  // namespace runner
