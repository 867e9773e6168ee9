// Fixtures shared by the unit tests of runner/run/. Test code only.
#pragma once

#include <cstdlib>
#include <memory>

#include "runner/case.h"
#include "runner/run/case_exec.h"
#include "runner/run/report_queue.h"
#include "runner/run/stack_pool.h"
#include "runner/settings.h"

namespace runner::test_support {

// Runs `body` as the case "dies", declared at tests/t.cpp:3:4, on a case
// thread, for a death test whose case ends the process: the process ends
// with status 0 if it does not.
[[noreturn]] inline void run_dying_case(void (*body)()) {
  static CaseDescriptor descriptor;
  descriptor.name = "dies";
  descriptor.source_path = "tests/t.cpp";
  descriptor.start_line = 3;
  descriptor.start_col = 4;
  descriptor.body = body;
  static StackPool stacks(kDefaultStackSize);
  const CaseStart start = start_case(0, descriptor, {}, std::make_shared<ReportQueue>(), stacks);
  if (start.kind == CaseStart::Kind::Thread)
    join_case_thread(start.thread);
  std::_Exit(0);
}

}  // namespace runner::test_support
