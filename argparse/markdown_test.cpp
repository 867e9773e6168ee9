/*
 * Checks the Markdown that markdown_reference produces for small command trees. One test compares
 * a whole reference character by character, so a change of spacing, order or heading shows there.
 * The other two search the result for single fragments, which leaves the layout around them free
 * to change. The trees come from a shared helper or from constexpr declarations, and no state
 * passes between the tests.
 */
#include "argparse/markdown.h"

#include <gtest/gtest.h>

#include "argparse/test_support.h"

namespace argparse {
namespace {

TEST(Markdown, WholeReferenceOfASmallTree) {
  EXPECT_EQ(markdown_reference(testing::make_mini_tree()),
            "# mini(1)\n"
            "\n"
            "## Name\n"
            "\n"
            "mini - Mini tool\n"
            "\n"
            "## Synopsis\n"
            "\n"
            "```text\n"
            "mini [COMMAND]\n"
            "```\n"
            "\n"
            "## Description\n"
            "\n"
            "Mini tool\n"
            "\n"
            "## Options\n"
            "\n"
            "- `-h, --help`: Print help. Every command accepts it.\n"
            "\n"
            "## Commands\n"
            "\n"
            "| command | description |\n"
            "|---|---|\n"
            "| [`mini get`](#mini-get) | Get a thing |\n"
            "| [`mini help`](#mini-help) | Print this message or the help of the given "
            "subcommand(s) |\n"
            "\n"
            "### mini get\n"
            "\n"
            "Get a thing\n"
            "\n"
            "```text\n"
            "mini get [OPTIONS] <ID>\n"
            "```\n"
            "\n"
            "Arguments:\n"
            "\n"
            "- `<ID>`\n"
            "\n"
            "Options:\n"
            "\n"
            "- `--out <OUT>`: Write to OUT\n"
            "- `--tries <TRIES>`: \\[default: 3\\]\n"
            "- `-a, --all`\n"
            "\n"
            "### mini help\n"
            "\n"
            "Print this message or the help of the given subcommand(s)\n"
            "\n"
            "```text\n"
            "mini help [COMMAND]...\n"
            "```\n");
}

// The text holds the characters that get a backslash and two cases that don't: the underscore in
// d_e stands between letters and stays bare, and the line feed becomes a space.
constexpr CommandDeclaration kMarkup[] = {
    {.name = "x", .about = "a *b* _c_ d_e [f] <g> |h| `i` #j \\k\nnext line"}};
constexpr CommandDeclaration kMarkupTool = {.name = "md", .subcommands = kMarkup};

TEST(Markdown, EscapesMarkupInTexts) {
  const std::string reference = markdown_reference(CommandTree(tree_image<kMarkupTool>));
  const std::string escaped =
      "a \\*b\\* \\_c\\_ d_e \\[f\\] \\<g\\> \\|h\\| \\`i\\` \\#j \\\\k next line";
  // The description must come out escaped the same way in the table row and under the command's
  // own heading.
  EXPECT_NE(reference.find("| [`md x`](#md-x) | " + escaped + " |\n"), std::string::npos)
      << reference;
  EXPECT_NE(reference.find("### md x\n\n" + escaped + "\n"), std::string::npos) << reference;
}

constexpr Arg kBacktickArgs[] = {Arg::option("opt", "a`b", "V")};
constexpr CommandDeclaration kBacktick[] = {{.name = "x", .args = kBacktickArgs}};
constexpr CommandDeclaration kBacktickTool = {.name = "md", .subcommands = kBacktick};

// The longest run of backticks is one, so the fence has two. The text neither starts nor ends with
// a backtick, so no padding spaces appear.
TEST(Markdown, CodeSpansHoldBackticks) {
  EXPECT_NE(markdown_reference(CommandTree(tree_image<kBacktickTool>)).find("- ``--a`b <V>``\n"),
            std::string::npos);
}

}  // namespace
}  // namespace argparse
