/*
 * Checks error values in their two states, bare and formatted against a command tree. A bare error
 * is built from a kind and a message alone; formatting yields a second value that adds the usage
 * line and, for kinds other than help, the layout around the message. The trees come from the
 * shared test support, so the expected usage lines depend on the commands declared there. Each
 * test builds its own values, so the order they run in does not matter.
 */
#include <gtest/gtest.h>

#include "argparse/error.h"
#include "argparse/test_support.h"

namespace argparse {
namespace {

TEST(ErrorKind, NamesAreTheEnumSpellings) {
  // Written out by hand: a kind added to the enum goes unchecked until it gets a row here.
  const std::pair<ErrorKind, std::string_view> table[] = {
      {ErrorKind::DisplayHelp, "DisplayHelp"},
      {ErrorKind::DisplayHelpOnMissingArgumentOrSubcommand,
       "DisplayHelpOnMissingArgumentOrSubcommand"},
      {ErrorKind::InvalidSubcommand, "InvalidSubcommand"},
      {ErrorKind::UnknownArgument, "UnknownArgument"},
      {ErrorKind::MissingRequiredArgument, "MissingRequiredArgument"},
      {ErrorKind::MissingSubcommand, "MissingSubcommand"},
      {ErrorKind::ValueValidation, "ValueValidation"},
      {ErrorKind::InvalidValue, "InvalidValue"},
      {ErrorKind::TooManyValues, "TooManyValues"},
      {ErrorKind::InvalidUtf8, "InvalidUtf8"},
      {ErrorKind::ArgumentConflict, "ArgumentConflict"},
  };
  for (const auto& [kind, name] : table) {
    EXPECT_EQ(kind_name(kind), name);
  }
}

TEST(Error, UnformattedRendersItsMessage) {
  const Error error(ErrorKind::MissingSubcommand, "a subcommand is required");
  EXPECT_EQ(error.message(), "a subcommand is required");
  EXPECT_EQ(error.rendered(), "a subcommand is required");
  EXPECT_EQ(error.usage(), "");
  EXPECT_FALSE(error.is_formatted());
  EXPECT_FALSE(error.is_help());
  EXPECT_EQ(error.exit_code(), 2);
}

TEST(Error, FormattedAgainstTheTopLevelCommand) {
  const CommandTree tree = testing::make_tree();
  const Error error(ErrorKind::MissingRequiredArgument,
                    "the following required argument was not provided: id");
  const Error formatted = error.formatted(tree, "prog");
  EXPECT_TRUE(formatted.is_formatted());
  EXPECT_EQ(formatted.kind(), ErrorKind::MissingRequiredArgument);
  EXPECT_EQ(formatted.message(), error.message());
  // The root's own arguments hold no options, and the implicit help flag does not count as one, so
  // no "[OPTIONS]" appears.
  EXPECT_EQ(formatted.usage(), "Usage: prog [COMMAND]");
  EXPECT_EQ(formatted.rendered(),
            "error: the following required argument was not provided: id\n"
            "\n"
            "Usage: prog [COMMAND]\n"
            "\n"
            "For more information, try '--help'.\n");
  EXPECT_FALSE(error.is_formatted());  // the original is left as it was
}

TEST(Error, HelpKindsRenderTheHelpText) {
  const CommandTree tree = testing::make_tree();
  for (const ErrorKind kind :
       {ErrorKind::DisplayHelp, ErrorKind::DisplayHelpOnMissingArgumentOrSubcommand}) {
    // The text must come back unchanged, without the "error: " prefix or a second newline.
    const Error formatted = Error(kind, "Some help\n").formatted(tree, "tool");
    EXPECT_TRUE(formatted.is_help());
    EXPECT_EQ(formatted.exit_code(), 0);
    EXPECT_EQ(formatted.rendered(), "Some help\n");
  }
}

TEST(Error, DebugTextIsOneQuotedLine) {
  const Error error(ErrorKind::InvalidSubcommand, "bad 'x'\n\n  tip: \"y\"\\\t");
  // In the raw literal each escape is two characters, a backslash and a letter or sign; the single
  // quotes stay unescaped.
  EXPECT_EQ(error.debug_text(),
            R"(Error { kind: InvalidSubcommand, message: "bad 'x'\n\n  tip: \"y\"\\\t" })");
  const CommandTree tree = testing::make_tree();
  const std::string formatted = error.formatted(tree, "tool").debug_text();
  // The rendered text of a formatted error spans several lines, and none of its newlines may reach
  // this description.
  EXPECT_EQ(formatted.find('\n'), std::string::npos);
}

TEST(Error, Equality) {
  const CommandTree tree = testing::make_tree();
  const Error a(ErrorKind::InvalidValue, "m");
  EXPECT_TRUE(a == Error(ErrorKind::InvalidValue, "m"));
  EXPECT_FALSE(a == Error(ErrorKind::TooManyValues, "m"));
  EXPECT_FALSE(a == Error(ErrorKind::InvalidValue, "n"));
  // Kind and message agree here, but the defaulted comparison also covers the formatted flag, the
  // rendered text and the usage line.
  EXPECT_FALSE(a == a.formatted(tree, "tool"));
  EXPECT_TRUE(a.formatted(tree, "tool") == a.formatted(tree, "tool"));
}

}  // namespace
}  // namespace argparse
