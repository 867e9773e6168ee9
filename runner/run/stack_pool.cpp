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
  for (const Stack& stack : free_)
    ::munmap(static_cast<char*>(stack.base) - guard, stack.size + guard);
}

StackPool::Taken StackPool::take() {
  if (!kProvidesStacks)
    return {{nullptr, size_}};
  if (!free_.empty()) {
    const Stack stack = free_.back();
    free_.pop_back();
    return {stack};
  }
  const std::size_t guard = page_size();
  if (size_ > SIZE_MAX - guard)
    return {{}, EINVAL};
  // The guard page below the stack stops an overflow, as glibc's own does.
  void* mapping = ::mmap(nullptr, size_ + guard, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (mapping == MAP_FAILED)
    return {{}, EAGAIN};
  if (::mprotect(mapping, guard, PROT_NONE) != 0) {
    ::munmap(mapping, size_ + guard);
    return {{}, EAGAIN};
  }
  return {{static_cast<char*>(mapping) + guard, size_}};
}

void StackPool::give_back(Stack stack) {
  if (stack.base != nullptr)
    free_.push_back(stack);
}

}  // namespace runner
