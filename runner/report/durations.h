// How durations are written in reports and the log.
#pragma once

#include <string>

#include "runner/settings.h"

namespace runner {

// Seconds with three decimals and "s" ("0.012s"): a case's duration.
std::string format_case_duration(Duration d);
// Seconds with two decimals and "s" ("1.50s"): the run's duration.
std::string format_run_duration(Duration d);
// Shortest decimal text that reads back as the same double, never with an
// exponent, without a fractional part when whole ("0", "1.5"): the machine
// formats.
std::string format_seconds_shortest(Duration d);

}  // namespace runner
