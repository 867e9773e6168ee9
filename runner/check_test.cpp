// What a case sees when a check fails: the failure message of each kind of
// check, byte for byte, and the line it names.
#include "runner/check.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runner/test_support.h"

namespace runner {
namespace {

// A success-or-error result as unwrap takes it, with an error that renders
// itself.
struct Refusal {
  // This text comes out verbatim, its quotes not escaped again, at the end of the message the last
  // row of kFailingChecks expects, so the two must change together.
  std::string debug_text() const { return "Refusal { why: \"no\" }"; }
};
// With no constructors, braces fill `held` directly: Outcome{8} is a success holding 8, and
// Outcome{} is an error.
struct Outcome {
  std::optional<int> held;
  // Whether `held` is filled is all that separates success from error.
  bool ok() const { return held.has_value(); }
  // Callable on an rvalue only, so code holding a named Outcome must move it first. The
  // dereference is unchecked: ok() must be true, or the behavior is undefined.
  int value() && { return *held; }
  // Answers a Refusal whatever `held` contains, so it means something only once ok() is false.
  Refusal error() const { return {}; }
};

using test_support::FailingBody;
using test_support::failure_line;
using test_support::failure_message;

// One failing check of each kind and value, with its whole message.
const FailingBody kFailingChecks[] = {
    {"texts, escaped on both sides", [] { check_eq(std::string("a\"b\\c\nd"), "a'b\t"); },
     "assertion `left == right` failed\n  left: \"a\\\"b\\\\c\\nd\"\n right: \"a'b\\t\""},
    {"two owned texts", [] { check_eq(std::string("a"), std::string("b")); },
     "assertion `left == right` failed\n  left: \"a\"\n right: \"b\""},
    {"an empty text", [] { check_eq(std::string(), "x"); },
     "assertion `left == right` failed\n  left: \"\"\n right: \"x\""},
    {"a number and a stated number", [] { check_eq(std::uint64_t{500}, 400); },
     "assertion `left == right` failed\n  left: 500\n right: 400"},
    {"a number and a negative one", [] { check_eq(std::uint64_t{1}, -1); },
     "assertion `left == right` failed\n  left: 1\n right: -1"},
    {"the widest 32-bit number", [] { check_eq(std::uint32_t{4294967295u}, 0); },
     "assertion `left == right` failed\n  left: 4294967295\n right: 0"},
    {"a present text, expected absent", [] { check_eq(std::optional<std::string>("from"), none); },
     "assertion `left == right` failed\n  left: Some(\"from\")\n right: None"},
    {"an absent text, expected present",
     [] { check_eq(std::optional<std::string>(), some("from")); },
     "assertion `left == right` failed\n  left: None\n right: Some(\"from\")"},
    {"two present texts", [] { check_eq(std::optional<std::string>("a"), some("b")); },
     "assertion `left == right` failed\n  left: Some(\"a\")\n right: Some(\"b\")"},
    {"an absent number, expected present",
     [] { check_eq(std::optional<std::uint64_t>(), some(600)); },
     "assertion `left == right` failed\n  left: None\n right: Some(600)"},
    {"a present zero, expected absent", [] { check_eq(std::optional<std::uint64_t>(0), none); },
     "assertion `left == right` failed\n  left: Some(0)\n right: None"},
    {"a shorter list",
     [] {
       // The left list is a prefix of the right one, so only the length tells them apart. The
       // expected message still prints both lists whole, not the first difference.
       check_eq(std::vector<std::string>{"extra"}, list({"extra", "work", "done"}));
     },
     "assertion `left == right` failed\n  left: [\"extra\"]\n right: [\"extra\", \"work\", "
     "\"done\"]"},
    {"an empty list",
     [] {
       // The left side pins how a list without elements renders: bare brackets with nothing
       // between them.
       check_eq(std::vector<std::string>(), list({"summary", "text"}));
     },
     "assertion `left == right` failed\n  left: []\n right: [\"summary\", \"text\"]"},
    {"two flags", [] { check_eq(true, false); },
     "assertion `left == right` failed\n  left: true\n right: false"},
    {"a flag that must be set", [] { check_set(false, "deferred"); }, "assertion failed: deferred"},
    {"a flag that must be clear", [] { check_clear(true, "deferred"); },
     "assertion failed: !deferred"},
    {"a condition", [] { check_that(false, "unknown subcommand 'foobar' should fail to parse"); },
     "unknown subcommand 'foobar' should fail to parse"},
    {"an absent value unwrapped", [] { unwrap(std::optional<int>()); },
     "called `Option::unwrap()` on a `None` value"},
    {"an error unwrapped", [] { unwrap(Outcome{}); },
     "called `Result::unwrap()` on an `Err` value: Refusal { why: \"no\" }"},
};

// Bodies are matched to messages row by row, so a new kind of check needs only a new row in
// kFailingChecks.
TEST(CaseFailure, EachKindOfCheckFailsWithItsMessage) {
  // EXPECT_EQ rather than ASSERT_EQ lets the remaining rows run after a mismatch, and the streamed
  // `what` tells which row it was.
  for (const FailingBody& check : kFailingChecks)
    EXPECT_EQ(failure_message(check.body), check.message) << check.what;
}

// The same checks, each given values that hold.
TEST(CaseFailure, ChecksThatHoldPass) {
  // EXPECT_NO_THROW reports a check that throws as a failure of this test, and the lines after it
  // still run.
  EXPECT_NO_THROW(check_eq(std::string("a'b"), "a'b"));
  EXPECT_NO_THROW(check_eq(std::string("a"), std::string("a")));
  // The sides differ in type, a 64-bit unsigned number against a plain int literal, and must still
  // compare by value.
  EXPECT_NO_THROW(check_eq(std::uint64_t{500}, 500));
  // The largest 32-bit value: a comparison that went through a signed 32-bit type would see -1
  // here.
  EXPECT_NO_THROW(check_eq(std::uint32_t{4294967295u}, 4294967295u));
  EXPECT_NO_THROW(check_eq(std::optional<std::string>("from"), some("from")));
  EXPECT_NO_THROW(check_eq(std::optional<std::string>(), none));
  EXPECT_NO_THROW(check_eq(std::optional<std::uint64_t>(600), some(600)));
  // Absent equals `none`, whereas a present zero does not: the table above has that case failing
  // with Some(0).
  EXPECT_NO_THROW(check_eq(std::optional<std::uint64_t>(), none));
  EXPECT_NO_THROW(check_eq(std::vector<std::string>{"summary", "text"}, list({"summary", "text"})));
  // Two false flags hold, because check_eq tests that the sides agree, not that they are true.
  EXPECT_NO_THROW(check_eq(false, false));
  EXPECT_NO_THROW(check_set(true, "deferred"));
  EXPECT_NO_THROW(check_clear(false, "deferred"));
  EXPECT_NO_THROW(check_that(true, "never shown"));
  // The result is compared as well, since unwrap must hand back the held value and not merely
  // refrain from failing.
  EXPECT_EQ(unwrap(std::optional<int>(7)), 7);
  EXPECT_EQ(unwrap(Outcome{8}), 8);
}

// A failure names the line of the check that failed (and the registry's
// source path is the runner's to add).
TEST(CaseFailure, NamesTheLineOfTheFailedCheck) {
  // clang-format off
  EXPECT_EQ(failure_line([] { check_eq(std::string("a"), "b"); }), std::uint32_t{__LINE__});
  EXPECT_EQ(failure_line([] { check_clear(true, "all"); }), std::uint32_t{__LINE__});
  // The line expected is that of the call to unwrap in this body, not one inside unwrap itself.
  EXPECT_EQ(failure_line([] { unwrap(Outcome{}); }), std::uint32_t{__LINE__});
  // clang-format on
}

}  // namespace
}  // namespace runner
