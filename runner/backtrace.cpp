#include "runner/backtrace.h"

#include <execinfo.h>

#include <atomic>
#include <memory>

#include "runner/case.h"

namespace runner {

namespace {

std::atomic<BacktraceStyle> g_backtrace_style{BacktraceStyle::Off};

struct RecordedStack {
  void* frames[kMaxBacktraceFrames];
  int count = 0;
};
// This thread's recorded stack, made at its first record: a kilobyte that
// every thread would otherwise get, zeroed, when it starts.
thread_local RecordedStack* t_recorded = nullptr;

RecordedStack& recorded_stack() {
  thread_local const std::unique_ptr<RecordedStack> owned = std::make_unique<RecordedStack>();
  t_recorded = owned.get();
  return *owned;
}

}  // namespace

namespace detail {
// Called when a CaseFailure is raised: records the stack while the failed
// check is still on it, for the backtrace of the failure report.
void record_failure_site() noexcept {
  if (backtrace_style() == BacktraceStyle::Off)
    return;
  RecordedStack& recorded = recorded_stack();
  recorded.count = ::backtrace(recorded.frames, kMaxBacktraceFrames);
}
}  // namespace detail

BacktraceStyle backtrace_style() noexcept {
  return g_backtrace_style.load(std::memory_order_relaxed);
}

void set_backtrace_style(BacktraceStyle style) noexcept {
  g_backtrace_style.store(style, std::memory_order_relaxed);
}

std::span<void* const> recorded_failure_stack() noexcept {
  if (t_recorded == nullptr)
    return {};
  return {t_recorded->frames, static_cast<std::size_t>(t_recorded->count)};
}

void clear_recorded_stack() noexcept {
  if (t_recorded != nullptr)
    t_recorded->count = 0;
}

}  // namespace runner
