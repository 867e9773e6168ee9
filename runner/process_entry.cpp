/*
 * Turns the C argument array into strings and passes them on with the cases.
 */
#include <string>
#include <vector>

#include "runner/runner.h"

namespace runner {

void runner_main(int argc, char** argv, std::span<const CaseDescriptor> cases) {
  const std::vector<std::string> args(argv, argv + argc);
  runner_main(args, cases);
}

}  // namespace runner
