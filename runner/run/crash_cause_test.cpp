#include "runner/run/crash_cause.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

namespace runner {
namespace {

TEST(CrashCauseText, IsTheNameAndTheMeaning) {
  const struct Row {
    CrashCause cause;
    std::string text;
  } rows[] = {
      {{SIGSEGV, false}, "SIGSEGV: invalid memory reference"},
      {{SIGSEGV, true}, "SIGSEGV: stack overflow"},
      {{SIGBUS, false}, "SIGBUS: bus error"},
      {{SIGFPE, false}, "SIGFPE: erroneous arithmetic operation"},
      {{SIGILL, false}, "SIGILL: illegal instruction"},
      {{SIGABRT, false}, "SIGABRT: aborted"},
      // A signal that is not the crash path's, which ends a process all the same.
      {{SIGKILL, false}, "SIGKILL: killed"},
      {{SIGRTMIN, false}, "signal " + std::to_string(SIGRTMIN)},
  };
  for (const Row& row : rows) {
    const CrashCauseText text = crash_cause_text(row.cause);
    EXPECT_EQ(text.view(), row.text);
    EXPECT_FALSE(text.cut());
  }
}

}  // namespace
}  // namespace runner
