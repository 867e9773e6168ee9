// Conversion from hand-made matches: the messages a command line can never
// trigger, because matching enforces required arguments first.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "grammar/cli.h"

namespace {

using argparse::Matches;
using quorl::Commands;
using quorl::LiveCommand;
using quorl::ParseErrorKind;

// Builds Matches by hand and checks what from_matches makes of them, without the parser that would
// supply defaults and refuse missing arguments. A command's own matches are wrapped under its
// name, and the wrapping nests for the live family. Conversion then looks the name up, fills the
// fields in declared order and stops at the first failure, so the expected messages depend on the
// field order in the declarations. Converting takes values out of the matches, which is why a
// fresh object is built for each call.
Matches with_subcommand(std::string_view name, Matches sub = {}) {
  Matches top;
  top.set_subcommand(name, std::move(sub));
  return top;
}

// Kinds are compared by name, so a failed expectation prints readable text instead of an
// enumerator's number.
std::string kind_of(const quorl::ParseError& error) {
  return std::string(argparse::kind_name(error.kind()));
}

TEST(Conversion, NoSubcommandIsMissingSubcommand) {
  Matches empty;
  auto commands = Commands::from_matches(empty);
  ASSERT_FALSE(commands.ok());
  EXPECT_EQ(kind_of(commands.error()), "MissingSubcommand");
  EXPECT_EQ(commands.error().message(), "a subcommand is required but one was not provided");

  // The live family reports the same error by itself, without a surrounding Commands conversion.
  Matches live_empty;
  auto live = LiveCommand::from_matches(live_empty);
  ASSERT_FALSE(live.ok());
  EXPECT_EQ(kind_of(live.error()), "MissingSubcommand");
  EXPECT_EQ(live.error().message(), "a subcommand is required but one was not provided");
}

TEST(Conversion, UnknownNameIsInvalidSubcommand) {
  // "deliver" is an alias of send. Conversion looks up declared command names only, so an alias
  // that has not been resolved to "send" beforehand is rejected.
  Matches top = with_subcommand("deliver");
  auto commands = Commands::from_matches(top);
  ASSERT_FALSE(commands.ok());
  EXPECT_EQ(kind_of(commands.error()), "InvalidSubcommand");
  EXPECT_EQ(commands.error().message(), "the subcommand 'deliver' wasn't recognized");

  // "sta" is a prefix of "start", but the lookup compares whole names, so no abbreviation is
  // accepted.
  Matches live = with_subcommand("sta");
  auto converted = LiveCommand::from_matches(live);
  ASSERT_FALSE(converted.ok());
  EXPECT_EQ(converted.error().message(), "the subcommand 'sta' wasn't recognized");
}

// Pairs a subcommand that has empty matches with the id its error must name.
struct MissingCase {
  std::string_view subcommand;
  std::string_view first_missing;
};

TEST(Conversion, FirstMissingFieldNamesItsId) {
  // Optional fields are skipped because their absence is no error: stop declares id before all,
  // yet the error names "all". Flags do count as missing, since conversion needs an explicit true
  // or false in the matches; hence "online" for list and "fix" for doctor.
  const MissingCase top_cases[] = {
      {"setup", "id"},
      {"poll", "id"},
      {"send", "target"},
      {"ring", "target"},
      {"list", "online"},
      {"stop", "all"},
      {"signoff", "id"},
      {"stash", "id"},
      {"reply", "sender"},
      {"_psyche-wrapper", "self_id"},
      {"_spine-wrapper", "spine_id"},
      {"_touch-wrapper", "spine_id"},
      {"doctor", "fix"},
      {"_echo-commune", "session_uuid"},
  };
  for (const auto& c : top_cases) {
    Matches top = with_subcommand(c.subcommand);
    auto converted = Commands::from_matches(top);
    ASSERT_FALSE(converted.ok()) << c.subcommand;
    EXPECT_EQ(kind_of(converted.error()), "MissingRequiredArgument");
    EXPECT_EQ(converted.error().message(),
              "the following required argument was not provided: " + std::string(c.first_missing));
  }
  // The same rule holds here: live stop passes over its optional id and fails on the flag "all".
  const MissingCase live_cases[] = {
      {"start", "id"},
      {"stop", "all"},
      {"pulse-wait", "seconds"},
      {"context-save", "self_id"},
      {"revive", "id"},
      {"boot-spine", "id"},
      {"timed-pulse", "self_id"},
      {"signoff", "id"},
      {"amend-signoff", "self_id"},
  };
  for (const auto& c : live_cases) {
    Matches live = with_subcommand(c.subcommand);
    auto converted = LiveCommand::from_matches(live);
    ASSERT_FALSE(converted.ok()) << c.subcommand;
    EXPECT_EQ(converted.error().message(),
              "the following required argument was not provided: " + std::string(c.first_missing));
  }
}

TEST(Conversion, LaterFieldsAreCheckedInOrder) {
  // mode has a default in the grammar but is still added by hand, because conversion would
  // otherwise report it before reaching setup.
  Matches poll;
  poll.add_text("id", "myid");
  poll.add_text("mode", "listen");
  Matches top = with_subcommand("poll", std::move(poll));
  auto converted = Commands::from_matches(top);
  ASSERT_FALSE(converted.ok());
  EXPECT_EQ(converted.error().message(), "the following required argument was not provided: setup");

  // The adder must fit the member's type: period is a uint64_t and gen a uint32_t. With the first
  // three fields filled, only session_name is left to fail.
  Matches wrapper;
  wrapper.add_text("self_id", "a");
  wrapper.add_u64("period", 1);
  wrapper.add_u32("gen", 2);
  Matches top2 = with_subcommand("_psyche-wrapper", std::move(wrapper));
  auto converted2 = Commands::from_matches(top2);
  ASSERT_FALSE(converted2.ok());
  EXPECT_EQ(converted2.error().message(),
            "the following required argument was not provided: session_name");

  // time_spec is the last field of timed-pulse that can be missing; message_file is optional and
  // an absent message list is no error.
  Matches pulse;
  pulse.add_text("self_id", "me");
  Matches live = with_subcommand("timed-pulse", std::move(pulse));
  auto converted3 = LiveCommand::from_matches(live);
  ASSERT_FALSE(converted3.ok());
  EXPECT_EQ(converted3.error().message(),
            "the following required argument was not provided: time_spec");
}

TEST(Conversion, LiveErrorsPassThroughCommands) {
  // Two levels are needed: Commands finds "live", whose nested field hands the inner matches to
  // LiveCommand, and the error raised there comes back unchanged.
  Matches top = with_subcommand("live", with_subcommand("pulse-wait"));
  auto converted = Commands::from_matches(top);
  ASSERT_FALSE(converted.ok());
  EXPECT_EQ(converted.error().message(),
            "the following required argument was not provided: seconds");
  // "live" itself is recognised here; the missing subcommand is the one its nested field looks
  // for.
  Matches bare = with_subcommand("live");
  auto missing = Commands::from_matches(bare);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(kind_of(missing.error()), "MissingSubcommand");
}

TEST(Conversion, VariantsWithoutRequiredFieldsNeedNothing) {
  // These records are either empty, like whoami, or hold just optional members, like reboot with
  // its id, so empty matches are enough.
  for (std::string_view name : {"whoami", "gsd-setup", "session-resume", "hook-idle",
                                "cleanup-session", "reboot", "list-working"}) {
    Matches top = with_subcommand(name);
    auto converted = Commands::from_matches(top);
    ASSERT_TRUE(converted.ok()) << name << ": " << converted.error().debug_text();
  }
  // The live "list" has an empty record and converts, unlike the top-level "list", which needs its
  // online flag.
  for (std::string_view name :
       {"list", "list-psyches", "commune", "psyche-download", "clear-psyche"}) {
    Matches live = with_subcommand(name);
    auto converted = LiveCommand::from_matches(live);
    ASSERT_TRUE(converted.ok()) << name;
  }
}

TEST(Conversion, CliLeavesCommandEmptyWithoutAKnownSubcommand) {
  // Cli treats a missing subcommand as success with an empty command, where Commands alone would
  // answer MissingSubcommand.
  Matches none;
  auto cli = quorl::Cli::from_matches(none);
  ASSERT_TRUE(cli.ok());
  EXPECT_FALSE(cli.value().command.has_value());

  // "help" names no record of Commands, so Cli leaves the command empty instead of reporting
  // InvalidSubcommand.
  Matches help = with_subcommand("help");
  auto cli2 = quorl::Cli::from_matches(help);
  ASSERT_TRUE(cli2.ok());
  EXPECT_FALSE(cli2.value().command.has_value());

  // Once the name is known, a failure inside its fields is an error for Cli too, not an empty
  // command.
  Matches known = with_subcommand("setup");
  auto cli3 = quorl::Cli::from_matches(known);
  ASSERT_FALSE(cli3.ok());
  EXPECT_EQ(cli3.error().message(), "the following required argument was not provided: id");
}

TEST(Conversion, ConversionErrorFormatsAgainstTheTopLevelUsage) {
  Matches known = with_subcommand("setup");
  auto cli = quorl::Cli::from_matches(known);
  ASSERT_FALSE(cli.ok());
  // Formatting keeps the kind and message and adds the rendered text, whose usage line starts from
  // the top-level program name even though setup failed.
  const quorl::ParseError formatted = cli.error().formatted(quorl::Cli::build_command(), "quorl");
  EXPECT_EQ(formatted.kind(), ParseErrorKind::MissingRequiredArgument);
  EXPECT_EQ(formatted.message(), "the following required argument was not provided: id");
  EXPECT_NE(
      formatted.rendered().find("error: the following required argument was not provided: id"),
      std::string::npos);
  EXPECT_NE(formatted.rendered().find("Usage: quorl"), std::string::npos);
  EXPECT_NE(formatted.rendered().find("--help"), std::string::npos);
}

TEST(ConversionDeathTest, TypeMismatchStopsNamingTheId) {
  // Every field declared before timeout has to be present, or conversion would return a
  // missing-argument error and never read the mistyped value.
  Matches poll;
  poll.add_text("id", "myid");
  poll.add_text("mode", "listen");
  poll.add_flag("setup", false);
  poll.add_flag("live", false);
  poll.add_flag("psyche", false);
  poll.add_text("timeout", "500");  // declared as an unsigned 64-bit value
  // A value of the wrong type ends the process instead of giving an error result. The statement
  // runs in a child process, and the pattern is matched against what that child writes to stderr.
  EXPECT_DEATH(
      {
        Matches top = with_subcommand("poll", std::move(poll));
        (void)Commands::from_matches(top);
      },
      "timeout");
}

}  // namespace
