// Debug text of records built by hand: the rendering rules independent of
// the parser.
#include <gtest/gtest.h>

#include "grammar/cli.h"

namespace {

using quorl::Commands;
using quorl::LiveCommand;

// Fills records by hand and compares their debug text, so the expected strings pin the format that
// append_alternative_debug produces: the variant name, then the fields in declared order inside
// braces, or the name alone for a record without fields.
TEST(DebugText, RendersFieldsInDeclaredOrder) {
  Commands send{Commands::Send{"t", std::nullopt, std::string("r"), true}};
  EXPECT_EQ(send.debug_text(),
            R"(Send { target: "t", from: None, reply_to: Some("r"), deferred: true })");
  EXPECT_EQ(Commands{Commands::Whoami{}}.debug_text(), "Whoami");
}

TEST(DebugText, EscapesTexts) {
  // The NUL is appended as a char because a C string would end at it. The single quote stays
  // unescaped, and control characters without a short escape use hex without padding.
  Commands setup{Commands::Setup{"", std::string("a\"b\\c'd\te\rf\ng") + '\0' + "\x01\x7f"}};
  EXPECT_EQ(setup.debug_text(), R"(Setup { id: "", mode: "a\"b\\c'd\te\rf\ng\0\u{1}\u{7f}" })");
}

TEST(DebugText, NumbersAndOptionalNumbers) {
  // 4294967295 is the largest uint32_t, so gen must print unsigned.
  Commands wrapper{Commands::PsycheWrapper{"s", 0, 4294967295u, "n"}};
  EXPECT_EQ(wrapper.debug_text(),
            R"(PsycheWrapper { self_id: "s", period: 0, gen: 4294967295, session_name: "n" })");
  Commands::Poll poll;
  // A present zero must stay distinct from an absent value, which prints None.
  poll.pulse_interval = 0;
  EXPECT_NE(Commands{poll}.debug_text().find("pulse_interval: Some(0)"), std::string::npos);
}

TEST(DebugText, LiveNestsItsOwnRecord) {
  // The empty summary prints as [], not None.
  Commands live{Commands::Live{LiveCommand{LiveCommand::ContextSave{"me", {}}}}};
  EXPECT_EQ(live.debug_text(), R"(Live { command: ContextSave { self_id: "me", summary: [] } })");
  Commands list{Commands::Live{LiveCommand{LiveCommand::ListPsyches{}}}};
  EXPECT_EQ(list.debug_text(), "Live { command: ListPsyches }");
  LiveCommand pulse{
      LiveCommand::TimedPulse{"me", "5m", std::filesystem::path("a \"b\""), {"x", "y"}}};
  EXPECT_EQ(
      pulse.debug_text(),
      R"(TimedPulse { self_id: "me", time_spec: "5m", message_file: Some("a \"b\""), message: ["x", "y"] })");
}

}  // namespace
