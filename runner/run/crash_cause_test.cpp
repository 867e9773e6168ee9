#include "runner/run/crash_cause.h"

#include <gtest/gtest.h>

#include <string.h>

#include <csignal>
#include <set>
#include <string>

namespace runner {
namespace {

// Each row names its own signal, as the C library abbreviates it.
TEST(CrashSignals, NamesAreTheLibrarysAbbreviations) {
  std::set<int> numbers;
  for (const CrashSignal& row : kCrashSignals) {
    EXPECT_EQ(row.name, std::string("SIG") + sigabbrev_np(row.number));
    EXPECT_TRUE(numbers.insert(row.number).second) << row.name;
    EXPECT_EQ(find_crash_signal(row.number), &row);
  }
  EXPECT_EQ(find_crash_signal(SIGTERM), nullptr);
}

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
      {{SIGUSR1, false}, "signal " + std::to_string(SIGUSR1)},
  };
  for (const Row& row : rows) {
    const CrashCauseText text = crash_cause_text(row.cause);
    EXPECT_EQ(text.view(), row.text);
    EXPECT_FALSE(text.cut());
  }
}

}  // namespace
}  // namespace runner
