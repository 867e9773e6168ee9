#include "runner/run/stop_cause.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

namespace runner {
namespace {

TEST(StopCause, NamesTheSignals) {
  EXPECT_EQ(StopCause::by_signal(SIGTERM).name(), "SIGTERM");
  EXPECT_EQ(StopCause::by_signal(SIGINT).name(), "SIGINT");
  EXPECT_EQ(StopCause::by_signal(SIGHUP).name(), "SIGHUP");
  EXPECT_EQ(StopCause::by_signal(SIGRTMIN).name(), "signal " + std::to_string(SIGRTMIN));
}

}  // namespace
}  // namespace runner
