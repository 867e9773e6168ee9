/*
 * Words a crash cause as the signal's name and meaning, or the name alone when the table has no
 * row for it.
 */
#include "runner/run/crash_cause.h"

namespace runner {

CrashCauseText crash_cause_text(const CrashCause& cause) noexcept {
  CrashCauseText text;
  const SignalRow* row = find_signal(cause.signal);
  if (row == nullptr) {
    text += signal_name(cause.signal).view();
    return text;
  }
  text += row->name;
  text += ": ";
  text += cause.stack_overflow ? kStackOverflowMeaning : row->meaning;
  return text;
}

}  // namespace runner
