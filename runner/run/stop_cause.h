// Why a run stopped before its cases were done: a small value carried from
// what stopped it, through the report queue, to the scheduler, the notes of
// the cases it stopped and the end of the process. A signal (SIGTERM,
// SIGINT, SIGHUP) is the only cause so far, and the process ends by it once
// the run is reported; a limit of the run's own would be another kind of
// cause here, named in the notes in its place, after which the process
// ends with the run's status.
#pragma once

#include <string>

namespace runner {

class StopCause {
 public:
  static constexpr StopCause by_signal(int signal) noexcept { return StopCause(signal); }

  // The signal that stopped the run, which the process ends by.
  constexpr int signal() const noexcept { return signal_; }
  // What stopped the run as the notes of its stopped cases name it: the
  // signal's name ("SIGTERM"; signal_table.h).
  std::string name() const;

  friend constexpr bool operator==(StopCause, StopCause) noexcept = default;

 private:
  constexpr explicit StopCause(int signal) noexcept : signal_(signal) {}

  int signal_;
};

}  // namespace runner
