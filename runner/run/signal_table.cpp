/*
 * Turns a signal number into text: the table's name, or the number when no row matches.
 */
#include "runner/run/signal_table.h"

namespace runner {

SignalNameText signal_name(int signal) noexcept {
  SignalNameText text;
  if (const SignalRow* row = find_signal(signal)) {
    text += row->name;
  } else {
    text += "signal ";
    text.append_number(static_cast<unsigned>(signal));
  }
  return text;
}

}  // namespace runner
