#include "runner/run/stop_cause.h"

#include <csignal>
#include <string>

namespace runner {

std::string StopCause::name() const {
  switch (signal_) {
    case SIGTERM:
      return "SIGTERM";
    case SIGINT:
      return "SIGINT";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "signal " + std::to_string(signal_);
  }
}

}  // namespace runner
