#include "runner/coverage.h"

// Weak: null unless the build links the runtime in.
extern "C" void __gcov_dump(void) __attribute__((weak));
extern "C" int __llvm_profile_write_file(void) __attribute__((weak));

namespace runner {

void write_coverage_data() noexcept {
  if (__gcov_dump != nullptr)
    __gcov_dump();
  if (__llvm_profile_write_file != nullptr)
    (void)__llvm_profile_write_file();
}

}  // namespace runner
