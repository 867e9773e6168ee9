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
  std::size_t index = 0;     // position in the registry, which a worker process runs it by
  CaseDescriptor descriptor;
};

struct Selection {
  std::vector<SelectedCase> cases;  // the shard's part, numbered from 0
  // What the filters and flags keep before the shard takes its part: how
  // many cases every shard holds together.
  std::size_t every_shard = 0;
};

// Filters (the command line's and the test filter), skip entries,
// exclude_should_panic and the ignored mode, in registry order; then the
// shard's part of what they keep.
Selection select_cases(const RunSettings& settings, std::span<const CaseDescriptor> cases);

}  // namespace runner
