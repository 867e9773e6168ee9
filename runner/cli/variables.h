// How the command line's rules and the resolver read the runner's variables
// (runner/environment.h): each row's reader takes its value from the
// snapshot into its destination.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "runner/backtrace.h"
#include "runner/environment.h"
#include "runner/settings.h"
#include "text/decimal.h"

namespace runner::cli {

// Where the variables' values land while a command line is resolved.
struct Landing {
  BacktraceStyle backtrace = BacktraceStyle::Off;
  bool unlocked = false;  // -Z unstable-options may open the gate
  RunSettings settings;
};

// The runner's numbers, in options and variables alike: unsigned decimal, an
// optional leading "+".
inline text::DecimalReading read_number(
    std::string_view value, std::uint64_t max = std::numeric_limits<std::uint64_t>::max()) {
  return text::read_decimal(value, {.leading_plus = true}, max);
}

// Why a value is refused (the whole message), or nothing.
using Refusal = std::optional<std::string>;

// Reads `variable` from `environment` by its row into its destination. The
// option, else the variable: when the command line gave the row's option, the
// option lands there instead and the variable is not read. An unset variable
// leaves its destination as it is.
Refusal take(Variable variable, const Environment& environment, Landing& to);

// Takes every row read `when`, in table order, up to the first refusal.
Refusal take_all(ReadWhen when, const Environment& environment, Landing& to);

}  // namespace runner::cli
