// What a case sees when its parse or its expected record fails: the
// failure message, byte for byte, and the line it names. Written as the case
// file writes its cases (through case_support.h alone, with the same names in
// scope), against the real grammar. The checks' own messages are
// runner/check_test.cpp's.
#include "tests/case_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runner/test_support.h"

namespace {
using namespace runner;
using namespace cases;
using quorl::CommandRecords;
using quorl::LiveRecords;

using runner::test_support::FailingBody;
using runner::test_support::failure_line;
using runner::test_support::failure_message;

// A refused vector, and each expectation of a record the parse did not give.
const FailingBody kFailingSteps[] = {
    {"a vector the grammar refuses",
     [] {
       parse({"quorl", "poll", "myid", "--timeout", "abc"});
     },
     "called `Result::unwrap()` on an `Err` value: Error { kind: ValueValidation, message: "
     "\"invalid value 'abc' for '--timeout <TIMEOUT>': invalid digit found in string\" }"},
    {"another top-level command",
     [] {
       const ParsedCommand command = parse({"quorl", "send", "target", "from"});
       expect<CommandRecords::Ring>(command, "expected Ring (via ask alias), got ");
     },
     "expected Ring (via ask alias), got Send { target: \"target\", from: Some(\"from\"), "
     "reply_to: None, deferred: false }"},
    {"another live command",
     [] {
       const ParsedCommand command = parse({"quorl", "live", "list-psyches"});
       expect_live<LiveRecords::List>(command, "expected Live List, got ");
     },
     "expected Live List, got Live { command: ListPsyches }"},
    {"a live record expected of a top-level command",
     [] {
       const ParsedCommand command = parse({"quorl", "setup", "testid"});
       expect_live<LiveRecords::Start>(command, "expected Live Start, got ");
     },
     "expected Live Start, got Setup { id: \"testid\", mode: \"listen\" }"},
    {"a live command with fields",
     [] {
       const ParsedCommand command = parse({"quorl", "live", "start", "waffle", "--period", "600"});
       expect_live<LiveRecords::Revive>(command, "expected Live Revive, got ");
     },
     "expected Live Revive, got Live { command: Start { id: \"waffle\", period: Some(600) } }"},
    {"a top-level record expected of a live command",
     [] {
       const ParsedCommand command = parse({"quorl", "live", "amend-signoff", "doyle", "extra"});
       expect<CommandRecords::Send>(command, "expected Send, got ");
     },
     "expected Send, got Live { command: AmendSignoff { self_id: \"doyle\", message: "
     "[\"extra\"] } }"},
};

TEST(CaseSupport, EachFailingStepFailsWithItsMessage) {
  for (const FailingBody& step : kFailingSteps)
    EXPECT_EQ(failure_message(step.body), step.message) << step.what;
}

// A failure names the line of the step that failed.
TEST(CaseSupport, NamesTheLineOfTheFailedStep) {
  // clang-format off
  EXPECT_EQ(failure_line([] { parse({"quorl", "foobar"}); }), std::uint32_t{__LINE__});
  EXPECT_EQ(failure_line([] { const ParsedCommand command = parse({"quorl", "doctor"}); expect<CommandRecords::List>(command, "x"); }), std::uint32_t{__LINE__});
  EXPECT_EQ(failure_line([] { const ParsedCommand command = parse({"quorl", "doctor"}); expect_live<LiveRecords::List>(command, "x"); }), std::uint32_t{__LINE__});
  // clang-format on
}

// The records a case reads, as the parse left them; and the rejection a
// rejection case asks about.
TEST(CaseSupport, ReadsTheParsedRecord) {
  const ParsedCommand command = parse({"quorl", "live", "context-save", "me", "a", "b"});
  EXPECT_EQ(command.get_if<CommandRecords::Setup>(), nullptr);
  const auto& saved = expect_live<LiveRecords::ContextSave>(command, "unused");
  EXPECT_EQ(saved.self_id, "me");
  EXPECT_EQ(saved.summary, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(command.debug_text(),
            R"(Live { command: ContextSave { self_id: "me", summary: ["a", "b"] } })");

  const ParsedCommand list = parse({"quorl", "list", "--online"});
  ASSERT_NE(list.get_if<CommandRecords::List>(), nullptr);
  EXPECT_TRUE(list.get_if<CommandRecords::List>()->online);

  EXPECT_TRUE(is_rejected({"quorl", "foobar"}));
  EXPECT_FALSE(is_rejected({"quorl", "whoami"}));
}

}  // namespace
