/*
 * Runs whole argument vectors through match and compares what comes out with tables of expected
 * results. Accepted lines are compared as dumped text that shows the commands, their values and
 * the order in which these were recorded; rejected lines are compared by error kind and a part of
 * the message. Further tests cover help requests, suggestions, the program name, and repeated or
 * concurrent use of one tree. Most tests build the same sample tree through make_tree, so a change
 * to that tree can shift expectations across the tables.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "argparse/help.h"
#include "argparse/matcher.h"
#include "argparse/test_support.h"

namespace argparse {
namespace {

using testing::dump_chain;
using testing::find_path;
using testing::make_tree;
using testing::run;

// One command line and the dump it must give. The dump lists values in the order they were
// recorded, so a row checks order as well as content.
struct Accepted {
  std::vector<std::string_view> argv;
  std::string_view expected;
};

void expect_accepted(const CommandTree& tree, const std::vector<Accepted>& table) {
  for (const Accepted& row : table) {
    const std::string shown = ::testing::PrintToString(row.argv);
    Result<Matches, Error> result = match(tree, row.argv);
    // An assertion here leaves the helper at the first rejected row, since there is no value to
    // dump after that. A wrong dump is reported below without ending the loop.
    ASSERT_TRUE(result.ok()) << shown << "\n" << result.error().rendered();
    // The matches are moved into dump_chain, so `result` must not be read after this.
    EXPECT_EQ(dump_chain(std::move(result).value()), row.expected) << shown;
  }
}

// Typed values come first in each dump, in the order they were typed, and the defaults follow in
// declaration order. That is why "timeout" leads when it is given before the positional and comes
// after "id" when it falls back to 500. The rows also cover the spellings of a value: separate,
// attached with an equals sign, and at the end of a short cluster. Two limits are the largest
// numbers that fit 32 and 64 bits.
TEST(Match, AcceptsOptionsAroundPositionals) {
  const CommandTree tree = make_tree();
  expect_accepted(
      tree,
      {
          {{"tool", "init", "x"}, "init{id=x, mode=fast}"},
          {{"tool", "init", "x", "slow"}, "init{id=x, mode=slow}"},
          {{"tool", "fetch", "--timeout", "7", "abc"},
           "fetch{timeout=7, id=abc, verbose=false, quiet=false}"},
          {{"tool", "fetch", "abc", "--timeout=7"},
           "fetch{id=abc, timeout=7, verbose=false, quiet=false}"},
          {{"tool", "fetch", "-v", "abc", "-m", "hi"},
           "fetch{verbose=true, id=abc, message=hi, timeout=500, quiet=false}"},
          {{"tool", "fetch", "abc", "-mhi"},
           "fetch{id=abc, message=hi, timeout=500, verbose=false, quiet=false}"},
          {{"tool", "fetch", "abc", "-m=hi"},
           "fetch{id=abc, message=hi, timeout=500, verbose=false, quiet=false}"},
          {{"tool", "fetch", "abc", "-m="},
           "fetch{id=abc, message=, timeout=500, verbose=false, quiet=false}"},
          {{"tool", "fetch", "abc", "-vq"}, "fetch{id=abc, verbose=true, quiet=true, timeout=500}"},
          {{"tool", "fetch", "-qmhi", "abc"},
           "fetch{quiet=true, message=hi, id=abc, timeout=500, verbose=false}"},
          {{"tool", "fetch", "abc", "--message", "two words"},
           "fetch{id=abc, message=two words, timeout=500, verbose=false, quiet=false}"},
          {{"tool", "fetch", "abc", "--limit", "4294967295", "--timeout", "18446744073709551615"},
           "fetch{id=abc, limit=4294967295, timeout=18446744073709551615, verbose=false, "
           "quiet=false}"},
          {{"tool", "fetch", "abc", "--timeout", "007"},
           "fetch{id=abc, timeout=7, verbose=false, quiet=false}"},
          // "-" alone is a plain word, also as an option value.
          {{"tool", "fetch", "-"}, "fetch{id=-, timeout=500, verbose=false, quiet=false}"},
          {{"tool", "fetch", "x", "-m", "-"},
           "fetch{id=x, message=-, timeout=500, verbose=false, quiet=false}"},
          // A path keeps its bytes, valid UTF-8 or not.
          {{"tool", "fetch", "x", "--out", "a\xff"},
           "fetch{id=x, out=path:a\xff, timeout=500, verbose=false, quiet=false}"},
          {{"tool", "group", "start", "a", "--period", "5"}, "group{} start{id=a, period=5}"},
          {{"tool", "group", "stop"}, "group{} stop{all=false}"},
          {{"tool", "deep", "leaf"}, "deep{} leaf{}"},
          {{"tool", "plain"}, "plain{}"},
      });
}

// The first "--" is dropped and what follows is plain text, even "--help" or a second "--".
// Options given before it still count.
TEST(Match, DoubleDashEndsOptions) {
  const CommandTree tree = make_tree();
  expect_accepted(tree, {
                            {{"tool", "fetch", "--", "-abc"},
                             "fetch{id=-abc, timeout=500, verbose=false, quiet=false}"},
                            {{"tool", "fetch", "-v", "--", "--help"},
                             "fetch{verbose=true, id=--help, timeout=500, quiet=false}"},
                            {{"tool", "init", "--", "a", "--"}, "init{id=a, mode=--}"},
                            {{"tool", "note", "--", "--"}, "note{id=--}"},
                        });
}

// An alias is dumped under the declared name, so "mk" gives "init". Being hidden affects listings,
// not matching: "secret" is accepted when typed.
TEST(Match, AliasAndHiddenCommands) {
  const CommandTree tree = make_tree();
  expect_accepted(tree, {
                            {{"tool", "mk", "x"}, "init{id=x, mode=fast}"},
                            {{"tool", "secret"}, "secret{}"},
                            {{"tool", "secret", "s"}, "secret{id=s}"},
                        });
}

TEST(Match, TrailingList) {
  const CommandTree tree = make_tree();
  expect_accepted(
      tree,
      {
          // 1: the list takes one or more words, and stays empty without any.
          {{"tool", "note", "a"}, "note{id=a}"},
          {{"tool", "note", "a", "w1", "w2"}, "note{id=a, words=w1, words=w2}"},
          // 2: before the first list word, options are options.
          {{"tool", "note", "a", "--file", "f", "w1"}, "note{id=a, file=path:f, words=w1}"},
          {{"tool", "note", "--file=f", "a"}, "note{file=path:f, id=a}"},
          // 3: from the first list word on, everything is a list word.
          {{"tool", "note", "a", "w1", "--file", "f"},
           "note{id=a, words=w1, words=--file, words=f}"},
          {{"tool", "note", "a", "w1", "--help"}, "note{id=a, words=w1, words=--help}"},
          {{"tool", "note", "a", "w1", "-h", "-x"}, "note{id=a, words=w1, words=-h, words=-x}"},
          {{"tool", "note", "a", "w1", "--", "x"}, "note{id=a, words=w1, words=--, words=x}"},
          // 4: "--" before the list lets it start with a hyphen.
          {{"tool", "note", "a", "--", "-w", "x"}, "note{id=a, words=-w, words=x}"},
          {{"tool", "note", "--", "a", "-w"}, "note{id=a, words=-w}"},
          {{"tool", "note", "a", "--"}, "note{id=a}"},
      });
}

// More words than the matches have room for move them to the heap, in order.
TEST(Match, ALongListOutgrowsTheRoomOfTheMatches) {
  // The sample command "note" has one positional, an option for a path and a trailing list that
  // can grow without bound.
  const CommandTree tree = make_tree();
  std::vector<std::string> words;
  // Twice the number of values that fit in the room makes the move to the heap certain, whatever
  // that constant is.
  for (std::size_t i = 0; i < 2 * Matches::kValuesInRoom; ++i) {
    // Each word has its own length, so a lost, doubled or swapped word shows in the final
    // comparison.
    words.push_back(std::string(i + 1, 'w'));  // w, ww, www, ...
  }
  std::vector<std::string_view> argv = {"tool", "note", "a", "--file", "f"};
  // The vector holds views into `words`, which therefore must not change or go away until the
  // matches have been compared.
  argv.insert(argv.end(), words.begin(), words.end());
  Result<Matches, Error> result = match(tree, argv);
  ASSERT_TRUE(result.ok());
  // Confirms that the case was reached: without heap use the checks below would say nothing about
  // the move.
  EXPECT_TRUE(result.value().uses_heap());
  auto note = result.value().take_subcommand();
  ASSERT_TRUE(note.has_value());
  // Values recorded before the move must survive it as well, so the early ones are read before the
  // list.
  EXPECT_EQ(note->second.take_text("id"), "a");
  EXPECT_EQ(note->second.take_path("file"), "f");
  EXPECT_EQ(note->second.take_texts("words"), words);
}

// One command line that must fail, with the kind of the error and a piece of its message. A piece
// is enough, so rows don't repeat whole messages with their tips.
struct Rejected {
  std::vector<std::string_view> argv;
  ErrorKind kind;
  std::string_view message_part;
};

void expect_rejected(const CommandTree& tree, const std::vector<Rejected>& table) {
  for (const Rejected& row : table) {
    const std::string shown = ::testing::PrintToString(row.argv);
    Result<Matches, Error> result = match(tree, row.argv);
    // On an unexpected success the dump tells what was matched, which helps more than the bare
    // fact.
    ASSERT_FALSE(result.ok()) << shown << " gave " << dump_chain(std::move(result).value());
    const Error& error = result.error();
    // Kinds are compared by name, so that a failure prints words and not numbers.
    EXPECT_EQ(kind_name(error.kind()), kind_name(row.kind)) << shown << "\n" << error.rendered();
    EXPECT_NE(error.message().find(row.message_part), std::string::npos) << shown << "\n"
                                                                         << error.message();
    // Errors from match must already carry the usage of a command; the caller isn't expected to
    // add it.
    EXPECT_TRUE(error.is_formatted()) << shown;
  }
}

// Options belong to the command they follow: "--timeout=1" before "fetch" is unknown, because at
// that point the root's options are searched. Two rows hold two problems each, and the left one
// must be reported.
TEST(Match, RejectsUnknownArguments) {
  const CommandTree tree = make_tree();
  expect_rejected(
      tree,
      {
          {{"tool", "--bogus", "init", "x"}, ErrorKind::UnknownArgument, "'--bogus'"},
          {{"tool", "-x", "init", "x"}, ErrorKind::UnknownArgument, "'-x'"},
          {{"tool", "--timeout=1", "fetch", "x"}, ErrorKind::UnknownArgument, "'--timeout'"},
          {{"tool", "init", "a", "b", "c"},
           ErrorKind::UnknownArgument,
           "unexpected argument 'c' found"},
          {{"tool", "plain", "extra"}, ErrorKind::UnknownArgument, "'extra'"},
          {{"tool", "fetch", "x", "--nope"}, ErrorKind::UnknownArgument, "'--nope'"},
          {{"tool", "fetch", "x", "-vz"}, ErrorKind::UnknownArgument, "'-z'"},
          {{"tool", "note", "a", "--nope", "w"}, ErrorKind::UnknownArgument, "'--nope'"},
          // After "--" nothing is a subcommand.
          {{"tool", "--", "init", "x"}, ErrorKind::UnknownArgument, "'init'"},
          // An option name that is not UTF-8 is shown with replacement characters.
          {{"tool", "fetch", "x", "--a\xff"}, ErrorKind::UnknownArgument, "'--a\xEF\xBF\xBD'"},
          // The first problem from the left wins.
          {{"tool", "--bogus", "--help"}, ErrorKind::UnknownArgument, "'--bogus'"},
          {{"tool", "init", "a", "b", "c", "--bogus"}, ErrorKind::UnknownArgument, "'c'"},
      });
}

// Three stages are told apart. InvalidValue covers an option left without a value and an empty
// path, TooManyValues a value given to a flag, and ValueValidation a number that doesn't parse or
// is out of range. Compare "--limit -1", where the next word looks like an option and isn't taken,
// with "--limit=-1", where -1 is taken and found out of range. The overflow rows use the first
// number above the 64-bit and the 32-bit maximum.
TEST(Match, RejectsBadValues) {
  const CommandTree tree = make_tree();
  expect_rejected(
      tree,
      {
          {{"tool", "fetch", "a", "--timeout"},
           ErrorKind::InvalidValue,
           "a value is required for '--timeout <TIMEOUT>' but none was supplied"},
          {{"tool", "fetch", "a", "--timeout", "--verbose"}, ErrorKind::InvalidValue, "--timeout"},
          {{"tool", "fetch", "a", "--limit", "-1"}, ErrorKind::InvalidValue, "--limit"},
          {{"tool", "fetch", "a", "-m"}, ErrorKind::InvalidValue, "'--message <MESSAGE>'"},
          {{"tool", "fetch", "a", "--out="}, ErrorKind::InvalidValue, "'--out <OUT>'"},
          {{"tool", "fetch", "a", "--out", ""}, ErrorKind::InvalidValue, "'--out <OUT>'"},
          {{"tool", "fetch", "a", "--verbose=yes"}, ErrorKind::TooManyValues, "'yes'"},
          {{"tool", "fetch", "a", "-v=yes"}, ErrorKind::TooManyValues, "'--verbose'"},
          {{"tool", "fetch", "a", "--help=x"}, ErrorKind::TooManyValues, "'--help'"},
          {{"tool", "fetch", "a", "--timeout", "abc"},
           ErrorKind::ValueValidation,
           "invalid value 'abc' for '--timeout <TIMEOUT>': invalid digit found in string"},
          {{"tool", "fetch", "a", "--timeout", "+5"}, ErrorKind::ValueValidation, "invalid digit"},
          {{"tool", "fetch", "a", "--timeout", " 5"}, ErrorKind::ValueValidation, "invalid digit"},
          {{"tool", "fetch", "a", "--timeout="}, ErrorKind::ValueValidation, "empty string"},
          {{"tool", "fetch", "a", "--limit=-1"},
           ErrorKind::ValueValidation,
           "invalid value '-1' for '--limit <LIMIT>': -1 is not in 0..=4294967295"},
          {{"tool", "fetch", "a", "--timeout", "18446744073709551616"},
           ErrorKind::ValueValidation,
           "number too large to fit in target type"},
          {{"tool", "fetch", "a", "--limit", "4294967296"},
           ErrorKind::ValueValidation,
           "invalid value '4294967296' for '--limit <LIMIT>': 4294967296 is not in "
           "0..=4294967295"},
          {{"tool", "fetch", "a", "--limit", "99999999999999999999"},
           ErrorKind::ValueValidation,
           "is not in 0..=4294967295"},
      });
}

// The bytes break UTF-8 in different ways: one that can't occur at all, an overlong form and an
// encoded surrogate. For a number the encoding is judged before the digits, so "1\xff" is an
// encoding error and not an invalid digit.
TEST(Match, RejectsInvalidUtf8) {
  const CommandTree tree = make_tree();
  expect_rejected(tree,
                  {
                      {{"tool", "\xff"}, ErrorKind::InvalidUtf8, "subcommand"},
                      {{"tool", "fetch", "a\xc0\x80"}, ErrorKind::InvalidUtf8, "'<ID>'"},
                      {{"tool", "fetch", "a", "-m", "\xed\xa0\x80"},
                       ErrorKind::InvalidUtf8,
                       "'--message <MESSAGE>'"},
                      {{"tool", "fetch", "a", "--timeout", "1\xff"},
                       ErrorKind::InvalidUtf8,
                       "'--timeout <TIMEOUT>'"},
                      {{"tool", "note", "a", "w1", "\xf5"}, ErrorKind::InvalidUtf8, "'[WORDS]...'"},
                      {{"tool", "help", "\xff"}, ErrorKind::InvalidUtf8, "subcommand"},
                  });
}

// An option is the same argument under its long and its short name, so mixing the two counts as a
// repetition, and so does a letter doubled within one cluster.
TEST(Match, RejectsRepeatedOptions) {
  const CommandTree tree = make_tree();
  expect_rejected(
      tree,
      {
          {{"tool", "fetch", "a", "--timeout", "1", "--timeout", "2"},
           ErrorKind::ArgumentConflict,
           "the argument '--timeout <TIMEOUT>' cannot be used multiple times"},
          {{"tool", "fetch", "a", "-v", "--verbose"}, ErrorKind::ArgumentConflict, "'--verbose'"},
          {{"tool", "fetch", "a", "-vv"}, ErrorKind::ArgumentConflict, "'--verbose'"},
          {{"tool", "fetch", "a", "--message=x", "-m", "y"},
           ErrorKind::ArgumentConflict,
           "'--message <MESSAGE>'"},
      });
}

// These are the checks made when a level closes, together with names that aren't found. "note --"
// lacks its positional but isn't blamed for the empty list. "deep" requires a subcommand and gets
// an error, where "group" would answer with its help.
TEST(Match, RejectsMissingPieces) {
  const CommandTree tree = make_tree();
  expect_rejected(
      tree,
      {
          {{"tool", "init"},
           ErrorKind::MissingRequiredArgument,
           "the following required arguments were not provided:\n  <ID>"},
          {{"tool", "fetch", "--verbose"}, ErrorKind::MissingRequiredArgument, "<ID>"},
          {{"tool", "note", "--"}, ErrorKind::MissingRequiredArgument, "<ID>"},
          {{"tool", "group", "start"}, ErrorKind::MissingRequiredArgument, "<ID>"},
          {{"tool", "deep"},
           ErrorKind::MissingSubcommand,
           "'tool deep' requires a subcommand but one was not provided"},
          {{"tool", "deep", "--"}, ErrorKind::MissingSubcommand, "[subcommands: leaf, help]"},
          {{"tool", "bogus"}, ErrorKind::InvalidSubcommand, "unrecognized subcommand 'bogus'"},
          {{"tool", "group", "x"}, ErrorKind::InvalidSubcommand, "'x'"},
          {{"tool", "help", "nope"}, ErrorKind::InvalidSubcommand, "'nope'"},
          {{"tool", "help", "group", "nope"}, ErrorKind::InvalidSubcommand, "'nope'"},
          {{"tool", "group", "help", "stat"}, ErrorKind::InvalidSubcommand, "'stat'"},
          // An abbreviation is not a name.
          {{"tool", "group", "sta"}, ErrorKind::InvalidSubcommand, "'sta'"},
          // Names are case-sensitive.
          {{"tool", "INIT", "x"}, ErrorKind::InvalidSubcommand, "'INIT'"},
      });
}

// A line that must be answered with help. An empty path in `shown` stands for the root command.
struct HelpCase {
  std::vector<std::string_view> argv;
  ErrorKind kind;
  std::vector<std::string_view> shown;  // path of the command whose help is shown
};

// Help is given as soon as it is met, so "init --help" doesn't complain about the missing
// positional and "--help bogus" doesn't reach the unknown word. In "-vh" the flag is read first
// and the letter h then asks for help. The rows without a request are commands that show their
// help when nothing, or just "--", follows them.
TEST(Match, AnswersHelpRequests) {
  const CommandTree tree = make_tree();
  const std::vector<HelpCase> table = {
      {{"tool"}, ErrorKind::DisplayHelpOnMissingArgumentOrSubcommand, {}},
      {{"tool", "--"}, ErrorKind::DisplayHelpOnMissingArgumentOrSubcommand, {}},
      {{}, ErrorKind::DisplayHelpOnMissingArgumentOrSubcommand, {}},
      {{"tool", "group"}, ErrorKind::DisplayHelpOnMissingArgumentOrSubcommand, {"group"}},
      {{"tool", "group", "--"}, ErrorKind::DisplayHelpOnMissingArgumentOrSubcommand, {"group"}},
      {{"tool", "-h"}, ErrorKind::DisplayHelp, {}},
      {{"tool", "--help", "bogus"}, ErrorKind::DisplayHelp, {}},
      {{"tool", "help"}, ErrorKind::DisplayHelp, {}},
      {{"tool", "help", "group"}, ErrorKind::DisplayHelp, {"group"}},
      {{"tool", "help", "group", "start"}, ErrorKind::DisplayHelp, {"group", "start"}},
      {{"tool", "group", "help"}, ErrorKind::DisplayHelp, {"group"}},
      {{"tool", "group", "help", "start"}, ErrorKind::DisplayHelp, {"group", "start"}},
      {{"tool", "help", "secret"}, ErrorKind::DisplayHelp, {"secret"}},
      {{"tool", "help", "mk"}, ErrorKind::DisplayHelp, {"init"}},
      {{"tool", "group", "start", "-h"}, ErrorKind::DisplayHelp, {"group", "start"}},
      {{"tool", "fetch", "a", "--help"}, ErrorKind::DisplayHelp, {"fetch"}},
      {{"tool", "fetch", "-vh"}, ErrorKind::DisplayHelp, {"fetch"}},
      {{"tool", "note", "a", "--help", "w"}, ErrorKind::DisplayHelp, {"note"}},
      {{"tool", "init", "--help"}, ErrorKind::DisplayHelp, {"init"}},
  };
  for (const HelpCase& row : table) {
    const std::string shown = ::testing::PrintToString(row.argv);
    Result<Matches, Error> result = match(tree, row.argv);
    ASSERT_FALSE(result.ok()) << shown;
    const Error& error = result.error();
    EXPECT_EQ(kind_name(error.kind()), kind_name(row.kind)) << shown << "\n" << error.rendered();
    // Walks the path down from the root at index 0. With an empty path the loop doesn't run, and
    // the root's help is expected.
    const CommandIndex command = [&] {
      CommandIndex at = 0;
      for (std::string_view name : row.shown) {
        at = tree.find_subcommand(at, name);
      }
      return at;
    }();
    // The name "tool" also fits the row with an empty vector, because the root command of the
    // sample tree has that name.
    EXPECT_EQ(error.message(), render_help(tree, command, "tool")) << shown;
    // Help is printed as it is, without the "error:" prefix and the closing hint that other errors
    // get.
    EXPECT_EQ(error.rendered(), error.message()) << shown;
    EXPECT_TRUE(error.is_help()) << shown;
    // Help ends with exit code 0 even when it was shown because nothing was given; a real error
    // gives 2, as the next test checks.
    EXPECT_EQ(error.exit_code(), 0) << shown;
  }
}

// Compares complete texts, including blank lines, where the tables look at fragments. The usage
// line must be that of the command where matching stopped.
TEST(Match, FormatsErrorsWithTheUsageOfTheCommandConcerned) {
  const CommandTree tree = make_tree();
  Result<Matches, Error> result = run(tree, {"tool", "plain", "extra"});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().rendered(),
            "error: unexpected argument 'extra' found\n\nUsage: tool plain\n\nFor more "
            "information, try '--help'.\n");
  EXPECT_EQ(result.error().usage(), "Usage: tool plain");
  EXPECT_EQ(result.error().exit_code(), 2);

  // The failure lies two levels down, so the usage shows the full path "tool group start" and its
  // own arguments.
  result = run(tree, {"tool", "group", "start"});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().rendered(),
            "error: the following required arguments were not provided:\n  <ID>\n\nUsage: tool "
            "group start [OPTIONS] <ID>\n\nFor more information, try '--help'.\n");

  // The word was not recognized as a subcommand, so the usage is that of the root, and the tip
  // stands between message and usage.
  result = run(tree, {"tool", "fech"});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().rendered(),
            "error: unrecognized subcommand 'fech'\n\n  tip: a similar subcommand exists: "
            "'fetch'\n\nUsage: tool [COMMAND]\n\nFor more information, try '--help'.\n");
}

// Suggestions cover subcommands, also below "help" and inside "group", and long options. A hidden
// name such as "secret" can be proposed as well.
TEST(Match, SuggestsNearNames) {
  const CommandTree tree = make_tree();
  struct Row {
    std::vector<std::string_view> argv;
    std::string_view tip;  // empty: no tip expected
  };
  // The rows without a tip matter as much as the others: "hello" is too far from "help", and
  // "fetch a --zzzz" has no free positional left, so not even the advice about "--" may appear.
  const std::vector<Row> table = {
      {{"tool", "fech"}, "a similar subcommand exists: 'fetch'"},
      {{"tool", "inti", "x"}, "a similar subcommand exists: 'init'"},
      {{"tool", "group", "stat"}, "a similar subcommand exists: 'start'"},
      {{"tool", "group", "sta"}, "a similar subcommand exists: 'start'"},
      {{"tool", "hlep"}, "a similar subcommand exists: 'help'"},
      {{"tool", "secrte"}, "a similar subcommand exists: 'secret'"},
      {{"tool", "help", "grup"}, "a similar subcommand exists: 'group'"},
      {{"tool", "fetch", "a", "--timout", "1"}, "a similar argument exists: '--timeout'"},
      {{"tool", "fetch", "a", "--verbos"}, "a similar argument exists: '--verbose'"},
      {{"tool", "fetch", "--bogus"}, "to pass '--bogus' as a value, use '-- --bogus'"},
      {{"tool", "zzzz"}, ""},
      {{"tool", "hello"}, ""},
      {{"tool", "fetch", "a", "--zzzz"}, ""},
  };
  for (const Row& row : table) {
    const std::string shown = ::testing::PrintToString(row.argv);
    Result<Matches, Error> result = match(tree, row.argv);
    ASSERT_FALSE(result.ok()) << shown;
    const std::string& message = result.error().message();
    if (row.tip.empty()) {
      // Searches for the bare word "tip:", so that any kind of tip makes the row fail.
      EXPECT_EQ(message.find("tip:"), std::string::npos) << shown << "\n" << message;
    } else {
      EXPECT_NE(message.find(row.tip), std::string::npos) << shown << "\n" << message;
    }
  }
}

// The extra word "x" makes "plain" fail on purpose, because the error carries the usage line in
// which the program name can be seen. An empty name and one that isn't valid UTF-8 fall back to
// the root's name.
TEST(Match, ShowsTheProgramNameFromArgvZero) {
  const CommandTree tree = make_tree();
  struct Row {
    std::string_view argv0;
    std::string_view usage;
  };
  const std::vector<Row> table = {
      {"/usr/local/bin/prog", "Usage: prog plain"},
      {"prog", "Usage: prog plain"},
      {"", "Usage: tool plain"},
      {"dir/\xff", "Usage: tool plain"},
  };
  for (const Row& row : table) {
    const std::string_view argv[] = {row.argv0, "plain", "x"};
    Result<Matches, Error> result = match(tree, argv);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().usage(), row.usage) << row.argv0;
  }
}

// Besides the usual paths this covers the fallbacks: an empty string, a path that ends in a slash,
// and invalid bytes, for which the whole text is dropped and not just repaired.
TEST(DisplayName, TakesTheFinalPathComponent) {
  EXPECT_EQ(display_name("/usr/bin/quorl", "x"), "quorl");
  EXPECT_EQ(display_name("quorl", "x"), "quorl");
  EXPECT_EQ(display_name("./a/b", "x"), "b");
  EXPECT_EQ(display_name("", "x"), "x");
  EXPECT_EQ(display_name("dir/", "x"), "x");
  EXPECT_EQ(display_name("a\xff", "x"), "x");
}

// Every outcome as one comparable text.
std::string outcome(const CommandTree& tree, const std::vector<std::string_view>& argv) {
  // Success and failure both end up as a string, so the thread test can compare results without
  // looking at their type.
  Result<Matches, Error> result = match(tree, argv);
  if (!result.ok()) {
    // Joins the debug text with the rendered form, so that a difference in either one shows.
    return result.error().debug_text() + result.error().rendered();
  }
  return dump_chain(std::move(result).value());
}

// Half of these lines are accepted and half are rejected, the latter with an unknown name, two
// kinds of help and a number out of range.
const std::vector<std::vector<std::string_view>>& sample_lines() {
  // A local static is initialized once even when several threads arrive together, and it is
  // constant afterwards, so the threads may share it. The views point to string literals, which
  // live as long as the program.
  static const std::vector<std::vector<std::string_view>> lines = {
      {"tool", "fetch", "abc", "--timeout", "9", "-vq"},
      {"tool", "note", "a", "w1", "--help"},
      {"tool", "group", "start", "a", "--period=3"},
      {"tool", "mk", "x"},
      {"tool", "bogus"},
      {"tool", "help", "group"},
      {"tool"},
      {"tool", "fetch", "a", "--limit", "4294967296"},
  };
  return lines;
}

// Matching must leave nothing behind in the tree: a second run on the same line has to give an
// equal result, whether that is a set of matches or an error.
TEST(Match, SameLineTwiceGivesEqualResults) {
  const CommandTree tree = make_tree();
  for (const auto& argv : sample_lines()) {
    Result<Matches, Error> first = match(tree, argv);
    Result<Matches, Error> second = match(tree, argv);
    ASSERT_EQ(first.ok(), second.ok());
    if (first.ok()) {
      EXPECT_TRUE(first.value() == second.value());
    } else {
      EXPECT_TRUE(first.error() == second.error());
    }
  }
}

// Matching has no locks to rely on here: a constant tree is read by several threads at once and
// must give the results of a single thread. Each of the 8 threads makes 50 rounds over 8 lines,
// which is 400 calls.
TEST(Match, ManyThreadsAtOnce) {
  const CommandTree shared = make_tree();
  std::vector<std::string> expected;
  for (const auto& argv : sample_lines()) {
    // Computed before any thread starts, so the threads have a fixed result to compare with and
    // just read it.
    expected.push_back(outcome(shared, argv));
  }
  constexpr int kThreads = 8;
  // One counter per thread. Separate elements may be written at the same time without a lock, and
  // the vector isn't resized while the threads run.
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The number is captured by value because the loop goes on changing `t` while the thread runs;
    // the rest is captured by reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      const CommandTree own = make_tree();  // half the threads build their own tree
      // Even numbers use the shared tree and odd ones their own, so both shared reading and
      // independent trees run side by side.
      const CommandTree& tree = t % 2 == 0 ? shared : own;
      for (int round = 0; round < 50; ++round) {
        for (std::size_t i = 0; i < sample_lines().size(); ++i) {
          // Mismatches are counted and not reported on the spot, so the assertions stay in the
          // main thread.
          if (outcome(tree, sample_lines()[i]) != expected[i]) {
            ++mismatches[static_cast<std::size_t>(t)];
          }
        }
      }
    });
  }
  // The counters may be read after this loop and not before, since joining makes the writes of
  // each thread visible here.
  for (std::thread& thread : threads) {
    thread.join();
  }
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(mismatches[static_cast<std::size_t>(t)], 0) << "thread " << t;
  }
}

}  // namespace
}  // namespace argparse
