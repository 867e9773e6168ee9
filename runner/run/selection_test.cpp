#include "runner/run/selection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/test_support.h"

namespace runner {
namespace {

using test_support::test_case;

TEST(Selection, FiltersSkipShouldPanicAndIgnoredModes) {
  std::vector<CaseDescriptor> cases = {
      test_case("parse_live_list", nullptr), test_case("parse_list", nullptr),
      test_case("parse_stash", nullptr), test_case("reject_x", nullptr)};
  cases[2].ignore = true;
  cases[3].should_panic = ShouldPanic::yes();
  auto names = [&](const RunnerOptions& options) {
    std::string joined;
    for (const SelectedCase& item : select_cases(options, cases)) {
      joined += std::to_string(item.sequence) + ":" + std::string(item.descriptor.name) +
                (item.descriptor.ignore ? "(i) " : " ");
    }
    return joined;
  };
  struct Row {
    RunnerOptions options;
    std::string expected;
  };
  std::vector<Row> rows(9);
  rows[0].expected = "0:parse_live_list 1:parse_list 2:parse_stash(i) 3:reject_x ";
  rows[1].options.filters = {"list"};
  rows[1].expected = "0:parse_live_list 1:parse_list ";
  rows[2].options.filters = {"parse_list"};
  rows[2].options.filter_exact = true;
  rows[2].expected = "0:parse_list ";
  rows[3].options.skip = {"live", "stash"};
  rows[3].expected = "0:parse_list 1:reject_x ";
  rows[4].options.skip = {"parse"};
  rows[4].options.filter_exact = true;  // exact applies to skip entries too
  rows[4].expected = "0:parse_live_list 1:parse_list 2:parse_stash(i) 3:reject_x ";
  rows[5].options.exclude_should_panic = true;
  rows[5].expected = "0:parse_live_list 1:parse_list 2:parse_stash(i) ";
  rows[6].options.ignored_mode = IgnoredMode::Include;
  rows[6].expected = "0:parse_live_list 1:parse_list 2:parse_stash 3:reject_x ";
  rows[7].options.ignored_mode = IgnoredMode::Only;
  rows[7].expected = "0:parse_stash ";
  rows[8].options.filters = {"nothing", "reject"};
  rows[8].expected = "0:reject_x ";
  for (const Row& row : rows)
    EXPECT_EQ(names(row.options), row.expected);
}

}  // namespace
}  // namespace runner
