/*
 * Checks which rendering `debug_of` picks for each kind of value, and that optional values and
 * lists render what they hold by the same rules.
 */
#include "text/debug_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace text {
namespace {

// The method must be const, because the concept tries it on a const reference.
struct Appends {
  void append_debug_text(std::string& out) const { out += "Appends"; }
};
struct Returns {
  std::string debug_text() const { return "Returns"; }
};

TEST(DebugText, EachKindOfValue) {
  EXPECT_EQ(debug_of(true), "true");
  EXPECT_EQ(debug_of(std::uint32_t{4294967295}), "4294967295");
  EXPECT_EQ(debug_of(std::string("a\"b\n")), R"("a\"b\n")");
  // The literal arrives as a char array and is quoted through its conversion to `string_view`.
  EXPECT_EQ(debug_of("lit"), R"("lit")");
  EXPECT_EQ(debug_of(std::nullopt), "None");
  EXPECT_EQ(debug_of(std::optional<std::string>()), "None");
  EXPECT_EQ(debug_of(std::optional<std::uint64_t>(600)), "Some(600)");
  EXPECT_EQ(debug_of(std::vector<std::string>{}), "[]");
  EXPECT_EQ(debug_of(std::vector<std::string>{"a", "b"}), R"(["a", "b"])");
  EXPECT_EQ(debug_of(std::optional<std::filesystem::path>("dir/f\xff")), R"(Some("dir/f\xff"))");
  EXPECT_EQ(debug_of(Appends{}), "Appends");
  EXPECT_EQ(debug_of(std::optional<Returns>(Returns{})), "Some(Returns)");
}

}  // namespace
}  // namespace text
