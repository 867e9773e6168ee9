// Why a case could not go on: the signal its thread received, and whether
// it was its stack's overflow. The crash report says it ("received
// SIGSEGV: stack overflow"), and a process that runs a case for another
// sends it there before it dies, for the same words to be said.
#pragma once

#include <csignal>
#include <cstddef>
#include <string_view>

#include "runner/concat.h"

namespace runner {

struct CrashCause {
  int signal = 0;
  bool stack_overflow = false;

  bool operator==(const CrashCause&) const = default;
};

// A signal that ends a case's thread, and what it means.
struct CrashSignal {
  int number;
  std::string_view name;
  std::string_view meaning;
};

// Every signal the crash path takes, in the order it installs them.
inline constexpr CrashSignal kCrashSignals[] = {
    {SIGSEGV, "SIGSEGV", "invalid memory reference"},
    {SIGBUS, "SIGBUS", "bus error"},
    {SIGFPE, "SIGFPE", "erroneous arithmetic operation"},
    {SIGILL, "SIGILL", "illegal instruction"},
    {SIGABRT, "SIGABRT", "aborted"},
};

// What a SIGSEGV means when it is the stack's overflow.
inline constexpr std::string_view kStackOverflowMeaning = "stack overflow";

// The row of `signal`, or null.
const CrashSignal* find_crash_signal(int signal) noexcept;

// "SIGSEGV: invalid memory reference", "SIGSEGV: stack overflow"; a signal
// outside the table as "signal N". Made without allocating, for a signal
// handler.
using CrashCauseText = FixedText<64>;
CrashCauseText crash_cause_text(const CrashCause& cause) noexcept;

}  // namespace runner
