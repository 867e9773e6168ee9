/*
 * Checks that a layout made at compile time and copied into a tree keeps its numbering, its links
 * and its references to the declaration, and that lookup, copying and matching work on the result.
 * Most tests start from the shared declarations of the test support header, while the last lays
 * out one of its own that exceeds the tree's inline room. Child lists are read by walking the
 * sibling links, so order and linkage are tested together.
 */
#include "argparse/command_tree.h"

#include <gtest/gtest.h>

#include <array>
#include <string_view>
#include <vector>

#include "argparse/test_support.h"

namespace argparse {
namespace {

std::vector<std::string_view> children(const CommandTree& tree, CommandIndex parent) {
  std::vector<std::string_view> out;
  for (CommandIndex child = tree.first_child(parent); child != 0;
       child = tree.next_sibling(child)) {
    out.push_back(tree.command(child).name);
  }
  return out;
}

TEST(CommandTree, NumbersCommandsDepthFirstInDeclarationOrder) {
  const CommandTree tree = testing::make_tree();
  ASSERT_EQ(tree.command_count(), command_count(testing::kTool));
  std::vector<std::string_view> names;
  for (CommandIndex index = 0; index < tree.command_count(); ++index) {
    names.push_back(tree.command(index).name);
  }
  // Indices follow this list: "group" is 5, its children "start" and "stop" take 6 and 7, and only
  // then does its sibling "deep" get 8.
  EXPECT_EQ(names,
            (std::vector<std::string_view>{"tool", "init", "fetch", "note", "secret", "group",
                                           "start", "stop", "deep", "leaf", "plain"}));
  EXPECT_EQ(children(tree, 0), (std::vector<std::string_view>{"init", "fetch", "note", "secret",
                                                              "group", "deep", "plain"}));
  const CommandIndex group = tree.find_subcommand(0, "group");
  EXPECT_EQ(children(tree, group), (std::vector<std::string_view>{"start", "stop"}));
  EXPECT_EQ(tree.parent(tree.find_subcommand(group, "stop")), group);
  EXPECT_EQ(tree.parent(group), 0);
  EXPECT_TRUE(children(tree, tree.find_subcommand(0, "plain")).empty());
}

// A tree refers to its declaration: every command is the declared one,
// settings, arguments and groups included, and nothing is copied.
TEST(CommandTree, RefersToTheDeclaration) {
  const CommandTree tree = testing::make_tree();
  EXPECT_EQ(&tree.command(0), &testing::kTool);
  for (std::size_t i = 0; i < std::size(testing::kToolCommands); ++i) {
    const CommandIndex child = tree.find_subcommand(0, testing::kToolCommands[i].name);
    // Addresses are compared, so an equal copy would fail. A name that was not found would give 0,
    // the root, and fail as well.
    EXPECT_EQ(&tree.command(child), &testing::kToolCommands[i]);
  }
  const CommandIndex fetch = tree.find_subcommand(0, "fetch");
  EXPECT_EQ(tree.command(fetch).args.data(), testing::kFetchArgs);
  EXPECT_EQ(tree.command(tree.find_subcommand(0, "note")).groups.data(), testing::kNoteGroups);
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
  // The search covers only children of the given parent, so the alias of "init" is not found below
  // "init" itself.
  EXPECT_EQ(tree.find_subcommand(init, "mk"), 0);
}

TEST(CommandTree, CopiesAreTreesOfTheirOwn) {
  const CommandTree original = testing::make_tree();
  CommandTree copy = original;
  CommandTree moved = std::move(copy);
  // Assigning a different tree to the moved-from object must leave both `original` and `moved` as
  // they were, which the checks below confirm.
  copy = testing::make_mini_tree();
  EXPECT_EQ(copy.command(0).name, "mini");
  EXPECT_EQ(original.command_count(), moved.command_count());
  const std::string_view argv[] = {"tool", "fetch", "abc", "-v"};
  Result<Matches, Error> from_original = match(original, argv);
  Result<Matches, Error> from_moved = match(moved, argv);
  ASSERT_TRUE(from_original.ok());
  ASSERT_TRUE(from_moved.ok());
  EXPECT_TRUE(from_original.value() == from_moved.value());
}

// More subcommands than a tree has room for, each with the same arguments.
constexpr auto kManyCommands = [] {
  // That makes 80 subcommands, 81 nodes with the root, against room for 64.
  std::array<CommandDeclaration, CommandTree::kCommandsInRoom + 16> commands;
  for (CommandDeclaration& command : commands) {
    command = {.name = "c", .args = testing::kStopArgs};
  }
  // The other 79 share the name "c", so finding "last" has to follow the whole sibling chain.
  commands.back().name = "last";
  return commands;
}();
constexpr CommandDeclaration kMany = {.name = "many", .subcommands = kManyCommands};

TEST(CommandTree, LaysOutAnyNumberOfCommands) {
  const CommandTree tree(tree_image<kMany>);
  const std::size_t count = kManyCommands.size();
  EXPECT_EQ(tree.command_count(), count + 1);
  EXPECT_EQ(children(tree, 0).size(), count);
  const CommandIndex last = tree.find_subcommand(0, "last");
  // The root takes 0 and no subcommand has children, so the 80th subcommand gets index 80, equal
  // to `count`.
  EXPECT_EQ(last, count);
  EXPECT_EQ(tree.command(last).args.data(), testing::kStopArgs);
  const CommandTree copy = tree;
  EXPECT_EQ(copy.find_subcommand(0, "last"), last);
}

}  // namespace
}  // namespace argparse
