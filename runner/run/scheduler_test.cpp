#include "runner/run/scheduler.h"

#include <gtest/gtest.h>

#include <string>

#include "runner/test_support.h"

namespace runner {
namespace {

using test_support::env_of;

TEST(ThreadCount, OptionVariableAndProcessors) {
  RunnerOptions options;
  options.test_threads = 3;
  EXPECT_EQ(resolve_thread_count(options, env_of({{"QUORL_TEST_THREADS", "abc"}})).count, 3u);
  options.test_threads.reset();
  EXPECT_EQ(resolve_thread_count(options, env_of({{"QUORL_TEST_THREADS", "4"}})).count, 4u);
  EXPECT_EQ(resolve_thread_count(options, env_of({{"QUORL_TEST_THREADS", "+2"}})).count, 2u);
  EXPECT_GE(resolve_thread_count(options, env_of({})).count, 1u);
  for (const char* bad : {"0", "abc", "", "-1", "99999999999999999999999"}) {
    const ThreadCount count = resolve_thread_count(options, env_of({{"QUORL_TEST_THREADS", bad}}));
    ASSERT_TRUE(count.failure) << bad;
    EXPECT_EQ(*count.failure,
              "QUORL_TEST_THREADS is `" + std::string(bad) + "`, should be a positive integer.");
  }
}

}  // namespace
}  // namespace runner
