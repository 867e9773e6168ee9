#include "runner/run/stack_pool.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace runner {

namespace {

std::size_t page_size() {
  const long size = ::sysconf(_SC_PAGESIZE);
  return size > 0 ? static_cast<std::size_t>(size) : 4096;
}

// `size` rounded up to whole pages; SIZE_MAX when it cannot be.
std::size_t whole_pages(std::size_t size, std::size_t page) {
  if (size > SIZE_MAX - page)
    return SIZE_MAX;
  return (size + page - 1) / page * page;
}

}  // namespace

StackPool::StackPool(std::size_t size)
    : size_(whole_pages(std::max<std::size_t>(size, PTHREAD_STACK_MIN), page_size())) {}

StackPool::~StackPool() {
  const std::size_t guard = page_size();
  for (const Stack& stack : free_) {
    char* const start = static_cast<char*>(stack.signal_stack.base) - guard;
    char* const end = stack.base != nullptr
                          ? static_cast<char*>(stack.base) + stack.size
                          : static_cast<char*>(stack.signal_stack.base) + stack.signal_stack.size;
    ::munmap(start, static_cast<std::size_t>(end - start));
  }
}

StackPool::Taken StackPool::take() {
  if (!free_.empty()) {
    const Stack stack = free_.back();
    free_.pop_back();
    return {stack};
  }
  const std::size_t guard = page_size();
  const std::size_t signal_size = whole_pages(kSignalStackSize, guard);
  // The signal stack with its guard page, below the stack with its own.
  const std::size_t below = guard + signal_size;
  std::size_t length = below;
  if (kProvidesStacks) {
    if (size_ > SIZE_MAX - below - guard)
      return {{}, EINVAL};
    length += guard + size_;
  }
  // The guard pages stop an overflow, as glibc's own does.
  char* mapping = static_cast<char*>(::mmap(nullptr, length, PROT_READ | PROT_WRITE,
                                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0));
  if (mapping == MAP_FAILED)
    mapping = nullptr;
  if (mapping != nullptr &&
      (::mprotect(mapping, guard, PROT_NONE) != 0 ||
       (kProvidesStacks && ::mprotect(mapping + below, guard, PROT_NONE) != 0))) {
    ::munmap(mapping, length);
    mapping = nullptr;
  }
  if (!kProvidesStacks) {
    // glibc makes the stack; without a signal stack a crash is reported on it.
    Stack stack{nullptr, size_, {}, {}};
    if (mapping != nullptr)
      stack.signal_stack = {mapping + guard, signal_size};
    return {stack};
  }
  if (mapping == nullptr)
    return {{}, EAGAIN};
  return {
      {mapping + below + guard, size_, {mapping + below, guard}, {mapping + guard, signal_size}}};
}

void StackPool::give_back(Stack stack) {
  if (stack.signal_stack.base != nullptr)
    free_.push_back(stack);
}

}  // namespace runner
