#include "runner/coverage.h"

// Weak: null unless the build links the runtime in. gcov's __gcov_dump is
// an archive member of its own, which a weak reference does not pull in;
// __gcov_exit, what each instrumented file's destructor calls, is always
// there when anything is counted.
extern "C" void __gcov_dump(void) __attribute__((weak));
extern "C" void __gcov_exit(void) __attribute__((weak));
extern "C" int __llvm_profile_write_file(void) __attribute__((weak));

namespace runner {

void write_coverage_data() noexcept {
  if (__gcov_dump != nullptr)
    __gcov_dump();
  else if (__gcov_exit != nullptr)
    __gcov_exit();
  if (__llvm_profile_write_file != nullptr)
    (void)__llvm_profile_write_file();
}

}  // namespace runner
