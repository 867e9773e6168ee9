#include <gtest/gtest.h>

#include "argparse/argparse.h"
#include "argparse/test_support.h"

namespace argparse {
namespace {

std::vector<std::string_view> ids(std::span<const Arg> args) {
  std::vector<std::string_view> out;
  for (const Arg& arg : args) {
    out.push_back(arg.id);
  }
  return out;
}

std::vector<std::string_view> children(const CommandTree& tree, CommandIndex parent) {
  std::vector<std::string_view> out;
  for (CommandIndex child = tree.command(parent).first_child; child != 0;
       child = tree.command(child).next_sibling) {
    out.push_back(tree.command(child).name);
  }
  return out;
}

TEST(CommandTree, KeepsDeclarationOrderAndSettings) {
  const CommandTree tree = testing::make_tree();
  EXPECT_EQ(tree.command(0).name, "tool");
  EXPECT_TRUE(tree.command(0).help_when_empty);
  EXPECT_EQ(children(tree, 0), (std::vector<std::string_view>{"init", "fetch", "note", "secret",
                                                              "group", "deep", "plain"}));
  const CommandIndex fetch = tree.find_subcommand(0, "fetch");
  EXPECT_EQ(ids(tree.args_of(fetch)),
            (std::vector<std::string_view>{"id", "timeout", "limit", "verbose", "message", "out",
                                           "quiet"}));
  const CommandIndex group = tree.find_subcommand(0, "group");
  EXPECT_TRUE(tree.command(group).subcommand_required);
  EXPECT_EQ(children(tree, group), (std::vector<std::string_view>{"start", "stop"}));
  EXPECT_EQ(tree.command(tree.find_subcommand(group, "stop")).parent, group);
  EXPECT_TRUE(tree.command(tree.find_subcommand(0, "secret")).hidden);
  EXPECT_EQ(tree.command(fetch).about, "Fetch things");

  const CommandIndex note = tree.find_subcommand(0, "note");
  ASSERT_EQ(tree.groups_of(note).size(), 1u);
  EXPECT_EQ(tree.groups_of(note)[0].id, "Note");
  EXPECT_EQ(tree.groups_of(note)[0].members.size(), 3u);
  EXPECT_EQ(tree.groups_of(0)[0].id, "Tool");
  EXPECT_TRUE(tree.groups_of(fetch).empty());
}

TEST(CommandTree, FindsByExactNameOrAlias) {
  const CommandTree tree = testing::make_tree();
  const CommandIndex init = tree.find_subcommand(0, "init");
  ASSERT_NE(init, 0);
  EXPECT_EQ(tree.find_subcommand(0, "mk"), init);
  EXPECT_EQ(tree.command(init).alias, "mk");
  EXPECT_EQ(tree.find_subcommand(0, "Init"), 0);
  EXPECT_EQ(tree.find_subcommand(0, "ini"), 0);
  EXPECT_EQ(tree.find_subcommand(0, ""), 0);
  EXPECT_EQ(tree.find_subcommand(0, "start"), 0);  // a grandchild is not a child
  EXPECT_EQ(tree.find_subcommand(init, "mk"), 0);
}

TEST(CommandTree, ArgsStayContiguousWhenDeclarationsInterleave) {
  CommandTree tree("t");
  CommandBuilder a = tree.root().subcommand("a");
  a.arg(Arg::positional("a1", "A1"));
  CommandBuilder b = tree.root().subcommand("b");
  b.arg(Arg::positional("b1", "B1")).group("B");
  a.arg(Arg::flag("a2", "a2")).group("A").arg(Arg::flag("a3", "a3"));
  b.arg(Arg::flag("b2", "b2")).group("B2");
  EXPECT_EQ(ids(tree.args_of(a.index())), (std::vector<std::string_view>{"a1", "a2", "a3"}));
  EXPECT_EQ(ids(tree.args_of(b.index())), (std::vector<std::string_view>{"b1", "b2"}));
  ASSERT_EQ(tree.groups_of(b.index()).size(), 2u);
  EXPECT_EQ(tree.groups_of(b.index())[1].id, "B2");
  EXPECT_TRUE(tree.args_of(0).empty());
}

TEST(CommandTree, ReservedArraysDoNotMoveWhileBuilding) {
  CommandTree tree("t", 8, 8);
  CommandBuilder first = tree.root().subcommand("first");
  first.arg(Arg::positional("x", "X"));
  const Arg* before = tree.args_of(first.index()).data();
  const CommandTree::Command* root_before = &tree.command(0);
  for (int i = 0; i < 6; ++i) {
    tree.root().subcommand("more").arg(Arg::flag("f", "f"));
  }
  EXPECT_EQ(tree.args_of(first.index()).data(), before);
  EXPECT_EQ(&tree.command(0), root_before);
  EXPECT_EQ(tree.command_count(), 8u);
}

TEST(CommandTree, GrowsWithoutHints) {
  CommandTree tree("t");
  std::vector<CommandBuilder> commands;
  for (int i = 0; i < 40; ++i) {
    commands.push_back(tree.root().subcommand("c").about("about"));
  }
  // Interleaved declarations move blocks and grow the arrays many times.
  for (int round = 0; round < 3; ++round) {
    for (CommandBuilder& command : commands) {
      command.arg(Arg::flag(round == 0 ? "a" : round == 1 ? "b" : "c", "x"));
    }
  }
  for (CommandBuilder& command : commands) {
    command.group("G");
  }
  EXPECT_EQ(tree.command_count(), 41u);
  EXPECT_EQ(children(tree, 0).size(), 40u);
  for (const CommandBuilder& command : commands) {
    EXPECT_EQ(ids(tree.args_of(command.index())), (std::vector<std::string_view>{"a", "b", "c"}));
    ASSERT_EQ(tree.groups_of(command.index()).size(), 1u);
    EXPECT_EQ(tree.command(command.index()).about, "about");
  }
}

constexpr Arg kBlock[] = {Arg::positional("p", "P"), Arg::flag("f", "f")};

TEST(CommandTree, ReferencesABlockOfArgsAndCopiesItBeforeGrowingIt) {
  CommandTree tree("t");
  CommandBuilder only = tree.root().subcommand("only");
  only.args(kBlock);
  EXPECT_EQ(tree.args_of(only.index()).data(), kBlock);  // referenced, not copied
  EXPECT_EQ(ids(tree.args_of(only.index())), (std::vector<std::string_view>{"p", "f"}));

  CommandBuilder after = tree.root().subcommand("after");
  after.args(kBlock).arg(Arg::option("o", "o", "O"));
  EXPECT_NE(tree.args_of(after.index()).data(), kBlock);
  EXPECT_EQ(ids(tree.args_of(after.index())), (std::vector<std::string_view>{"p", "f", "o"}));

  CommandBuilder before = tree.root().subcommand("before");
  before.arg(Arg::option("o", "o", "O")).args(kBlock).args({});
  EXPECT_EQ(ids(tree.args_of(before.index())), (std::vector<std::string_view>{"o", "p", "f"}));
  EXPECT_EQ(tree.args_of(only.index()).data(), kBlock);

  const std::string_view argv[] = {"t", "after", "word", "--f", "--o", "v"};
  Result<Matches, Error> matched = match(tree, argv);
  ASSERT_TRUE(matched.ok());
  auto sub = matched.value().take_subcommand();
  ASSERT_TRUE(sub.has_value());
  EXPECT_EQ(sub->second.take_text("p"), "word");
  EXPECT_EQ(sub->second.take_flag("f"), true);
  EXPECT_EQ(sub->second.take_text("o"), "v");
}

TEST(CommandTree, CopiesAndMovesAreIndependentTrees) {
  const CommandTree original = testing::make_tree();
  CommandTree copy = original;
  copy.root().subcommand("extra").arg(Arg::positional("x", "X"));
  EXPECT_EQ(copy.command_count(), original.command_count() + 1);
  EXPECT_EQ(copy.find_subcommand(0, "extra"), original.command_count());
  EXPECT_EQ(original.find_subcommand(0, "extra"), 0);

  CommandTree moved = std::move(copy);
  EXPECT_EQ(moved.command_count(), original.command_count() + 1);
  CommandTree assigned("other");
  assigned = moved;
  assigned = std::move(moved);
  const std::string_view argv[] = {"tool", "fetch", "abc", "-v"};
  Result<Matches, Error> from_original = match(original, argv);
  Result<Matches, Error> from_assigned = match(assigned, argv);
  ASSERT_TRUE(from_original.ok());
  ASSERT_TRUE(from_assigned.ok());
  EXPECT_TRUE(from_original.value() == from_assigned.value());
}

// The tree's consistency checks are asserts: a malformed declaration stops
// where assertions are compiled in (Debug and the sanitizer builds).
TEST(CommandTreeDeathTest, MalformedDeclarationsStop) {
#ifdef NDEBUG
  GTEST_SKIP() << "NDEBUG is set, so the declaration asserts are compiled out; "
                  "Debug and sanitizer builds run this test";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  static const Arg kBlockWithIdG[] = {Arg::flag("f", "f"), Arg::positional("g", "G")};
  static const Arg kBlockWithTrailingOption[] = {Arg::option("o", "o", "O").trailing()};
  static const Arg kBlockAfterTrailing[] = {Arg::positional("list", "L").trailing(),
                                            Arg::positional("x", "X")};
  struct Row {
    const char* what;
    void (*declare)();
    const char* message;
  };
  const Row rows[] = {
      {"an argument named like a group",
       [] { CommandTree("t").root().group("g").arg(Arg::positional("g", "G")); },
       "an argument id must not equal a group id"},
      {"a block with an argument named like a group",
       [] { CommandTree("t").root().group("g").args(kBlockWithIdG); },
       "an argument id must not equal a group id"},
      {"a group named like an argument",
       [] { CommandTree("t").root().arg(Arg::flag("g", "g")).group("g"); },
       "a group id must not equal an argument id"},
      {"a trailing option",
       [] { CommandTree("t").root().arg(Arg::option("o", "o", "O").trailing()); },
       "only a positional can be trailing"},
      {"a block with a trailing option",
       [] { CommandTree("t").root().args(kBlockWithTrailingOption); },
       "only a positional can be trailing"},
      {"a positional after the trailing one",
       [] {
         CommandTree("t")
             .root()
             .arg(Arg::positional("list", "L").trailing())
             .arg(Arg::positional("x", "X"));
       },
       "a trailing positional must be the last positional"},
      {"a block with a positional after the trailing one",
       [] { CommandTree("t").root().args(kBlockAfterTrailing); },
       "a trailing positional must be the last positional"},
  };
  for (const Row& row : rows) {
    EXPECT_DEATH(row.declare(), row.message) << row.what;
  }
#endif
}

}  // namespace
}  // namespace argparse
