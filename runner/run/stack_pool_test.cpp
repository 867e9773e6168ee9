/*
 * Checks the pool from the outside: how it rounds sizes, how a stack given back is reused, how the
 * guard pages and signal stack lie around the stack, and which error replaces a stack. Tests that
 * need a stack mapped by the pool use the ProvidedStacks fixture, which skips them under
 * ThreadSanitizer; the others run in both modes. Tests give their stacks back before the pool
 * goes, since its destructor unmaps only those.
 */
#include "runner/run/stack_pool.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace runner {
namespace {

std::size_t page() {
  return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

TEST(StackPool, StacksAreWholePagesAndAtLeastTheThreadMinimum) {
  const std::size_t minimum = (PTHREAD_STACK_MIN + page() - 1) / page() * page();
  EXPECT_EQ(StackPool(0).stack_size(), minimum);
  EXPECT_EQ(StackPool(2 * 1024 * 1024).stack_size(), 2u * 1024 * 1024);
  // One byte over a page boundary costs a whole further page.
  EXPECT_EQ(StackPool(2 * 1024 * 1024 + 1).stack_size(), 2u * 1024 * 1024 + page());
}

// Tests of the stacks the pool maps itself, which it does not under
// ThreadSanitizer.
class ProvidedStacks : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running.
    if (!StackPool::kProvidesStacks)
      GTEST_SKIP() << "glibc allocates the stacks under ThreadSanitizer";
  }
};
using ProvidedStacksDeathTest = ProvidedStacks;

TEST_F(ProvidedStacks, AStackGivenBackIsTakenAgainAndAnotherIsNew) {
  StackPool stacks(64 * 1024);
  const StackPool::Stack first = stacks.take().stack;
  ASSERT_NE(first.base, nullptr);
  EXPECT_EQ(first.size, 64u * 1024);
  // The first stack is still lent, so the free list is empty and the pool must map another.
  const StackPool::Stack second = stacks.take().stack;
  ASSERT_NE(second.base, nullptr);
  EXPECT_NE(second.base, first.base);
  stacks.give_back(first);
  EXPECT_EQ(stacks.take().stack.base, first.base);
  stacks.give_back(first);
  stacks.give_back(second);
}

TEST_F(ProvidedStacks, AStackIsWritableAcrossItsWholeRange) {
  StackPool stacks(64 * 1024);
  const StackPool::Stack stack = stacks.take().stack;
  ASSERT_NE(stack.base, nullptr);
  // Volatile keeps the compiler from dropping the writes, which are the point: a fault at either
  // end would fail the test.
  auto* bytes = static_cast<volatile char*>(stack.base);
  bytes[0] = 1;
  bytes[stack.size - 1] = 2;
  EXPECT_EQ(bytes[0] + bytes[stack.size - 1], 3);
  stacks.give_back(stack);
}

TEST_F(ProvidedStacksDeathTest, AnOverflowStopsAtTheGuardPage) {
  // In this style the child process runs the test again from its start, so it maps its own pool
  // and stack before the fatal write.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  StackPool stacks(64 * 1024);
  const StackPool::Stack stack = stacks.take().stack;
  ASSERT_NE(stack.base, nullptr);
  // The byte just under the base is the last one of the guard page, which is mapped without
  // access.
  auto* below = static_cast<volatile char*>(stack.base) - 1;
  EXPECT_DEATH(*below = 1, "");
  stacks.give_back(stack);
}

// Each stack has a signal stack, below it and its guard page, behind a
// guard page of its own; it is there where glibc makes the stack too.
TEST(SignalStacks, EachStackHasOneBelowAGuardPage) {
  StackPool stacks(64 * 1024);
  const StackPool::Stack stack = stacks.take().stack;
  const StackPool::Range signal_stack = stack.signal_stack;
  ASSERT_NE(signal_stack.base, nullptr);
  EXPECT_EQ(signal_stack.size, StackPool::kSignalStackSize);
  auto* bytes = static_cast<volatile char*>(signal_stack.base);
  bytes[0] = 1;
  bytes[signal_stack.size - 1] = 2;
  EXPECT_EQ(bytes[0] + bytes[signal_stack.size - 1], 3);
  if (StackPool::kProvidesStacks) {
    auto* const stack_base = static_cast<char*>(stack.base);
    EXPECT_EQ(stack.guard.base, stack_base - page());
    EXPECT_EQ(stack.guard.size, page());
    // The signal stack ends exactly where the stack's guard page begins, with no gap.
    EXPECT_EQ(static_cast<char*>(signal_stack.base) + signal_stack.size, stack.guard.base);
    EXPECT_TRUE(stack.guard.holds(stack_base - 1));
    // The end of a range is exclusive, so the stack's lowest byte is not in the guard.
    EXPECT_FALSE(stack.guard.holds(stack_base));
  } else {
    EXPECT_EQ(stack.base, nullptr);
    EXPECT_EQ(stack.guard.size, 0u);
  }
  stacks.give_back(stack);
  // The signal stack travels with its stack through the free list; this holds also where
  // stack.base is null.
  EXPECT_EQ(stacks.take().stack.signal_stack.base, signal_stack.base);
  stacks.give_back(stack);
}

TEST(SignalStacksDeathTest, AnOverflowStopsAtTheirGuardPage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  StackPool stacks(64 * 1024);
  const StackPool::Stack stack = stacks.take().stack;
  ASSERT_NE(stack.signal_stack.base, nullptr);
  auto* below = static_cast<volatile char*>(stack.signal_stack.base) - 1;
  EXPECT_DEATH(*below = 1, "");
  stacks.give_back(stack);
}

TEST_F(ProvidedStacks, WithoutAStackTheErrorIsPthreadCreates) {
  // Half the address range passes the pool's overflow check, so it is mmap that refuses it.
  // SIZE_MAX cannot be rounded up or have the guard pages added, so take() answers EINVAL before
  // mapping anything.
  const StackPool::Taken no_memory = StackPool(SIZE_MAX / 2).take();
  EXPECT_EQ(no_memory.stack.base, nullptr);
  EXPECT_EQ(no_memory.error, EAGAIN);
  const StackPool::Taken no_such_size = StackPool(SIZE_MAX).take();
  EXPECT_EQ(no_such_size.stack.base, nullptr);
  EXPECT_EQ(no_such_size.error, EINVAL);
}

}  // namespace
}  // namespace runner
