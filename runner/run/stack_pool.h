// Stacks for case threads, mapped by the runner and reused from case to
// case.
//
// When a thread whose stack glibc allocated ends, glibc hands the stack's
// pages back to the kernel (madvise), and the kernel then interrupts every
// other processor running the process to flush its TLB: with short cases,
// on a virtual machine above all, the dearest step of a case. glibc leaves
// alone a stack its caller provides, so the runner provides them: as many
// as cases ran at once, each kept until the pool goes.
//
// Each stack comes with a signal stack, carved out of the same mapping: the
// crash handler reports a case's crash there, also when the crash is the
// stack's overflow (no room is left on the stack itself).
//
//   [guard page][signal stack][guard page][stack]     (addresses rising)
//
// Not under ThreadSanitizer: its runtime fails to start a thread on a
// reused stack once a thread before it has named backtrace frames through
// libdw ("failed to allocate" its shadow), so there glibc allocates the
// stacks as before, and the pool maps the signal stacks alone.
#pragma once

#include <cstddef>
#include <vector>

namespace runner {

class StackPool {
 public:
#if defined(__SANITIZE_THREAD__)
  static constexpr bool kProvidesStacks = false;
#elif defined(__has_feature)
  static constexpr bool kProvidesStacks = !__has_feature(thread_sanitizer);
#else
  static constexpr bool kProvidesStacks = true;
#endif

  // A range of addresses: its lowest and its size.
  struct Range {
    void* base = nullptr;
    std::size_t size = 0;

    bool holds(const void* address) const noexcept {
      const auto* byte = static_cast<const char*>(address);
      const auto* start = static_cast<const char*>(base);
      return byte >= start && byte < start + size;
    }
  };

  // A stack's usable range, above its guard page, and the signal stack of
  // the thread that runs on it. A null base (where the pool provides no
  // stacks) asks pthread_create for a stack of `size` bytes, and leaves the
  // guard to glibc: `guard` is then empty.
  struct Stack {
    void* base = nullptr;
    std::size_t size = 0;
    Range guard;
    Range signal_stack;
  };

  // Room for the crash handler: its report, and a sanitizer's handler after
  // it (theirs take their signal stack at four times the system's minimum).
  static constexpr std::size_t kSignalStackSize = 64 * 1024;

  // Stacks of at least `size` bytes (at least PTHREAD_STACK_MIN, in whole
  // pages).
  explicit StackPool(std::size_t size);
  // Unmaps the stacks given back. A stack still lent (to the thread of an
  // abandoned case, which may still run on it) stays mapped.
  ~StackPool();
  StackPool(const StackPool&) = delete;
  StackPool& operator=(const StackPool&) = delete;

  // A stack given back earlier, else a new one. Without one, the error
  // pthread_create answers when it cannot make a stack itself: EINVAL for a
  // size no address space holds, EAGAIN when there is no memory for it.
  struct Taken {
    Stack stack;
    int error = 0;
  };
  Taken take();
  // Takes back a stack of this pool. Only once its thread has been joined:
  // the next case may run on it at once.
  void give_back(Stack stack);

  std::size_t stack_size() const noexcept {
    return size_;
  }

 private:
  std::size_t size_;
  std::vector<Stack> free_;
};

}  // namespace runner
