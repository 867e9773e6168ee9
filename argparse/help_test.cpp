/*
 * Compares rendered help with literal text, for whole pages where the column layout matters and
 * for single lines elsewhere. Most cases render commands of the shared test tree, reached by their
 * path of names, so a change to that tree changes the expected text here. The last case declares a
 * small tree of its own for a command without an about text.
 */
#include "argparse/help.h"

#include <gtest/gtest.h>

#include "argparse/test_support.h"

namespace argparse {
namespace {

using testing::find_path;
using testing::make_tree;

TEST(Help, TopLevelListsVisibleCommandsOnly) {
  const CommandTree tree = make_tree();
  // The tree also holds `secret`, whose usage is checked further down; its absence from this list
  // shows that hidden commands are left out.
  EXPECT_EQ(render_help(tree, 0, "tool"),
            "A tool for tests\n"
            "\n"
            "Usage: tool [COMMAND]\n"
            "\n"
            "Commands:\n"
            "  init   Create a thing\n"
            "  fetch  Fetch things\n"
            "  note   Write a note\n"
            "  group  Grouped things\n"
            "  deep   Needs a leaf\n"
            "  plain  Takes nothing\n"
            "  help   Print this message or the help of the given subcommand(s)\n"
            "\n"
            "Options:\n"
            "  -h, --help  Print help\n");
}

TEST(Help, CommandWithOptionsAndDefaults) {
  const CommandTree tree = make_tree();
  // The widest left cell, "    --timeout <TIMEOUT>", has 23 characters, so help starts after 2 +
  // 23 + 2 = 27. "-h, --help" has 10 and is followed by 15 spaces.
  EXPECT_EQ(render_help(tree, find_path(tree, {"fetch"}), "prog"),
            "Fetch things\n"
            "\n"
            "Usage: prog fetch [OPTIONS] <ID>\n"
            "\n"
            "Arguments:\n"
            "  <ID>\n"
            "\n"
            "Options:\n"
            "      --timeout <TIMEOUT>  Wait this long [default: 500]\n"
            "      --limit <LIMIT>\n"
            "  -v, --verbose            Say more\n"
            "  -m, --message <MESSAGE>\n"
            "      --out <OUT>\n"
            "  -q, --quiet\n"
            "  -h, --help               Print help\n");
}

TEST(Help, UsageLines) {
  const CommandTree tree = make_tree();
  struct Row {
    std::vector<std::string_view> path;
    std::string_view usage;
  };
  const std::vector<Row> table = {
      {{"init"}, "Usage: tool init <ID> [MODE]"},
      {{"note"}, "Usage: tool note [OPTIONS] <ID> [WORDS]..."},
      {{"group"}, "Usage: tool group <COMMAND>"},
      {{"group", "start"}, "Usage: tool group start [OPTIONS] <ID>"},
      {{"group", "stop"}, "Usage: tool group stop [OPTIONS]"},
      {{"secret"}, "Usage: tool secret [ID]"},
      {{"plain"}, "Usage: tool plain"},
  };
  for (const Row& row : table) {
    // The walk starts at the top level and descends one name per step, so {"group", "start"} looks
    // for `start` among the children of `group`.
    CommandIndex at = 0;
    for (std::string_view name : row.path) {
      at = tree.find_subcommand(at, name);
    }
    const std::string help = render_help(tree, at, "tool");
    // The added newline pins the end of the line; without it "tool init <ID>" would also match
    // "tool init <ID> [MODE]".
    EXPECT_NE(help.find(std::string(row.usage) + "\n"), std::string::npos) << help;
  }
}

TEST(Help, PositionalsWithDefaultsAndLists) {
  const CommandTree tree = make_tree();
  EXPECT_EQ(render_help(tree, find_path(tree, {"init"}), "tool"),
            "Create a thing\n"
            "\n"
            "Usage: tool init <ID> [MODE]\n"
            "\n"
            "Arguments:\n"
            "  <ID>\n"
            "  [MODE]  [default: fast]\n"
            "\n"
            "Options:\n"
            "  -h, --help  Print help\n");
  const std::string note = render_help(tree, find_path(tree, {"note"}), "tool");
  // Newlines on both sides pin the whole line, so padding after an argument without help would
  // fail here.
  EXPECT_NE(note.find("\n  [WORDS]...\n"), std::string::npos) << note;
  EXPECT_NE(note.find("\n      --file <FILE>  Read from FILE\n"), std::string::npos) << note;
}

// With its only subcommand hidden, the command list comes down to the implicit `help` row.
constexpr CommandDeclaration kHiddenOnly[] = {{.name = "x", .hidden = true}};
constexpr CommandDeclaration kBare = {.name = "bare", .subcommands = kHiddenOnly};

TEST(Help, CommandWithoutAboutStartsWithUsage) {
  const CommandTree tree(tree_image<kBare>);
  // "[COMMAND]" still appears, because the usage line asks whether subcommands are declared, not
  // whether they are visible.
  EXPECT_EQ(render_help(tree, 0, "bare"),
            "Usage: bare [COMMAND]\n"
            "\n"
            "Commands:\n"
            "  help  Print this message or the help of the given subcommand(s)\n"
            "\n"
            "Options:\n"
            "  -h, --help  Print help\n");
}

}  // namespace
}  // namespace argparse
