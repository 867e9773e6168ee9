// The runner's entry point.
#pragma once

#include <span>
#include <string>

#include "runner/case.h"

namespace runner {

// Reads the runner's command line from `args` (the program name first), then
// lists or runs `cases` (in registry order) and ends the process: exit
// status 0 when every selected case passed or was ignored, after help and
// after a listing; 101 for a command-line error, a failed run, an output
// error or a failure on the main thread. Never returns.
[[noreturn]] void runner_main(std::span<const std::string> args,
                              std::span<const CaseDescriptor> cases);

// The same, with the arguments as `main` receives them: a case file's main
// is then one call, and compiles no container of strings.
[[noreturn]] void runner_main(int argc, char** argv, std::span<const CaseDescriptor> cases);

}  // namespace runner
