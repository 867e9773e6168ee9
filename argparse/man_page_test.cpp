/*
 * Checks the generated man page in three ways: a whole page against literal text, single lines of
 * a page made from awkward texts, and the page files as read by the external programs mandoc and
 * man. The literal checks fix the exact escapes, while the programs confirm that roff tools accept
 * the result. The date is passed in as a constant, so the expected text does not change from day
 * to day.
 */
#include "argparse/man_page.h"

#include <gtest/gtest.h>

#include "argparse/test_support.h"

namespace argparse {
namespace {

using testing::ScratchDir;
using testing::sh_quote;

TEST(ManPage, WholePageOfASmallTree) {
  // Only the command path is bold in a usage line; the rest follows after \fR. The root has no
  // positionals, so no ARGUMENTS section appears.
  EXPECT_EQ(man_page(testing::make_mini_tree(), "2024-05-31"),
            ".TH MINI 1 \"2024-05-31\" mini \"User Commands\"\n"
            ".SH NAME\n"
            "mini \\- Mini tool\n"
            ".SH SYNOPSIS\n"
            "\\fBmini\\fR [COMMAND]\n"
            ".SH DESCRIPTION\n"
            "Mini tool\n"
            ".SH OPTIONS\n"
            ".TP\n"
            "\\fB\\-h, \\-\\-help\\fR\n"
            "Print help. Every command accepts it.\n"
            ".SH COMMANDS\n"
            ".SS mini get\n"
            "Get a thing\n"
            ".PP\n"
            "\\fBmini get\\fR [OPTIONS] <ID>\n"
            ".PP\n"
            "Arguments:\n"
            ".TP\n"
            "\\fB<ID>\\fR\n"
            ".PP\n"
            "Options:\n"
            ".TP\n"
            "\\fB\\-\\-out <OUT>\\fR\n"
            "Write to OUT\n"
            ".TP\n"
            "\\fB\\-\\-tries <TRIES>\\fR\n"
            "[default: 3]\n"
            ".TP\n"
            "\\fB\\-a, \\-\\-all\\fR\n"
            ".SS mini help\n"
            "Print this message or the help of the given subcommand(s)\n"
            ".PP\n"
            "\\fBmini help\\fR [COMMAND]...\n");
}

// Texts that roff would read as requests, escapes or macro arguments.
constexpr Arg kTextArgs[] = {
    Arg::option("text", "text", "TEXT")
        .help("A help text long enough to be broken over lines, since lines longer than "
              "eighty bytes are flagged;\n.and a line that starts with a dot")};
// A single quote at the start of a line is a control character in roff, just like a dot.
constexpr CommandDeclaration kSay[] = {
    {.name = "say", .about = "'starts like a request too", .args = kTextArgs}};
// This text lands twice in the page: after "odd \- " in NAME, where its dot needs no guard, and at
// a line start in DESCRIPTION, where it does.
constexpr CommandDeclaration kAwkward = {
    .name = "odd", .about = ".starts like a request, has a \\ and \"quotes\"", .subcommands = kSay};

CommandTree make_awkward_tree() {
  return CommandTree(tree_image<kAwkward>);
}

TEST(ManPage, EscapesWhatRoffWouldRead) {
  const std::string page = man_page(make_awkward_tree(), "2024-05-31");
  EXPECT_NE(page.find("\n\\&.starts like a request, has a \\e and \\(dqquotes\\(dq\n"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("\n\\&'starts like a request too\n"), std::string::npos) << page;
  // The newline inside the help text starts a new roff line, so the guard is needed in mid-text
  // too.
  EXPECT_NE(page.find("\n\\&.and a line that starts with a dot\n"), std::string::npos) << page;
  // The page ends with a newline, so each search finds one. The limit holds because the long lines
  // here have spaces to break at.
  for (std::size_t start = 0; start < page.size();) {
    const std::size_t end = page.find('\n', start);
    EXPECT_LE(end - start, 80u) << page.substr(start, end - start);
    start = end + 1;
  }
}

// mandoc's checker has nothing to say of any page, and man renders it.
TEST(ManPage, PassesTheCheckerAndRenders) {
  ARGPARSE_NEEDS_PROGRAM("mandoc");
  ARGPARSE_NEEDS_PROGRAM("man");
  const ScratchDir dir;
  for (const CommandTree& tree :
       {testing::make_tree(), testing::make_mini_tree(), make_awkward_tree()}) {
    const std::string page_path =
        dir.write(std::string(tree.command(0).name) + ".1", man_page(tree, "2024-05-31"));
    const testing::CommandOutput lint =
        testing::run_command("mandoc -Tlint " + sh_quote(page_path));
    EXPECT_EQ(lint.status, 0) << lint.out;
    // Checked besides the status, so that a message fails the test even when the program exits
    // with 0.
    EXPECT_EQ(lint.out, "");
    // With -l, man reads the given file instead of searching its manual path; MANWIDTH makes the
    // width independent of the terminal.
    const testing::CommandOutput shown =
        testing::run_command("MANWIDTH=80 man -l " + sh_quote(page_path));
    EXPECT_EQ(shown.status, 0) << shown.out;
    EXPECT_NE(shown.out.find("NAME"), std::string::npos) << shown.out;
  }
}

}  // namespace
}  // namespace argparse
