// Declarations are constants: what they say is checked at compile time.
#include "argparse/declaration.h"

#include <string_view>

#include "argparse/test_support.h"

namespace argparse {
namespace {

// Checks the declaration rules, the command count and the Arg factories and setters with
// static_assert alone, so a wrong result stops the build. The small argument blocks feed
// problem_of, whose assertions expect the exact text of the broken rule, or an empty view when
// none is broken. The tree shared through the test support has to pass the same rules.
constexpr Arg kNamedLikeTheGroup[] = {Arg::flag("g", "g")};
constexpr ArgGroup kGroupG[] = {{"g", {}}};
constexpr Arg kTrailingOption[] = {Arg::option("o", "o", "O").trailing()};
constexpr Arg kAfterTrailing[] = {Arg::positional("list", "L").trailing(),
                                  Arg::positional("x", "X")};
// An option may follow the list: after_trailing is already true when it is reached, but that
// refuses only another positional.
constexpr Arg kOptionAfterTrailing[] = {Arg::positional("list", "L").trailing(),
                                        Arg::option("o", "o", "O")};

constexpr std::string_view problem_of(const CommandDeclaration& declared) {
  // Null becomes an empty view because a string_view must not be built from a null pointer; views
  // also compare characters, not addresses.
  const char* problem = declaration_problem(declared);
  return problem == nullptr ? std::string_view() : std::string_view(problem);
}

static_assert(problem_of({.name = "t", .args = kNamedLikeTheGroup, .groups = kGroupG}) ==
              "an argument id must not equal a group id");
static_assert(problem_of({.name = "t", .args = kTrailingOption}) ==
              "only a positional can be trailing");
static_assert(problem_of({.name = "t", .args = kAfterTrailing}) ==
              "a trailing positional must be the last positional");
static_assert(problem_of({.name = "t", .args = kOptionAfterTrailing}).empty());
static_assert(problem_of(testing::kTool).empty());

// The root counts as one, leaving ten commands below it over all levels.
static_assert(command_count(testing::kTool) == 11);
static_assert(command_count({.name = "alone"}) == 1);

// The factories and setters make the argument they name.
constexpr Arg kOption =
    Arg::option("timeout", "timeout", "TIMEOUT").type(ValueType::U64).default_value("500");
static_assert(kOption.form == ArgForm::Option && kOption.has_default &&
              kOption.default_text == "500" && kOption.value_type == ValueType::U64);
constexpr Arg kFlag = Arg::flag("all", "all").short_form('a');
static_assert(kFlag.form == ArgForm::Flag && kFlag.value_type == ValueType::Flag &&
              kFlag.short_name == 'a' && !kFlag.is_required);
constexpr Arg kList = Arg::positional("words", "WORDS").trailing();
static_assert(kList.form == ArgForm::Positional && kList.is_trailing && !kList.is_required);

}  // namespace
}  // namespace argparse
