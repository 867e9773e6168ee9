// A process that runs cases for the process of a run (its parent), one at
// a time, each exactly as the parent would on a thread of its own: the
// runner's own executable, started again with a command line that no run
// has. What the parent decided (capture, backtraces, the stack size, time
// thresholds) comes in its first message, never from this process's own
// command line or environment.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "runner/case.h"

namespace runner::worker {

// The argument that makes the runner a worker: the runner's command line
// refuses it (an option it does not have).
inline constexpr std::string_view kWorkerArgument = "--quorl-case-worker";

// Whether `args` (the program name first) is a worker's command line.
bool is_worker(std::span<const std::string> args) noexcept;

// Runs cases of `cases` (the registry, in its order) as the parent's
// messages ask (worker_protocol.h), until the parent closes its pipe or
// dies; then ends the process. A worker whose parent is gone before it
// could ask to die with it ends at once.
[[noreturn]] void run_worker(std::span<const CaseDescriptor> cases);

}  // namespace runner::worker
