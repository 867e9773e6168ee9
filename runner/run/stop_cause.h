// Why a run stopped before its cases were done: a small value carried from
// what stopped it, through the report queue, to the scheduler, the notes of
// the cases it stopped and the end of the process. A signal (SIGTERM,
// SIGINT, SIGHUP), after which the process ends by that signal once the run
// is reported; or a case still running at its time limit in a run whose
// threads cannot be ended one by one, after which the process ends with the
// run's status.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace runner {

class StopCause {
 public:
  static constexpr StopCause by_signal(int signal) noexcept { return StopCause(signal, {}, {}); }
  // `case_name` is the name of the case over its time limit: static text,
  // as every case name is.
  static constexpr StopCause by_time_limit(std::string_view case_name,
                                           std::chrono::seconds limit) noexcept {
    return StopCause(0, case_name, limit);
  }

  // The signal that stopped the run, which the process ends by; none for a
  // time limit.
  constexpr std::optional<int> signal() const noexcept {
    return signal_ != 0 ? std::optional<int>(signal_) : std::nullopt;
  }
  // What stopped the run as the notes of its stopped cases name it: the
  // signal's name ("SIGTERM"; signal_table.h), or "NAME's time limit of 1s".
  std::string name() const;

  friend constexpr bool operator==(StopCause, StopCause) noexcept = default;

 private:
  constexpr StopCause(int signal, std::string_view case_name, std::chrono::seconds limit) noexcept
      : signal_(signal), case_name_(case_name), limit_(limit) {}

  int signal_;
  std::string_view case_name_;
  std::chrono::seconds limit_;
};

// The note of a case still running at its time limit (QUORL_TEST_CASE_TIMEOUT),
// whether it runs in the run's process or in one of its own.
std::string time_limit_note(std::chrono::seconds limit);

}  // namespace runner
