// A case's thread leaves the heap to the case: what the runner needs to run
// the case and send its report back is allocated and freed by the thread
// that starts it. (A thread's first allocation, or free, sets up its malloc
// cache, and its end tears the cache down.)
//
// Counted by replacing the global operator new and delete, which sanitizer
// runtimes replace themselves: there the test is skipped.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

#include "runner/run/case_exec.h"
#include "runner/test_support.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QUORL_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUORL_SANITIZED 1
#endif

namespace {

// Set by a case body: from then on its thread counts what it allocates and
// frees.
thread_local bool t_counting = false;
std::atomic<int> g_counted{0};

[[maybe_unused]] void count() {
  if (t_counting)
    g_counted.fetch_add(1);
}

}  // namespace

#if !defined(QUORL_SANITIZED)
void* operator new(std::size_t size) {
  count();
  if (void* memory = std::malloc(size == 0 ? 1 : size))
    return memory;
  throw std::bad_alloc();
}
void operator delete(void* memory) noexcept {
  count();
  std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
  count();
  std::free(memory);
}
#endif

namespace runner {
namespace {

// The heap operations on a case's thread from its body's start to the
// thread's end.
int counted_after_body(void (*body)(), bool capture) {
  g_counted = 0;
  CaseSettings settings;
  settings.capture = capture;
  auto queue = std::make_shared<ReportQueue>();
  StackPool stacks(kDefaultStackSize);
  const CaseStart start =
      start_case(0, test_support::test_case("heap_case", body), settings, queue, stacks);
  EXPECT_EQ(start.kind, CaseStart::Kind::Thread);
  const CaseReport report = queue->pop();
  EXPECT_FALSE(join_case_thread(start.thread));
  stacks.give_back(start.stack);
  EXPECT_EQ(report.result.kind, CaseResult::Kind::Passed);
  return g_counted.load();
}

TEST(CaseThread, AllocatesAndFreesNothingOfTheRunners) {
#if defined(QUORL_SANITIZED)
  GTEST_SKIP() << "the sanitizer runtime replaces operator new";
#endif
  const auto quiet = [] { t_counting = true; };
  EXPECT_EQ(counted_after_body(quiet, true), 0) << "with capture";
  EXPECT_EQ(counted_after_body(quiet, false), 0) << "without capture";
  // What the body itself allocates is counted: an allocation and its free.
  const auto allocating = [] {
    t_counting = true;
    std::make_unique<int>(1).reset();
  };
  EXPECT_EQ(counted_after_body(allocating, true), 2);
}

}  // namespace
}  // namespace runner
