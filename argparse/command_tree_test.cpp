#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <iterator>
#include <string_view>
#include <vector>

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

TEST(CommandTree, GrowsWithinItsRoomWhileEveryArrayHoldsEntries) {
  constexpr std::string_view kNames[] = {"a", "b", "c", "d", "e", "f", "g", "h"};
  CommandTree tree("t");
  tree.root().group("root");
  for (const std::string_view name : kNames) {
    tree.root().subcommand(name).arg(Arg::positional(name, "X")).group("G");
  }
  EXPECT_FALSE(tree.uses_heap());
  EXPECT_EQ(children(tree, 0), std::vector<std::string_view>(std::begin(kNames), std::end(kNames)));
  ASSERT_EQ(tree.groups_of(0).size(), 1u);
  EXPECT_EQ(tree.groups_of(0)[0].id, "root");
  for (const std::string_view name : kNames) {
    const CommandIndex command = tree.find_subcommand(0, name);
    EXPECT_EQ(ids(tree.args_of(command)), std::vector<std::string_view>{name});
    ASSERT_EQ(tree.groups_of(command).size(), 1u);
    EXPECT_EQ(tree.groups_of(command)[0].id, "G");
  }
}

TEST(CommandTree, OutgrowsItsRoomIntoTheHeapAndStaysWhole) {
  CommandTree tree("t");
  std::size_t in_room = 0;
  for (int i = 0; i < 60; ++i) {
    tree.root().subcommand(i % 2 == 0 ? "even" : "odd").about("x").arg(Arg::flag("f", "f"));
    in_room += tree.uses_heap() ? 0 : 1;
  }
  EXPECT_GT(in_room, 8u);
  ASSERT_TRUE(tree.uses_heap());
  EXPECT_EQ(tree.command_count(), 61u);
  EXPECT_EQ(children(tree, 0).size(), 60u);
  for (CommandIndex child = tree.command(0).first_child; child != 0;
       child = tree.command(child).next_sibling) {
    EXPECT_EQ(tree.command(child).about, "x");
    EXPECT_EQ(ids(tree.args_of(child)), std::vector<std::string_view>{"f"});
  }

  CommandTree copy = tree;
  EXPECT_TRUE(copy.uses_heap());
  EXPECT_EQ(testing::first_difference(copy, tree), "");
  copy.root().subcommand("extra");
  EXPECT_EQ(tree.find_subcommand(0, "extra"), 0);
  const CommandTree moved = std::move(copy);
  EXPECT_TRUE(moved.uses_heap());
  EXPECT_NE(moved.find_subcommand(0, "extra"), 0);
}

// testing::make_tree() declared as static data.
constexpr Arg kInitArgs[] = {Arg::positional("id", "ID").required(),
                             Arg::positional("mode", "MODE").default_value("fast")};
constexpr Arg kFetchArgs[] = {Arg::positional("id", "ID").required(),
                              Arg::option("timeout", "timeout", "TIMEOUT")
                                  .type(ValueType::U64)
                                  .default_value("500")
                                  .help("Wait this long"),
                              Arg::option("limit", "limit", "LIMIT").type(ValueType::U32),
                              Arg::flag("verbose", "verbose").short_form('v').help("Say more"),
                              Arg::option("message", "message", "MESSAGE").short_form('m'),
                              Arg::option("out", "out", "OUT").type(ValueType::Path),
                              Arg::flag("quiet", "quiet").short_form('q')};
constexpr Arg kNoteArgs[] = {
    Arg::positional("id", "ID").required(),
    Arg::option("file", "file", "FILE").type(ValueType::Path).help("Read from FILE"),
    Arg::positional("words", "WORDS").trailing()};
constexpr Arg kSecretArgs[] = {Arg::positional("id", "ID")};
constexpr Arg kStartArgs[] = {Arg::positional("id", "ID").required(),
                              Arg::option("period", "period", "PERIOD").type(ValueType::U64)};
