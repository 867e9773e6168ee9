#include "runner/run/selection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "runner/test_support.h"

namespace runner {
namespace {

using test_support::test_case;

// "SEQUENCE:NAME " per selected case, "(i)" after an ignored one; each
// case's index is its place in the registry.
std::string selected_names(const RunSettings& settings, std::span<const CaseDescriptor> cases) {
  std::string joined;
  for (const SelectedCase& item : select_cases(settings, cases).cases) {
    EXPECT_EQ(cases[item.index].name, item.descriptor.name);
    joined += std::to_string(item.sequence) + ":" + std::string(item.descriptor.name) +
              (item.descriptor.ignore ? "(i) " : " ");
  }
  return joined;
}

TEST(Selection, FiltersSkipShouldPanicAndIgnoredModes) {
  std::vector<CaseDescriptor> cases = {
      test_case("parse_live_list", nullptr), test_case("parse_list", nullptr),
      test_case("parse_stash", nullptr), test_case("reject_x", nullptr)};
  cases[2].ignore = true;
  cases[3].should_panic = ShouldPanic::yes();
  struct Row {
    RunSettings settings;
    std::string expected;
  };
  std::vector<Row> rows(13);
  rows[0].expected = "0:parse_live_list 1:parse_list 2:parse_stash(i) 3:reject_x ";
  rows[1].settings.options.filters = {"list"};
  rows[1].expected = "0:parse_live_list 1:parse_list ";
  rows[2].settings.options.filters = {"parse_list"};
  rows[2].settings.options.filter_exact = true;
  rows[2].expected = "0:parse_list ";
  rows[3].settings.options.skip = {"live", "stash"};
  rows[3].expected = "0:parse_list 1:reject_x ";
  rows[4].settings.options.skip = {"parse"};
  rows[4].settings.options.filter_exact = true;  // exact applies to skip entries too
  rows[4].expected = "0:parse_live_list 1:parse_list 2:parse_stash(i) 3:reject_x ";
  rows[5].settings.options.exclude_should_panic = true;
  rows[5].expected = "0:parse_live_list 1:parse_list 2:parse_stash(i) ";
  rows[6].settings.options.ignored_mode = IgnoredMode::Include;
  rows[6].expected = "0:parse_live_list 1:parse_list 2:parse_stash 3:reject_x ";
  rows[7].settings.options.ignored_mode = IgnoredMode::Only;
  rows[7].expected = "0:parse_stash ";
  rows[8].settings.options.filters = {"nothing", "reject"};
  rows[8].expected = "0:reject_x ";
  // The test filter is one more filter: alone, beside the command line's,
  // exact with --exact, and under the skip entries.
  rows[9].settings.test_filter = "stash";
  rows[9].expected = "0:parse_stash(i) ";
  rows[10].settings.test_filter = "stash";
  rows[10].settings.options.filters = {"reject"};
  rows[10].expected = "0:parse_stash(i) 1:reject_x ";
  rows[11].settings.test_filter = "parse_list";
  rows[11].settings.options.filter_exact = true;
  rows[11].expected = "0:parse_list ";
  rows[12].settings.test_filter = "list";
  rows[12].settings.options.skip = {"live"};
  rows[12].expected = "0:parse_list ";
  for (std::size_t i = 0; i < rows.size(); ++i)
    EXPECT_EQ(selected_names(rows[i].settings, cases), rows[i].expected) << "row " << i;
}

// The shard takes every count-th case of what the rest selects, starting at
// its index, and numbers its own cases from 0.
TEST(Selection, ShardTakesItsPartOfTheSelection) {
  std::vector<CaseDescriptor> cases = {test_case("a"), test_case("b_skip"), test_case("c"),
                                       test_case("d"), test_case("e_skip"), test_case("f")};
  cases[3].ignore = true;
  struct Row {
    Shard shard;
    RunnerOptions options;
    std::string expected;
  };
  RunnerOptions skipping;
  skipping.skip = {"skip"};
  RunnerOptions only_ignored;
  only_ignored.ignored_mode = IgnoredMode::Only;
  RunnerOptions nothing;
  nothing.filters = {"zzz"};
  const Row rows[] = {
      {{1, 0}, {}, "0:a 1:b_skip 2:c 3:d(i) 4:e_skip 5:f "},
      {{2, 0}, {}, "0:a 1:c 2:e_skip "},
      {{2, 1}, {}, "0:b_skip 1:d(i) 2:f "},
      {{4, 3}, {}, "0:d(i) "},
      {{6, 5}, {}, "0:f "},
      // Over the selection, not the registry; an ignored case is selected.
      {{2, 0}, skipping, "0:a 1:d(i) "},
      {{2, 1}, skipping, "0:c 1:f "},
      {{3, 2}, skipping, "0:d(i) "},
      // Empty shards: more shards than cases, or nothing selected.
      {{7, 6}, {}, ""},
      {{5, 4}, skipping, ""},
      {{2, 1}, only_ignored, ""},
      {{2, 0}, only_ignored, "0:d "},
      {{3, 0}, nothing, ""},
  };
  for (const Row& row : rows) {
    RunSettings settings;
    settings.shard = row.shard;
    settings.options = row.options;
    EXPECT_EQ(selected_names(settings, cases), row.expected)
        << "shard " << row.shard.index << " of " << row.shard.count << ", row " << &row - rows;
  }
}

// Whatever the count, the shards are disjoint, together the selection, and
// even: no shard has two cases more than another.
TEST(Selection, ShardsPartitionTheSelectionEvenly) {
  std::vector<std::string> names;
  for (int i = 0; i < 23; ++i)
    names.push_back("case_" + std::to_string(100 + i));
  std::vector<CaseDescriptor> cases;
  for (const std::string& name : names)
    cases.push_back(test_case(name));
  RunSettings settings;
  settings.options.skip = {"5"};
  std::multiset<std::string> selection;
  for (const SelectedCase& item : select_cases(settings, cases).cases)
    selection.emplace(item.descriptor.name);
  for (std::size_t count = 1; count <= 9; ++count) {
    std::multiset<std::string> together;
    std::size_t smallest = cases.size();
    std::size_t largest = 0;
    for (std::size_t index = 0; index < count; ++index) {
      settings.shard = {count, index};
      const Selection shard = select_cases(settings, cases);
      // Every shard knows how many they hold together.
      EXPECT_EQ(shard.every_shard, selection.size());
      for (const SelectedCase& item : shard.cases)
        together.emplace(item.descriptor.name);
      smallest = std::min(smallest, shard.cases.size());
      largest = std::max(largest, shard.cases.size());
    }
    EXPECT_EQ(together, selection) << count << " shards";
    EXPECT_LE(largest - smallest, 1u) << count << " shards";
  }
}

}  // namespace
}  // namespace runner
