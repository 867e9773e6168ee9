// Which cases a run or a listing takes, in registry order.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "runner/case.h"
#include "runner/settings.h"

namespace runner {

struct SelectedCase {
  std::size_t sequence = 0;  // position in the run order before shuffling
  CaseDescriptor descriptor;
};

// Filters (the command line's and the test filter), skip entries,
// exclude_should_panic and the ignored mode, in registry order; then the
// shard's part of what they keep, numbered from 0.
std::vector<SelectedCase> select_cases(const RunSettings& settings,
                                       std::span<const CaseDescriptor> cases);

}  // namespace runner