constexpr Arg kStopArgs[] = {Arg::flag("all", "all")};
constexpr ArgGroup kToolGroups[] = {{"Tool", {}}};
constexpr ArgGroup kNoteGroups[] = {{"Note", testing::kNoteMembers}};
constexpr CommandDeclaration kGroupCommands[] = {
    {"start", "Start one", "", false, false, false, kStartArgs, {}, {}},
    {"stop", "Stop one or all", "", false, false, false, kStopArgs, {}, {}},
};
constexpr CommandDeclaration kDeepCommands[] = {
    {"leaf", "The leaf", "", false, false, false, {}, {}, {}},
};
constexpr CommandDeclaration kToolCommands[] = {
    {"init", "Create a thing", "mk", false, false, false, kInitArgs, {}, {}},
    {"fetch", "Fetch things", "", false, false, false, kFetchArgs, {}, {}},
    {"note", "Write a note", "", false, false, false, kNoteArgs, kNoteGroups, {}},
    {"secret", "Hidden thing", "", true, false, false, kSecretArgs, {}, {}},
    {"group", "Grouped things", "", false, true, true, {}, {}, kGroupCommands},
    {"deep", "Needs a leaf", "", false, true, false, {}, {}, kDeepCommands},
    {"plain", "Takes nothing", "", false, false, false, {}, {}, {}},
};
constexpr CommandDeclaration kTool = {"tool", "A tool for tests", "",           false, false, true,
                                      {},     kToolGroups,        kToolCommands};
constexpr TreeImage<command_count(kTool)> kToolImage(kTool);

TEST(TreeImage, IsTheTreeThatDeclaringOneByOneBuilds) {
  static_assert(command_count(kTool) == 11);
  const CommandTree from_image(kToolImage);
  EXPECT_EQ(testing::first_difference(from_image, testing::make_tree()), "");
  EXPECT_FALSE(from_image.uses_heap());
  // The declaration's blocks are referenced, not copied.
  EXPECT_EQ(from_image.args_of(testing::find_path(from_image, {"fetch"})).data(), kFetchArgs);
  EXPECT_EQ(from_image.groups_of(0).data(), kToolGroups);

  // Declared commands added through the builder give the same tree.
  CommandTree built("tool");
  built.root().about("A tool for tests").help_when_empty().groups(kToolGroups);
  for (const CommandDeclaration& declared : kToolCommands) {
    built.root().subcommand(declared);
  }
  EXPECT_EQ(testing::first_difference(built, testing::make_tree()), "");

  for (const auto argv : {std::initializer_list<std::string_view>{"tool", "group", "start", "a"},
                          {"tool", "mk", "x"},
                          {"tool", "note", "n", "w1", "--file", "f", "w2"},
                          {"tool", "fetch", "-vq", "abc", "--limit=3"}}) {
    auto expected = testing::run(testing::make_tree(), argv);
    auto matched = testing::run(from_image, argv);
    ASSERT_TRUE(expected.ok() && matched.ok());
    EXPECT_EQ(testing::dump_chain(std::move(matched).value()),
              testing::dump_chain(std::move(expected).value()));
  }
  for (const auto argv : {std::initializer_list<std::string_view>{"tool"},
                          {"tool", "group"},
                          {"tool", "fetch"},
                          {"tool", "feth"},
                          {"tool", "help", "group"}}) {
    auto expected = testing::run(testing::make_tree(), argv);
    auto matched = testing::run(from_image, argv);
    ASSERT_FALSE(expected.ok() || matched.ok());
    EXPECT_EQ(matched.error(), expected.error());
  }
}

