#include "runner/run/stop_cause.h"

#include <string>

#include "runner/run/signal_table.h"

namespace runner {

std::string StopCause::name() const {
  return std::string(signal_name(signal_).view());
}

}  // namespace runner
