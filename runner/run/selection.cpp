#include "runner/run/selection.h"

#include <string>
#include <string_view>

namespace runner {

namespace {

bool name_matches(std::string_view name, std::string_view filter, bool exact) {
  return exact ? name == filter : name.find(filter) != std::string_view::npos;
}

bool matches_any(std::string_view name, const std::vector<std::string>& filters, bool exact) {
  for (const std::string& filter : filters) {
    if (name_matches(name, filter, exact))
      return true;
  }
  return false;
}

}  // namespace

std::vector<SelectedCase> select_cases(const RunnerOptions& options,
                                       std::span<const CaseDescriptor> cases) {
  std::vector<SelectedCase> selected;
  // One allocation, bounded by the registry's size: growing step by step
  // copies every kept case again and again in a large registry.
  selected.reserve(cases.size());
  for (const CaseDescriptor& descriptor : cases) {
    if (!options.filters.empty() &&
        !matches_any(descriptor.name, options.filters, options.filter_exact)) {
      continue;
    }
    if (matches_any(descriptor.name, options.skip, options.filter_exact))
      continue;
    if (options.exclude_should_panic && descriptor.should_panic.mode != ShouldPanic::Mode::No) {
      continue;
    }
    CaseDescriptor kept = descriptor;
    switch (options.ignored_mode) {
      case IgnoredMode::Normal:
        break;
      case IgnoredMode::Include:
        kept.ignore = false;
        break;
      case IgnoredMode::Only:
        if (!kept.ignore)
          continue;
        kept.ignore = false;
        break;
    }
    selected.push_back({selected.size(), kept});
  }
  return selected;
}

}  // namespace runner
