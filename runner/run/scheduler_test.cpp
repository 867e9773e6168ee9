/*
 * Checks how resolve_thread_count settles the number of threads: the option comes first, then the
 * environment variable, then the processor count. Environment and processor count are both passed
 * in as arguments, so the expected values don't depend on the machine.
 */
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
  // The option wins even over a variable value that is refused below when it stands alone.
  EXPECT_EQ(resolve_thread_count(options, env_of({{"QUORL_TEST_THREADS", "abc"}}), 8).count, 3u);
  options.test_threads.reset();
  EXPECT_EQ(resolve_thread_count(options, env_of({{"QUORL_TEST_THREADS", "4"}}), 8).count, 4u);
  EXPECT_EQ(resolve_thread_count(options, env_of({{"QUORL_TEST_THREADS", "+2"}}), 8).count, 2u);
  // A variable that is set but unusable is a failure, not a fallback to the 8 processors. That
  // covers the empty string and a number too large for 64 bits.
  for (const char* bad : {"0", "abc", "", "-1", "99999999999999999999999"}) {
    const ThreadCount count =
        resolve_thread_count(options, env_of({{"QUORL_TEST_THREADS", bad}}), 8);
    // ASSERT ends the test here, since the next check dereferences the failure.
    ASSERT_TRUE(count.failure) << bad;
    EXPECT_EQ(*count.failure,
              "QUORL_TEST_THREADS is `" + std::string(bad) + "`, should be a positive integer.");
  }
}

// Without the option and the variable, a run uses every processor the system
// reports, and one thread when it reports none.
TEST(ThreadCount, DefaultIsTheProcessorCount) {
  struct Row {
    unsigned processors;
    std::size_t expected;
  };
  const Row rows[] = {{0, 1}, {1, 1}, {2, 2}, {3, 3}, {64, 64}};
  for (const Row& row : rows) {
    const ThreadCount count = resolve_thread_count({}, env_of({}), row.processors);
    EXPECT_FALSE(count.failure) << row.processors;
    EXPECT_EQ(count.count, row.expected) << row.processors << " processors";
  }
}

}  // namespace
}  // namespace runner
