#include "runner/run/running_cases.h"

#include <atomic>

namespace runner {

namespace {

// A slot per case running at once; more than fit go unnamed. Lock-free, so
// that a signal handler reads it.
constexpr std::size_t kSlots = 256;
std::atomic<const CaseDescriptor*> g_running[kSlots];

// This thread's slot, if it has one.
thread_local std::atomic<const CaseDescriptor*>* t_slot = nullptr;

}  // namespace

void note_running_case(const CaseDescriptor* descriptor) noexcept {
  if (t_slot != nullptr) {
    t_slot->store(nullptr, std::memory_order_release);
    t_slot = nullptr;
  }
  if (descriptor == nullptr)
    return;
  for (std::atomic<const CaseDescriptor*>& slot : g_running) {
    const CaseDescriptor* free = nullptr;
    if (slot.compare_exchange_strong(free, descriptor, std::memory_order_acq_rel)) {
      t_slot = &slot;
      return;
    }
  }
}

std::size_t running_case_names(std::span<std::string_view> names) noexcept {
  std::size_t count = 0;
  for (const std::atomic<const CaseDescriptor*>& slot : g_running) {
    if (count == names.size())
      break;
    if (const CaseDescriptor* descriptor = slot.load(std::memory_order_acquire))
      names[count++] = descriptor->name;
  }
  return count;
}

}  // namespace runner
