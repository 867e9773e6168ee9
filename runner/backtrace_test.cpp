/*
 * Pins how the variable's value maps to a style: unset and "0" both give Off, "full" gives Full,
 * and another value such as "1" gives Short.
 */
#include "runner/backtrace.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace runner {
namespace {

TEST(BacktraceStyle, FromTheVariable) {
  EXPECT_EQ(backtrace_style_from(std::nullopt), BacktraceStyle::Off);
  EXPECT_EQ(backtrace_style_from(std::string("0")), BacktraceStyle::Off);
  EXPECT_EQ(backtrace_style_from(std::string("full")), BacktraceStyle::Full);
  EXPECT_EQ(backtrace_style_from(std::string("1")), BacktraceStyle::Short);
  EXPECT_EQ(backtrace_style_from(std::string("")), BacktraceStyle::Short);
}

}  // namespace
}  // namespace runner
