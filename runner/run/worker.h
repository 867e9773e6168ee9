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

// The argument that makes the runner a worker, alone after the program
// name: an option the runner's command line does not have otherwise.
inline constexpr std::string_view kWorkerArgument = "--quorl-case-worker";

// Whether `args` (the program name first) is a worker's command line.
bool is_worker(std::span<const std::string> args) noexcept;

// Runs cases of `cases` (the registry, in its order) as the parent's
// messages ask (worker_protocol.h), until the parent closes its pipe or
// dies; then ends the process. A worker that gets no setup (started by
// hand) says so and ends with 101; one whose parent is gone before it could
// ask to die with it ends at once, with 101 too.
[[noreturn]] void run_worker(std::span<const CaseDescriptor> cases);

}  // namespace runner::worker
