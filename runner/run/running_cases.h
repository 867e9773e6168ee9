// The cases running in this process at this moment, for the reports made
// where no lock can be taken (a signal handler, an exit handler): a crash
// or an exit() on a thread that runs no case names the cases that were
// running. Each case's thread notes its own case as it starts and ends.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "runner/case.h"

namespace runner {

// This thread now runs `descriptor` (null: none any more).
void note_running_case(const CaseDescriptor* descriptor) noexcept;

// The names of the cases running, as many as fit `names`; answers how many
// it wrote. Safe in a signal handler. A case that ends meanwhile may be
// named or not.
std::size_t running_case_names(std::span<std::string_view> names) noexcept;

}  // namespace runner
