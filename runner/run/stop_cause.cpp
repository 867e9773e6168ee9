/*
 * Words a stop for the notes of cases; both texts take the limit from one helper, so they cannot
 * differ in how they say it.
 */
#include "runner/run/stop_cause.h"

#include <string>

#include "runner/concat.h"
#include "runner/run/signal_table.h"

namespace runner {

namespace {

// "time limit of 1s", as both notes say it.
std::string time_limit_text(std::chrono::seconds limit) {
  return concat({"time limit of ", std::to_string(limit.count()), "s"});
}

}  // namespace

std::string StopCause::name() const {
  // No signal has the number 0, so 0 marks a time limit.
  if (signal_ == 0)
    return concat({case_name_, "'s ", time_limit_text(limit_)});
  return std::string(signal_name(signal_).view());
}

std::string time_limit_note(std::chrono::seconds limit) {
  return concat({"the case was still running after its ", time_limit_text(limit)});
}

}  // namespace runner
