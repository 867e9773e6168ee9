#include "runner/run/crash_cause.h"

namespace runner {

const CrashSignal* find_crash_signal(int signal) noexcept {
  for (const CrashSignal& row : kCrashSignals) {
    if (row.number == signal)
      return &row;
  }
  return nullptr;
}

CrashCauseText crash_cause_text(const CrashCause& cause) noexcept {
  CrashCauseText text;
  const CrashSignal* row = find_crash_signal(cause.signal);
  if (row == nullptr) {
    text += "signal ";
    text.append_number(static_cast<unsigned>(cause.signal));
    return text;
  }
  text += row->name;
  text += ": ";
  text += cause.stack_overflow ? kStackOverflowMeaning : row->meaning;
  return text;
}

}  // namespace runner
