// Backtraces of failure reports: the style asked for, and the stack that a
// failed check records where it is raised (case.h), while it is still there.
#pragma once

#include <cstdint>
#include <span>

namespace runner {

enum class BacktraceStyle : std::uint8_t { Off, Short, Full };

// The most frames a backtrace shows.
inline constexpr int kMaxBacktraceFrames = 128;

// The style in force for the whole process: off until runner_main sets the
// one the settings resolved (QUORL_TEST_BACKTRACE).
BacktraceStyle backtrace_style() noexcept;
void set_backtrace_style(BacktraceStyle style) noexcept;

// The stack recorded by the last CaseFailure raised on this thread (empty
// when backtraces are off or it has been forgotten).
std::span<void* const> recorded_failure_stack() noexcept;
// Forgets the stack recorded by the last CaseFailure on this thread.
void clear_recorded_stack() noexcept;

}  // namespace runner
