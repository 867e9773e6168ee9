#include "runner/run/signal_table.h"

#include <gtest/gtest.h>

#include <string.h>

#include <csignal>
#include <set>
#include <string>
#include <vector>

namespace runner {
namespace {

// Each row names its own signal, as the C library abbreviates it, once.
TEST(Signals, NamesAreTheLibrarysAbbreviations) {
  std::set<int> numbers;
  for (const SignalRow& row : kSignals) {
    EXPECT_EQ(row.name, std::string("SIG") + sigabbrev_np(row.number));
    EXPECT_TRUE(numbers.insert(row.number).second) << row.name;
    EXPECT_FALSE(row.meaning.empty()) << row.name;
    EXPECT_EQ(find_signal(row.number), &row);
    EXPECT_EQ(signal_name(row.number).view(), row.name);
  }
  EXPECT_EQ(find_signal(SIGRTMIN), nullptr);
  EXPECT_EQ(signal_name(SIGRTMIN).view(), "signal " + std::to_string(SIGRTMIN));
}

// The crash path's signals are the flagged rows, in table order.
TEST(Signals, TheCrashSignalsAreTheFlaggedRows) {
  std::vector<int> flagged;
  for (const SignalRow& row : kSignals) {
    if (row.crash)
      flagged.push_back(row.number);
  }
  std::vector<int> crash;
  for (const SignalRow& row : kCrashSignals)
    crash.push_back(row.number);
  EXPECT_EQ(crash, flagged);
  EXPECT_EQ(crash, (std::vector<int>{SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}));
}

}  // namespace
}  // namespace runner
