/*
 * Picks the cases of a run in one pass over the registry, copying the kept ones. A case is dropped
 * by the first check that refuses it, so only those that pass every other check are counted for
 * the shards.
 */
#include "runner/run/selection.h"

#include <optional>
#include <string>
#include <string_view>

namespace runner {

namespace {

// Without exact, an empty filter is found in every name.
bool name_matches(std::string_view name, std::string_view filter, bool exact) {
  return exact ? name == filter : name.find(filter) != std::string_view::npos;
}

// An empty list matches nothing: right for skip entries, but for filters the caller has to test
// `filtered` first.
bool matches_any(std::string_view name, const std::vector<std::string>& filters, bool exact) {
  for (const std::string& filter : filters) {
    if (name_matches(name, filter, exact))
      return true;
  }
  return false;
}

}  // namespace

Selection select_cases(const RunSettings& settings, std::span<const CaseDescriptor> cases) {
  const RunnerOptions& options = settings.options;
  const std::optional<std::string>& test_filter = settings.test_filter;
  const bool filtered = !options.filters.empty() || test_filter;
  Selection selection;
  std::vector<SelectedCase>& selected = selection.cases;
  // One allocation, bounded by the registry's size: growing step by step
  // copies every kept case again and again in a large registry.
  selected.reserve(cases.size());
  for (std::size_t index = 0; index < cases.size(); ++index) {
    const CaseDescriptor& descriptor = cases[index];
    if (filtered && !matches_any(descriptor.name, options.filters, options.filter_exact) &&
        !(test_filter && name_matches(descriptor.name, *test_filter, options.filter_exact))) {
      continue;
    }
    if (matches_any(descriptor.name, options.skip, options.filter_exact))
      continue;
    if (options.exclude_should_panic && descriptor.should_panic.mode != ShouldPanic::Mode::No) {
      continue;
    }
    if (options.ignored_mode == IgnoredMode::Only && !descriptor.ignore)
      continue;
    // The count rises whether or not this shard takes the case, so it ends as the total for all
    // shards. With count 2 and index 1, positions 1, 3 and 5 are taken.
    if (!settings.shard.takes(selection.every_shard++))
      continue;
    CaseDescriptor kept = descriptor;
    // Include runs ignored cases too, Only runs them alone.
    if (options.ignored_mode != IgnoredMode::Normal)
      kept.ignore = false;
    // The size before the push is the sequence: registry indexes 1, 3, 5 get 0, 1, 2.
    selected.push_back({selected.size(), index, kept});
  }
  return selection;
}

}  // namespace runner