TEST(TreeImage, TreesMadeFromItAreTreesOfTheirOwn) {
  const CommandTree first(kToolImage);
  CommandTree second(kToolImage);
  second.root().subcommand("extra").arg(Arg::positional("x", "X"));
  second.root().subcommand(kToolCommands[0]).alias("again").args(kStopArgs);
  EXPECT_FALSE(second.uses_heap());
  EXPECT_EQ(testing::first_difference(first, testing::make_tree()), "");
  EXPECT_EQ(first.find_subcommand(0, "extra"), 0);
  EXPECT_EQ(ids(second.args_of(second.find_subcommand(0, "again"))),
            (std::vector<std::string_view>{"id", "mode", "all"}));
  EXPECT_EQ(first.args_of(first.find_subcommand(0, "init")).data(), kInitArgs);

  CommandTree copy = second;
  const CommandTree moved = std::move(second);
  EXPECT_FALSE(moved.uses_heap());
  EXPECT_EQ(testing::first_difference(moved, copy), "");
  copy = first;
  EXPECT_EQ(testing::first_difference(copy, first), "");
}

// Sixty subcommands take more than a tree's own room.
constexpr auto kManyCommands = [] {
  std::array<CommandDeclaration, 60> commands;
  for (CommandDeclaration& command : commands) {
    command = {"c", "", "", false, false, false, kStopArgs, {}, {}};
  }
  return commands;
}();
constexpr CommandDeclaration kMany = {"many", "", "", false, false, false, {}, {}, kManyCommands};

TEST(TreeImage, ATreeBiggerThanItsRoomGoesToTheHeap) {
  static_assert(command_count(kMany) * sizeof(CommandTree::Command) > CommandTree::kInlineBytes);
  constexpr TreeImage<command_count(kMany)> kManyImage(kMany);
  const CommandTree tree(kManyImage);
  EXPECT_TRUE(tree.uses_heap());
  EXPECT_EQ(tree.command_count(), 61u);
  EXPECT_EQ(children(tree, 0).size(), 60u);
  EXPECT_EQ(tree.args_of(60).data(), kStopArgs);
  const CommandTree copy = tree;
  EXPECT_EQ(testing::first_difference(copy, tree), "");
}

// A compile-time layout checks every declaration by the rules the builder's
// debug checks apply: a malformed one is not a constant expression.
constexpr Arg kNamedLikeTheGroup[] = {Arg::flag("g", "g")};
constexpr ArgGroup kGroupG[] = {{"g", {}}};
constexpr Arg kTrailingOption[] = {Arg::option("o", "o", "O").trailing()};
constexpr Arg kAfterTrailing[] = {Arg::positional("list", "L").trailing(),
                                  Arg::positional("x", "X")};
constexpr Arg kOptionAfterTrailing[] = {Arg::positional("list", "L").trailing(),
                                        Arg::option("o", "o", "O")};
static_assert(std::string_view(declaration_problem(
                  {"t", "", "", false, false, false, kNamedLikeTheGroup, kGroupG, {}})) ==
              "an argument id must not equal a group id");
static_assert(std::string_view(declaration_problem(
                  {"t", "", "", false, false, false, kTrailingOption, {}, {}})) ==
              "only a positional can be trailing");
static_assert(std::string_view(declaration_problem(
                  {"t", "", "", false, false, false, kAfterTrailing, {}, {}})) ==
              "a trailing positional must be the last positional");
static_assert(declaration_problem(
                  {"t", "", "", false, false, false, kOptionAfterTrailing, {}, {}}) == nullptr);
static_assert(declaration_problem(kTool) == nullptr);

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
  static const ArgGroup kGroupsWithIdG[] = {{"g", {}}};
  static const CommandDeclaration kDeclaredWithIdG = {
      "d", "", "", false, false, false, kBlockWithIdG, kGroupsWithIdG, {}};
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
      {"a block of groups with one named like an argument",
       [] { CommandTree("t").root().arg(Arg::flag("g", "g")).groups(kGroupsWithIdG); },
       "a group id must not equal an argument id"},
      {"a declared command with an argument named like its group",
       [] { CommandTree("t").root().subcommand(kDeclaredWithIdG); },
       "an argument id must not equal a group id"},
  };
  for (const Row& row : rows) {
    EXPECT_DEATH(row.declare(), row.message) << row.what;
  }
#endif
}

}  // namespace
}  // namespace argparse
