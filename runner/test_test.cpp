#include "runner/test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

namespace runner {
namespace {

// The registered case `name`, or a test failure.
CaseDescriptor registered(std::string_view name) {
  const RegisteredCases all = registered_cases();
  const auto found = std::find_if(all.cases.begin(), all.cases.end(),
                                  [name](const CaseDescriptor& c) { return c.name == name; });
  EXPECT_NE(found, all.cases.end()) << name;
  return found != all.cases.end() ? *found : CaseDescriptor{};
}

int g_ran = 0;

// Declared where their positions are known: each name at column 12 of its
// line (14 for the indented one), on the line after its constant.
// clang-format off
constexpr std::uint32_t kPlainLine = __LINE__ + 1;
QUORL_TEST(registered_plain) { ++g_ran; }
constexpr std::uint32_t kIgnoredLine = __LINE__ + 1;
QUORL_TEST(registered_ignored, runner::ignored("not here")) {}
constexpr std::uint32_t kIndentedLine = __LINE__ + 1;
  QUORL_TEST(registered_indented, runner::kind(CaseKind::Unit), runner::should_fail("boom")) { fail("boom"); }
constexpr std::uint32_t kBenchLine = __LINE__ + 1;
QUORL_BENCH(registered_bench) { bencher.iter([] {}); }
constexpr std::uint32_t kTwinLine = __LINE__ + 1;
QUORL_TEST(registered_twin) {}
// clang-format on

TEST(QuorlTest, ACaseIsWhereItIsDeclared) {
  const struct Row {
    std::string_view name;
    std::uint32_t line;
    std::uint32_t column;
  } rows[] = {
      {"registered_plain", kPlainLine, 12},
      {"registered_ignored", kIgnoredLine, 12},
      {"registered_indented", kIndentedLine, 14},
      {"registered_bench", kBenchLine, 13},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const CaseDescriptor descriptor = registered(row.name);
    EXPECT_EQ(descriptor.source_path, __FILE__);
    EXPECT_EQ(descriptor.start_line, row.line);
    EXPECT_EQ(descriptor.end_line, row.line);
    EXPECT_EQ(descriptor.start_col, row.column);
    EXPECT_EQ(descriptor.end_col, row.column + row.name.size());
  }
}

TEST(QuorlTest, AttributesSayWhatTheyName) {
  const CaseDescriptor plain = registered("registered_plain");
  EXPECT_FALSE(plain.ignore);
  EXPECT_EQ(plain.should_panic.mode, ShouldPanic::Mode::No);
  EXPECT_EQ(plain.kind, CaseKind::Integration);
  ASSERT_NE(plain.body, nullptr);
  g_ran = 0;
  plain.body();
  EXPECT_EQ(g_ran, 1);

  const CaseDescriptor ignored = registered("registered_ignored");
  EXPECT_TRUE(ignored.ignore);
  EXPECT_EQ(ignored.ignore_message, "not here");

  const CaseDescriptor indented = registered("registered_indented");
  EXPECT_EQ(indented.kind, CaseKind::Unit);
  EXPECT_EQ(indented.should_panic.mode, ShouldPanic::Mode::YesWithMessage);
  EXPECT_EQ(indented.should_panic.expected, "boom");

  const CaseDescriptor bench = registered("registered_bench");
  EXPECT_TRUE(bench.is_benchmark());
  EXPECT_EQ(bench.body, nullptr);
}

TEST(QuorlTest, AnIgnoredCaseWithoutAReasonHasNoMessage) {
  CaseDescriptor descriptor;
  runner::ignored().apply(descriptor);
  EXPECT_TRUE(descriptor.ignore);
  EXPECT_EQ(descriptor.ignore_message, std::nullopt);
  runner::should_fail().apply(descriptor);
  EXPECT_EQ(descriptor.should_panic.mode, ShouldPanic::Mode::Yes);
}

// In byte order of names, whatever the order they were registered in (the
// files' link order); two cases of one name, in two files of this test,
// are named by their places, in the order they are written.
TEST(QuorlTest, TheRegistryIsSortedAndNamesItsTwins) {
  const RegisteredCases all = registered_cases();
  EXPECT_TRUE(std::is_sorted(
      all.cases.begin(), all.cases.end(),
      [](const CaseDescriptor& a, const CaseDescriptor& b) { return a.name < b.name; }));
  const std::string here(__FILE__);
  const std::string twin_file = here.substr(0, here.rfind('/') + 1) + "test_twin_test.cpp";
  EXPECT_EQ(all.error, "two cases are named `registered_twin`: " + here + ":" +
                           std::to_string(kTwinLine) + ":12 and " + twin_file + ":3:12");
}

}  // namespace
}  // namespace runner
