// Coverage data of a process that ends with _exit (a worker, a run that
// leaves cases behind): written where the build has it, since _exit skips
// the exit handlers that would write it.
#pragma once

namespace runner {

// Writes what gcov's runtime (--coverage) and clang's profile runtime
// (-fprofile-instr-generate) have counted so far, when they are linked in;
// nothing otherwise.
void write_coverage_data() noexcept;

}  // namespace runner
