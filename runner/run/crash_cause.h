// Why a case could not go on: the signal its thread received, and whether
// it was its stack's overflow. The crash report says it ("received
// SIGSEGV: stack overflow"), and a process that runs a case for another
// sends it there before it dies, for the same words to be said.
#pragma once

#include <string_view>

#include "runner/concat.h"
#include "runner/run/signal_table.h"

namespace runner {

struct CrashCause {
  int signal = 0;
  bool stack_overflow = false;

  bool operator==(const CrashCause&) const = default;
};

// What a SIGSEGV means when it is the stack's overflow.
inline constexpr std::string_view kStackOverflowMeaning = "stack overflow";

// "SIGSEGV: invalid memory reference", "SIGSEGV: stack overflow", "SIGKILL:
// killed" (the signal's row of kSignals); a signal outside the table as
// "signal N". Made without allocating, for a signal handler.
using CrashCauseText = FixedText<64>;
CrashCauseText crash_cause_text(const CrashCause& cause) noexcept;

}  // namespace runner
