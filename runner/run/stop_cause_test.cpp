/*
 * Checks the texts, the signal and the equality of stop causes as plain values: no signal is sent
 * and no case runs.
 */
#include "runner/run/stop_cause.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

namespace runner {
namespace {

using namespace std::chrono_literals;

TEST(StopCause, NamesTheSignals) {
  EXPECT_EQ(StopCause::by_signal(SIGTERM).name(), "SIGTERM");
  EXPECT_EQ(StopCause::by_signal(SIGINT).name(), "SIGINT");
  EXPECT_EQ(StopCause::by_signal(SIGHUP).name(), "SIGHUP");
  // SIGRTMIN may differ at run time, so the expected number is computed; it reads as a number, not
  // a name.
  EXPECT_EQ(StopCause::by_signal(SIGRTMIN).name(), "signal " + std::to_string(SIGRTMIN));
  EXPECT_EQ(StopCause::by_signal(SIGTERM).signal(), SIGTERM);
}

// A time limit names the case over it; the process ends by no signal.
TEST(StopCause, NamesTheCaseOverItsTimeLimit) {
  const StopCause cause = StopCause::by_time_limit("parse_send", 2s);
  EXPECT_EQ(cause.name(), "parse_send's time limit of 2s");
  EXPECT_EQ(cause.signal(), std::nullopt);
  EXPECT_EQ(time_limit_note(2s), "the case was still running after its time limit of 2s");
  EXPECT_EQ(cause, StopCause::by_time_limit("parse_send", 2s));
  // Equality covers the limit too: one case at 2s and at 3s makes two causes.
  EXPECT_NE(cause, StopCause::by_time_limit("parse_send", 3s));
}

}  // namespace
}  // namespace runner
