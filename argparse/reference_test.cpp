/*
 * Checks the described document as plain strings: which commands are listed and in what order, and
 * how usages, displays and help texts read. Two tests use the shared "tool" tree, so their
 * expected lists and indexes follow its declaration order. The hidden-command test builds its own
 * tree, in which a visible command sits below a hidden one.
 */
#include "argparse/reference.h"

#include <gtest/gtest.h>

#include "argparse/test_support.h"

namespace argparse {
namespace {

TEST(Reference, ListsWhatHelpListsDepthFirstThenHelp) {
  const reference::Document document = reference::describe(testing::make_tree());
  std::vector<std::string> paths;
  for (const reference::Entry& entry : document.commands) {
    paths.push_back(entry.path);
  }
  // "secret" is hidden; "mk" is an alias.
  EXPECT_EQ(paths, (std::vector<std::string>{"tool init", "tool fetch", "tool note", "tool group",
                                             "tool group start", "tool group stop", "tool deep",
                                             "tool deep leaf", "tool plain", "tool help"}));
  // The root has no arguments of its own and does not require a subcommand, so only the optional
  // [COMMAND] follows the name. The built-in help flag adds no [OPTIONS].
  EXPECT_EQ(document.synopsis, "tool [COMMAND]");
  EXPECT_EQ(document.about, "A tool for tests");
}

// Not hidden itself, so only its hidden parent can keep it out of the list.
constexpr CommandDeclaration kInner[] = {{.name = "inner", .about = "Below a hidden command"}};
constexpr CommandDeclaration kAppCommands[] = {
    {.name = "old", .hidden = true, .subcommands = kInner},
    {.name = "new", .about = "Listed"},
};
// Passed to tree_image as a template argument, so it has to be a compile-time constant.
constexpr CommandDeclaration kApp = {.name = "app", .subcommands = kAppCommands};

TEST(Reference, HiddenCommandsHideWhatIsBelowThem) {
  std::vector<std::string> paths;
  // Looping over the member keeps the temporary Document alive, though not necessarily the tree.
  // The loop reads only the path, which the entry owns.
  for (const reference::Entry& entry :
       reference::describe(CommandTree(tree_image<kApp>)).commands) {
    paths.push_back(entry.path);
  }
  EXPECT_EQ(paths, (std::vector<std::string>{"app new", "app help"}));
}

TEST(Reference, ItemsReadAsInHelp) {
  const CommandTree tree = testing::make_tree();
  const reference::Document document = reference::describe(tree);
  // Entries follow declaration order: init is 0, fetch is 1 and note is 2. A command declared
  // before these in the shared tree would shift the indexes.
  const reference::Entry& fetch = document.commands[1];
  EXPECT_EQ(fetch.usage, "tool fetch [OPTIONS] <ID>");
  ASSERT_EQ(fetch.arguments.size(), 1u);
  EXPECT_EQ(fetch.arguments[0].display, "<ID>");
  std::vector<std::string> options;
  for (const reference::Item& item : fetch.options) {
    options.push_back(item.display + " | " + item.help);
  }
  // An option with neither help nor default leaves nothing after the bar. The help flag is absent
  // because it is said once, in the document's own options.
  EXPECT_EQ(options, (std::vector<std::string>{
                         "--timeout <TIMEOUT> | Wait this long [default: 500]",
                         "--limit <LIMIT> | ",
                         "-v, --verbose | Say more",
                         "-m, --message <MESSAGE> | ",
                         "--out <OUT> | ",
                         "-q, --quiet | ",
                     }));
  // The root declares no options, so the help flag is the only item. The assertion stops the test
  // before an empty list could be indexed.
  ASSERT_EQ(document.options.size(), 1u);
  EXPECT_EQ(document.options[0].display, "-h, --help");
  const reference::Entry& init = document.commands[0];
  EXPECT_EQ(init.arguments[1].display, "[MODE]");
  EXPECT_EQ(init.arguments[1].help, "[default: fast]");
  const reference::Entry& note = document.commands[2];
  EXPECT_EQ(note.arguments[1].display, "[WORDS]...");
}

}  // namespace
}  // namespace argparse
