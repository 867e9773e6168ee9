// The parse entry against the whole grammar: argument vector in, debug text
// or error kind out.
#include "grammar/cli.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "argparse/test_support.h"
#include "generated/case_vectors.h"
#include "grammar/command_family.h"

namespace {

using quorl::Cli;
using quorl::ParseErrorKind;

// One row of the accepting table. Both members are views, so a row owns no text: its words and the
// expected debug text must outlive every test that reads them, which string literals do.
struct Accepted {
  std::vector<std::string_view> argv;  // without the program name
  std::string_view debug_text;
};

// Puts a program name in front, because `parse_argv` takes the first element as the name and
// starts reading words after it. Only the views are copied, so the characters behind `words` must
// stay alive while the result is in use.
std::vector<std::string_view> with_program(const std::vector<std::string_view>& words) {
  std::vector<std::string_view> argv{"quorl"};
  argv.insert(argv.end(), words.begin(), words.end());
  return argv;
}

// The vector of views is gone once this returns, while the characters the views point at belong to
// the caller. A result may therefore lean on the words' text but not on the span handed to
// `parse_argv`.
argparse::Result<Cli, quorl::ParseError> parse(const std::vector<std::string_view>& words) {
  const auto argv = with_program(words);
  return Cli::parse_argv(std::span<const std::string_view>(argv));
}

std::string read_file(const std::string& path) {
  // Binary mode keeps line endings as they are stored, so comparing against a golden file is a
  // comparison of bytes.
  std::ifstream file(path, std::ios::binary);
  // The fatal `ASSERT_` macros need a function returning void, so a file that does not open is
  // recorded as a failure and the caller goes on with an empty string.
  EXPECT_TRUE(file.is_open()) << path;
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Rows for the accepting side, compared with the debug text character by character. An alias
// prints as the command it stands for: `deliver target from` gives `Send { ... }`. Numeric limits
// sit here with their neighbours in `kRejected`: a timeout of 18446744073709551615 passes and
// 18446744073709551616 does not, and likewise 4294967295 and 4294967296 for `gen`. Other tests
// walk this table too, so a new row is also parsed repeatedly, parsed on several threads and
// counted towards the coverage of names.
const Accepted kAccepted[] = {
    // Top level, every subcommand.
    {{"setup", "testid"}, R"(Setup { id: "testid", mode: "listen" })"},
    {{"setup", "testid", "wait"}, R"(Setup { id: "testid", mode: "wait" })"},
    {{"poll", "myid"},
     R"(Poll { id: "myid", mode: "listen", setup: false, live: false, psyche: false, timeout: 500, session_id: None, pulse_interval: None })"},
    {{"poll", "myid", "listen", "--setup", "--live", "--psyche"},
     R"(Poll { id: "myid", mode: "listen", setup: true, live: true, psyche: true, timeout: 500, session_id: None, pulse_interval: None })"},
    {{"poll", "--psyche", "myid", "--timeout=0", "wait", "--pulse-interval", "0", "--session-id",
      "abc-123-uuid"},
     R"(Poll { id: "myid", mode: "wait", setup: false, live: false, psyche: true, timeout: 0, session_id: Some("abc-123-uuid"), pulse_interval: Some(0) })"},
    {{"poll", "myid", "--timeout", "18446744073709551615"},
     R"(Poll { id: "myid", mode: "listen", setup: false, live: false, psyche: false, timeout: 18446744073709551615, session_id: None, pulse_interval: None })"},
    {{"send", "target", "from"},
     R"(Send { target: "target", from: Some("from"), reply_to: None, deferred: false })"},
    {{"send", "target"},
     R"(Send { target: "target", from: None, reply_to: None, deferred: false })"},
    {{"send", "target", "--reply-to", "myid"},
     R"(Send { target: "target", from: None, reply_to: Some("myid"), deferred: false })"},
    {{"send", "target", "from", "--deferred"},
     R"(Send { target: "target", from: Some("from"), reply_to: None, deferred: true })"},
    {{"deliver", "target", "from"},
     R"(Send { target: "target", from: Some("from"), reply_to: None, deferred: false })"},
    {{"ring", "target", "from"}, R"(Ring { target: "target", from: Some("from") })"},
    {{"ask", "target", "from"}, R"(Ring { target: "target", from: Some("from") })"},
    {{"ring", "target"}, R"(Ring { target: "target", from: None })"},
    {{"list"}, R"(List { online: false })"},
    {{"list", "--online"}, R"(List { online: true })"},
    {{"whoami"}, "Whoami"},
    {{"stop", "myid"}, R"(Stop { id: Some("myid"), all: false })"},
    {{"stop", "--all"}, R"(Stop { id: None, all: true })"},
    {{"cleanup-session"}, R"(CleanupSession { session_id: None })"},
    {{"cleanup-session", "sess123"}, R"(CleanupSession { session_id: Some("sess123") })"},
    {{"gsd-setup"}, "GsdSetup"},
    {{"reboot"}, R"(Reboot { id: None })"},
    {{"reboot", "myid"}, R"(Reboot { id: Some("myid") })"},
    {{"signoff", "myid"}, R"(Signoff { id: "myid", has_psyche: None })"},
    {{"stash", "myid"}, R"(Stash { id: "myid", has_psyche: None })"},
    {{"stash", "myid", "has_psyche"}, R"(Stash { id: "myid", has_psyche: Some("has_psyche") })"},
    {{"reply", "sender"}, R"(Reply { sender: "sender", my_id: None })"},
    {{"reply", "sender", "myid"}, R"(Reply { sender: "sender", my_id: Some("myid") })"},
    {{"session-resume"}, "SessionResume"},
    {{"plugin-session-start"}, "PluginSessionStart"},
    {{"hook-subagent-start"}, "HookSubagentStart"},
    {{"hook-subagent-stop"}, "HookSubagentStop"},
    {{"list-working"}, R"(ListWorking { self_id: None })"},
    {{"list-working", "me"}, R"(ListWorking { self_id: Some("me") })"},
    {{"_psyche-wrapper", "a", "1", "4294967295", "s"},
     R"(PsycheWrapper { self_id: "a", period: 1, gen: 4294967295, session_name: "s" })"},
    {{"_psyche-wrapper", "a", "1", "--", "-0", "s"},
     R"(PsycheWrapper { self_id: "a", period: 1, gen: 0, session_name: "s" })"},
    {{"_spine-wrapper", "sp", "t"}, R"(SpineWrapper { spine_id: "sp", touch_id: "t" })"},
    {{"_touch-wrapper", "sp", "t"}, R"(TouchWrapper { spine_id: "sp", touch_id: "t" })"},
    {{"hook-check"}, "HookCheck"},
    {{"hook-idle"}, "HookIdle"},
    {{"hook-prompt"}, "HookPrompt"},
    {{"doctor"}, R"(Doctor { fix: false })"},
    {{"doctor", "--fix"}, R"(Doctor { fix: true })"},
    {{"_echo-commune", "u", "s", "p"},
     R"(EchoCommune { session_uuid: "u", self_id: "s", psyche_id: "p" })"},
    // Texts are taken verbatim, empty ones included, and escaped in the debug text.
    {{"setup", ""}, R"(Setup { id: "", mode: "listen" })"},
    {{"setup", "it's \"q\" \\ \t\x1b"},
     R"(Setup { id: "it's \"q\" \\ \t\u{1b}", mode: "listen" })"},
    {{"setup", "-"}, R"(Setup { id: "-", mode: "listen" })"},
    {{"setup", "--", "--weird"}, R"(Setup { id: "--weird", mode: "listen" })"},

    // The live family.
    {{"live", "start", "waffle"}, R"(Live { command: Start { id: "waffle", period: None } })"},
    {{"live", "start", "waffle", "--period", "600"},
     R"(Live { command: Start { id: "waffle", period: Some(600) } })"},
    {{"live", "start", "--period=0", "waffle"},
     R"(Live { command: Start { id: "waffle", period: Some(0) } })"},
    {{"live", "stop"}, R"(Live { command: Stop { id: None, all: false } })"},
    {{"live", "stop", "myid", "--all"},
     R"(Live { command: Stop { id: Some("myid"), all: true } })"},
    {{"live", "list"}, "Live { command: List }"},
    {{"live", "commune"}, R"(Live { command: Commune { self_id: None } })"},
    {{"live", "commune", "selfid"}, R"(Live { command: Commune { self_id: Some("selfid") } })"},
    {{"live", "pulse-wait", "120"}, R"(Live { command: PulseWait { seconds: 120 } })"},
    {{"live", "list-psyches"}, "Live { command: ListPsyches }"},
    {{"live", "context-save", "selfid"},
     R"(Live { command: ContextSave { self_id: "selfid", summary: [] } })"},
    {{"live", "context-save", "selfid", "summary", "text"},
     R"(Live { command: ContextSave { self_id: "selfid", summary: ["summary", "text"] } })"},
    {{"live", "psyche-download"}, R"(Live { command: PsycheDownload { self_id: None } })"},
    {{"live", "clear-psyche", "selfid"},
     R"(Live { command: ClearPsyche { self_id: Some("selfid") } })"},
    {{"live", "revive", "myid", "--period", "300"},
     R"(Live { command: Revive { id: "myid", period: Some(300) } })"},
    {{"live", "boot-spine", "spine"}, R"(Live { command: BootSpine { id: "spine" } })"},
    {{"live", "timed-pulse", "me", "5m"},
     R"(Live { command: TimedPulse { self_id: "me", time_spec: "5m", message_file: None, message: [] } })"},
    {{"live", "signoff", "myid", "extra", "-m", "done"},
     R"(Live { command: Signoff { id: "myid", has_psyche: Some("extra"), message: Some("done") } })"},
    {{"live", "signoff", "myid", "--message", "done"},
     R"(Live { command: Signoff { id: "myid", has_psyche: None, message: Some("done") } })"},
    {{"live", "amend-signoff", "doyle", "extra", "work", "done"},
     R"(Live { command: AmendSignoff { self_id: "doyle", message: ["extra", "work", "done"] } })"},

    // Trailing lists: options before the first list word, everything after it is a word.
    {{"live", "timed-pulse", "me", "5m", "--message-file", "body.txt", "hello"},
     R"(Live { command: TimedPulse { self_id: "me", time_spec: "5m", message_file: Some("body.txt"), message: ["hello"] } })"},
    {{"live", "timed-pulse", "--message-file=f", "me", "5m"},
     R"(Live { command: TimedPulse { self_id: "me", time_spec: "5m", message_file: Some("f"), message: [] } })"},
    {{"live", "timed-pulse", "me", "5m", "hello", "--message-file", "body.txt"},
     R"(Live { command: TimedPulse { self_id: "me", time_spec: "5m", message_file: None, message: ["hello", "--message-file", "body.txt"] } })"},
    {{"live", "amend-signoff", "doyle", "done", "--help"},
     R"(Live { command: AmendSignoff { self_id: "doyle", message: ["done", "--help"] } })"},
    {{"live", "amend-signoff", "doyle", "done", "--", "-x"},
     R"(Live { command: AmendSignoff { self_id: "doyle", message: ["done", "--", "-x"] } })"},
    {{"live", "amend-signoff", "doyle", "--", "-x", "--help"},
     R"(Live { command: AmendSignoff { self_id: "doyle", message: ["-x", "--help"] } })"},
    {{"live", "context-save", "selfid", "a", "-b", "--c"},
     R"(Live { command: ContextSave { self_id: "selfid", summary: ["a", "-b", "--c"] } })"},
};

TEST(CliParse, AcceptsEachSubcommand) {
  for (const auto& c : kAccepted) {
    const auto argv = with_program(c.argv);
    // The trace lasts until the end of the iteration, so any failure below is reported with the
    // argument vector that caused it.
    SCOPED_TRACE(testing::PrintToString(std::vector<std::string>(argv.begin(), argv.end())));
    auto parsed = Cli::parse_argv(std::span<const std::string_view>(argv));
    ASSERT_TRUE(parsed.ok()) << parsed.error().debug_text();
    // An accepted parse may still carry no command as far as the type goes, so this is checked
    // before the next line dereferences it. As a fatal check it also ends the loop, and later rows
    // are not tried.
    ASSERT_TRUE(parsed.value().command.has_value());
    EXPECT_EQ(parsed.value().command->debug_text(), c.debug_text);
  }
}

// The path of names by which `argv`, when the grammar accepts it, reaches
// each subcommand it types: "live", "live start"; an alias as typed,
// "deliver".
std::vector<std::string> typed_paths(const argparse::CommandTree& tree,
                                     std::span<const std::string_view> argv) {
  std::vector<std::string> paths;
  // A rejected vector contributes nothing, so typing a name in a vector that fails to parse does
  // not count as covering it.
  if (!Cli::parse_argv(argv).ok()) {
    return paths;
  }
  // Index 0 is the root, and `find_subcommand` also answers 0 for "no such name". The two do not
  // clash, because the root is nobody's subcommand.
  argparse::CommandIndex at = 0;
  std::string path;
  // The first element is the program name and is skipped, so `argv` must not be empty:
  // `subspan(1)` of an empty span is undefined.
  for (const std::string_view word : argv.subspan(1)) {
    const argparse::CommandIndex sub = tree.find_subcommand(at, word);
    // Each word is looked up under the command reached so far, and the first word that names no
    // subcommand ends the walk. For `quorl live start waffle` this yields "live" and "live start",
    // then stops at `waffle`. In `setup live` the second word would be looked up under `setup`, so
    // an argument that happens to equal a top-level name adds no path.
    if (sub == 0) {
      break;
    }
    path += path.empty() ? "" : " ";
    path += word;
    paths.push_back(path);
    at = sub;
  }
  return paths;
}

// Every subcommand and alias the grammar declares is typed by some accepted
// vector, of a case (tests/cli_parse.cpp) or of kAccepted above: a new one
// fails here, by name, until it has one.
TEST(CliParse, EveryDeclaredSubcommandHasAVector) {
  const argparse::CommandTree tree = Cli::build_command();
  std::set<std::string> typed;
  for (const auto& c : kAccepted) {
    const auto argv = with_program(c.argv);
    // The loop keeps the returned vector alive until it ends, so its strings can be moved into the
    // set instead of copied.
    for (std::string& path : typed_paths(tree, argv)) {
      typed.insert(std::move(path));
    }
  }
  for (const bench_inputs::CaseVector& vector : bench_inputs::case_vectors()) {
    // Unlike the rows of `kAccepted`, a case's vector is passed as it is, so it has to begin with
    // a program name already.
    for (std::string& path : typed_paths(tree, vector.argv)) {
      typed.insert(std::move(path));
    }
  }
  // Depth first: a command's path is known before its subcommands'.
  std::vector<std::string> paths(tree.command_count());
  // Starts at 1 to leave out the root. `paths[0]` stays empty, which is why top-level names get no
  // leading space.
  for (argparse::CommandIndex index = 1; index < tree.command_count(); ++index) {
    const std::string& above = paths[tree.parent(index)];
    const argparse::CommandDeclaration& command = tree.command(index);
    // The stored path uses the command's name and not its alias, so subcommands are looked for
    // under the name of their parent alone.
    paths[index] = above + (above.empty() ? "" : " ") + std::string(command.name);
    // The name and the alias each need a vector of their own: one that types `send` does not cover
    // `deliver`, since the paths in `typed` are kept as typed.
    for (const std::string_view name : {command.name, command.alias}) {
      const std::string path = above + (above.empty() ? "" : " ") + std::string(name);
      // An empty alias means that the command has none, so it is passed over. The failure is not
      // fatal, and one run lists every name that lacks a vector.
      if (!name.empty() && typed.count(path) == 0) {
        ADD_FAILURE() << "quorl " << path
                      << " has no accepted vector: give it one in kAccepted "
                         "(grammar/cli_test.cpp) or a case in tests/cli_parse.cpp";
      }
    }
  }
}

// The text of a file with one space for every run of blanks and line feeds,
// as it reads.
std::string words_of(const std::string& path) {
  // Collapsing the blanks lets a phrase that is wrapped over two lines still match a search
  // written with single spaces.
  return std::regex_replace(read_file(path), std::regex(R"(\s+)"), " ");
}

// Fails for each count of cases that `text`, of `file`, states ("43 cases",
// "43 grammar cases") and that is not that of tests/cli_parse.cpp, quoting
// it; answers how many it states.
std::size_t expect_the_case_count(std::string_view file, const std::string& text) {
  // The first group is the number. "43 cases", "43 grammar cases" and "43 case vectors" match; "43
  // case" does not, because the plural or the word "vectors" is required.
  const std::regex claim(R"((\d+) (grammar )?case(s| vectors)\b)");
  std::size_t claims = 0;
  // The iterator refers to both `text` and `claim` while it runs, so the pattern is a named object
  // and not a temporary. The count goes up for wrong claims as well as right ones, so the result
  // says how many were found, not how many were correct.
  for (auto found = std::sregex_iterator(text.begin(), text.end(), claim);
       found != std::sregex_iterator(); ++found, ++claims) {
    EXPECT_EQ(std::stoul((*found)[1]), bench_inputs::kCaseCount)
        << file << " says \"" << found->str() << "\"";
  }
  return claims;
}

// README.md's counts of subcommands and cases are those of the grammar and
// of tests/cli_parse.cpp.
TEST(Readme, StatesTheCountsOfTheGrammarAndItsCases) {
  const std::string readme = words_of(QUORL_README);
  const argparse::CommandTree tree = Cli::build_command();
  // Walks the chain of siblings, which ends at index 0. `hidden` is not looked at, so hidden
  // commands count, while an alias is a field of its command and adds nothing.
  auto children = [&tree](argparse::CommandIndex parent) {
    std::size_t count = 0;
    for (argparse::CommandIndex child = tree.first_child(parent); child != 0;
         child = tree.next_sibling(child)) {
      ++count;
    }
    return count;
  };
  // The phrase is built from the tree and searched for word by word, backquotes included, so
  // rewording that sentence in README.md fails the test even when the numbers are right.
  const std::string subcommands = std::to_string(children(0)) + " top-level subcommands, " +
                                  std::to_string(children(tree.find_subcommand(0, "live"))) +
                                  " under `live`";
  EXPECT_NE(readme.find(subcommands), std::string::npos)
      << "README.md does not say \"" << subcommands << "\"";
  // Without this check, a README.md that had lost its counts would pass, since there would be no
  // claim left to compare.
  EXPECT_GT(expect_the_case_count("README.md", readme), 0u) << "README.md states no count of cases";
}

// So do docs/runner.md and the case file's first line, which nothing else
// reads.
TEST(Docs, StateTheCountOfTheCases) {
  // The answer is dropped here, and on the call below: these texts may state no count at all, and
  // only a wrong one fails.
  expect_the_case_count("docs/runner.md", words_of(QUORL_RUNNER_DOC));
  const std::string case_file = read_file(QUORL_CASE_FILE);
  // Only the first line is examined. If the file has no line feed, `find` gives `npos` and
  // `substr` takes the whole text.
  expect_the_case_count("line 1 of tests/cli_parse.cpp", case_file.substr(0, case_file.find('\n')));
}

// One row of the rejecting table. It fixes the kind of the error and leaves its wording to other
// tests.
struct Rejected {
  std::vector<std::string_view> argv;  // without the program name
  ParseErrorKind kind;
};

// Several rows differ by a single detail. `--timeout -1` is an `InvalidValue`, the same kind as an
// option with its value left off (`--period` at the end), while `-1` after `--` is taken as a
// value and fails as `ValueValidation`. Asking for help counts as a rejection too, so it shares
// this table with real errors. Giving an option twice is a conflict even when it is spelled once
// as `-m` and once as `--message`. The byte 0xff cannot occur in UTF-8, and 0xc3 starts a sequence
// that is cut short.
const Rejected kRejected[] = {
    {{}, ParseErrorKind::DisplayHelpOnMissingArgumentOrSubcommand},
    {{"live"}, ParseErrorKind::DisplayHelpOnMissingArgumentOrSubcommand},
    {{"--help"}, ParseErrorKind::DisplayHelp},
    {{"-h"}, ParseErrorKind::DisplayHelp},
    {{"help"}, ParseErrorKind::DisplayHelp},
    {{"help", "live"}, ParseErrorKind::DisplayHelp},
    {{"help", "live", "start"}, ParseErrorKind::DisplayHelp},
    {{"live", "help"}, ParseErrorKind::DisplayHelp},
    {{"live", "help", "start"}, ParseErrorKind::DisplayHelp},
    {{"setup", "--help"}, ParseErrorKind::DisplayHelp},
    {{"live", "amend-signoff", "doyle", "--help"}, ParseErrorKind::DisplayHelp},
    {{"foobar"}, ParseErrorKind::InvalidSubcommand},
    {{"Setup", "x"}, ParseErrorKind::InvalidSubcommand},
    {{"live", "foobar"}, ParseErrorKind::InvalidSubcommand},
    {{"live", "sta"}, ParseErrorKind::InvalidSubcommand},
    {{"help", "foobar"}, ParseErrorKind::InvalidSubcommand},
    {{"--timeout", "5", "poll", "x"}, ParseErrorKind::UnknownArgument},
    {{"whoami", "extra"}, ParseErrorKind::UnknownArgument},
    {{"setup", "id", "mode", "third"}, ParseErrorKind::UnknownArgument},
    {{"setup", "id", "--bogus"}, ParseErrorKind::UnknownArgument},
    {{"live", "signoff", "myid", "extra", "third"}, ParseErrorKind::UnknownArgument},
    {{"live", "amend-signoff", "doyle", "--bogus"}, ParseErrorKind::UnknownArgument},
    {{"setup"}, ParseErrorKind::MissingRequiredArgument},
    {{"_psyche-wrapper", "a", "1", "2"}, ParseErrorKind::MissingRequiredArgument},
    {{"live", "pulse-wait"}, ParseErrorKind::MissingRequiredArgument},
    {{"live", "timed-pulse", "me"}, ParseErrorKind::MissingRequiredArgument},
    {{"live", "start"}, ParseErrorKind::MissingRequiredArgument},
    {{"poll", "myid", "--timeout", "abc"}, ParseErrorKind::ValueValidation},
    {{"poll", "myid", "--timeout", "-1"}, ParseErrorKind::InvalidValue},
    {{"poll", "myid", "--timeout", "18446744073709551616"}, ParseErrorKind::ValueValidation},
    {{"_psyche-wrapper", "a", "1", "4294967296", "s"}, ParseErrorKind::ValueValidation},
    {{"_psyche-wrapper", "a", "1", "--", "-1", "s"}, ParseErrorKind::ValueValidation},
    {{"_psyche-wrapper", "a", "x", "1", "s"}, ParseErrorKind::ValueValidation},
    {{"live", "pulse-wait", "soon"}, ParseErrorKind::ValueValidation},
    {{"live", "start", "waffle", "--period"}, ParseErrorKind::InvalidValue},
    {{"live", "timed-pulse", "me", "5m", "--message-file", ""}, ParseErrorKind::InvalidValue},
    {{"live", "timed-pulse", "me", "5m", "--message-file="}, ParseErrorKind::InvalidValue},
    {{"doctor", "--fix=yes"}, ParseErrorKind::TooManyValues},
    {{"setup", "\xff"}, ParseErrorKind::InvalidUtf8},
    {{"poll", "myid", "--session-id", "\xc3"}, ParseErrorKind::InvalidUtf8},
    {{"poll", "myid", "--timeout", "1", "--timeout", "2"}, ParseErrorKind::ArgumentConflict},
    {{"doctor", "--fix", "--fix"}, ParseErrorKind::ArgumentConflict},
    {{"live", "signoff", "myid", "-m", "a", "--message", "b"}, ParseErrorKind::ArgumentConflict},
};

TEST(CliParse, RejectsWithTheRightKind) {
  for (const auto& c : kRejected) {
    const auto argv = with_program(c.argv);
    SCOPED_TRACE(testing::PrintToString(std::vector<std::string>(argv.begin(), argv.end())));
    auto parsed = Cli::parse_argv(std::span<const std::string_view>(argv));
    // The streamed part is evaluated only when the check fails, which is when the parse succeeded
    // and there is a value to print.
    ASSERT_FALSE(parsed.ok()) << parsed.value().command->debug_text();
    // Comparing the names of the kinds makes a failure show two readable words instead of the raw
    // values of an enumeration.
    EXPECT_EQ(argparse::kind_name(parsed.error().kind()), argparse::kind_name(c.kind))
        << parsed.error().rendered();
  }
}

TEST(CliParse, TimedPulseMessageFileKeepsRawBytes) {
  // The byte 0xff is not valid UTF-8. `setup` rejects such a word as `InvalidUtf8`, but a message
  // file is a path and must come through unchanged.
  auto parsed = parse({"live", "timed-pulse", "me", "5m", "--message-file", "caf\xff"});
  ASSERT_TRUE(parsed.ok()) << parsed.error().debug_text();
  // `get_if` gives a null pointer when another alternative is held, so each step is asserted
  // before the next one uses it. The pointers lead into `parsed`, which has to stay alive for the
  // rest of the test.
  const auto* live = parsed.value().command->get_if<quorl::Commands::Live>();
  ASSERT_NE(live, nullptr);
  const auto* pulse = live->command.get_if<quorl::LiveCommand::TimedPulse>();
  ASSERT_NE(pulse, nullptr);
  ASSERT_TRUE(pulse->message_file.has_value());
  EXPECT_EQ(pulse->message_file->native(), "caf\xff");
  // In the raw string `\xff` is four characters, the escape that the debug text writes, whereas in
  // the ordinary literal above it is one byte. The text starts at `TimedPulse` because it is asked
  // of the inner command, without the `Live { command: ... }` around it.
  EXPECT_EQ(
      live->command.debug_text(),
      R"(TimedPulse { self_id: "me", time_spec: "5m", message_file: Some("caf\xff"), message: [] })");
}

std::string golden_path(std::string_view name) {
  return std::string(QUORL_GRAMMAR_GOLDEN_DIR) + "/" + std::string(name);
}

// The help texts in full: which subcommands are listed (the hidden ones and
// the aliases are not), in what order, and every argument with its value
// name, help text and default. These goldens are where the grammar's shape
// is stated; with QUORL_UPDATE_GOLDENS set (the target update_goldens sets
// it) they are rewritten first.
TEST(CliParse, HelpTextsMatchTheirGoldens) {
  struct Golden {
    std::vector<std::string_view> argv;
    std::string_view file;
  };
  const Golden goldens[] = {
      {{"--help"}, "quorl_help.txt"},
      {{"poll", "--help"}, "quorl_poll_help.txt"},
      {{"live", "--help"}, "quorl_live_help.txt"},
  };
  // Only the presence of the variable matters: setting it to an empty value also turns updating
  // on.
  const bool update = std::getenv("QUORL_UPDATE_GOLDENS") != nullptr;
  for (const Golden& golden : goldens) {
    auto parsed = parse(golden.argv);
    // Help is delivered as an error whose rendered text is the help, so a parse that succeeds is
    // the failure here.
    ASSERT_FALSE(parsed.ok()) << golden.file;
    const std::string& help = parsed.error().rendered();
    if (update) {
      // The stream is a temporary, closed and flushed at the end of this statement. That must
      // happen before `read_file` below opens the same file, and the comparison then also shows
      // whether the write worked.
      std::ofstream(golden_path(golden.file), std::ios::binary) << help;
    }
    EXPECT_EQ(help, read_file(golden_path(golden.file)))
        << "grammar/golden/" << golden.file << " differs from the help text of quorl "
        << testing::PrintToString(golden.argv)
        << " (if the change is intended, regenerate with: " << QUORL_UPDATE_GOLDENS_COMMAND << ")";
  }
  // A bare `live` shows the same help as `live --help`.
  auto bare_live = parse({"live"});
  ASSERT_FALSE(bare_live.ok());
  EXPECT_EQ(bare_live.error().rendered(), read_file(golden_path("quorl_live_help.txt")));
}

TEST(CliParse, ProgramNameIsTheFinalPathComponent) {
  // The surplus word makes the parse fail, which gives a rendered text to look for the program
  // name in.
  const std::vector<std::string_view> argv{"/usr/local/bin/quorl-dev", "whoami", "extra"};
  auto parsed = Cli::parse_argv(std::span<const std::string_view>(argv));
  ASSERT_FALSE(parsed.ok());
  EXPECT_NE(parsed.error().rendered().find("quorl-dev"), std::string::npos);
  EXPECT_EQ(parsed.error().rendered().find("/usr/local"), std::string::npos);

  const std::vector<std::string_view> ok_argv{"/opt/x/quorl", "send", "target", "from"};
  auto ok = Cli::parse_argv(std::span<const std::string_view>(ok_argv));
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok.value().command->debug_text(),
            R"(Send { target: "target", from: Some("from"), reply_to: None, deferred: false })");
}

TEST(CliParse, ErrorsAreFormattedWithUsageAndHint) {
  auto parsed = parse({"foobar"});
  ASSERT_FALSE(parsed.ok());
  const std::string& text = parsed.error().rendered();
  // `rfind` with position 0 can match only at the very start, so this reads as "begins with" and
  // does not search the rest of the text.
  EXPECT_EQ(text.rfind("error:", 0), 0u) << text;
  EXPECT_NE(text.find("foobar"), std::string::npos);
  EXPECT_NE(text.find("Usage: quorl"), std::string::npos);
  EXPECT_NE(text.find("--help"), std::string::npos);
  // The debug text of an error is one line.
  EXPECT_EQ(parsed.error().debug_text().find('\n'), std::string::npos);
}

// The 32-bit generation names its range for any integer outside it.
TEST(CliParse, GenerationOutsideItsRangeNamesTheRange) {
  // Each value would look acceptable if it were cut to 32 bits before the check: 4294967296 would
  // become 0, -1 would become 4294967295 and -4294967295 would become 1. The message must quote
  // the word as it was typed, which shows that the full integer was compared with the range.
  for (const std::string_view gen : {"4294967296", "-1", "-4294967295"}) {
    // The `--` makes the words after it plain values, so that a leading minus is not read as the
    // start of an option.
    auto parsed = parse({"_psyche-wrapper", "a", "1", "--", gen, "s"});
    ASSERT_FALSE(parsed.ok()) << gen;
    const std::string word(gen);
    const std::string expected =
        "error: invalid value '" + word + "' for '<GEN>': " + word + " is not in 0..=4294967295\n";
    // The expected text ends in a line feed, so the whole first line is fixed while whatever
    // follows it is left free.
    EXPECT_EQ(parsed.error().rendered().rfind(expected, 0), 0u) << parsed.error().rendered();
  }
}

TEST(CliParse, RepeatedParsesAreIndependentAndEqual) {
  for (const auto& c : kAccepted) {
    auto first = parse(c.argv);
    auto second = parse(c.argv);
    // Both results are checked before either value is read. If one parse left anything behind that
    // affects the next, the two texts would differ.
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_EQ(first.value().command->debug_text(), second.value().command->debug_text());
  }
  auto first = parse({"foobar"});
  auto second = parse({"foobar"});
  // Errors are compared as whole objects here, not by kind or by text.
  EXPECT_EQ(first.error(), second.error());
}

TEST(CliParse, ParsesOnManyThreadsAtOnce) {
  std::vector<std::thread> threads;
  // One counter for each thread, allocated before any thread starts and not resized afterwards.
  // Each thread writes to its own element alone, so no lock is needed.
  std::vector<int> mismatches(8, 0);
  for (std::size_t t = 0; t < mismatches.size(); ++t) {
    // `t` is captured by value because the loop changes it while earlier threads are running. The
    // rest is captured by reference, which holds because every thread is joined before these
    // locals go away. Mismatches are only counted in the threads and are asserted later on the
    // test's own thread.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        for (const auto& c : kAccepted) {
          auto parsed = parse(c.argv);
          if (!parsed.ok() || parsed.value().command->debug_text() != c.debug_text)
            ++mismatches[t];
        }
        // A rejected parse is mixed in, so the error path also runs at the same time as the
        // accepting one.
        if (parse({"foobar"}).ok())
          ++mismatches[t];
      }
    });
  }
  // Joining comes before the counters are read, as it makes the threads' writes visible here. It
  // is also required for the vector's destruction: destroying a thread that is still joinable ends
  // the program.
  for (auto& thread : threads)
    thread.join();
  for (int count : mismatches)
    EXPECT_EQ(count, 0);
}

// Each name matching records converts: the tree's subcommands are exactly
// the names conversion knows, aliases aside.
TEST(CliParse, KnownSubcommandsAreTheTopLevelNamesOfTheTree) {
  const argparse::CommandTree tree = Cli::build_command();
  for (argparse::CommandIndex child = tree.first_child(0); child != 0;
       child = tree.next_sibling(child)) {
    const argparse::CommandDeclaration& command = tree.command(child);
    EXPECT_TRUE(quorl::Commands::is_known_subcommand(command.name)) << command.name;
    if (!command.alias.empty()) {
      // Conversion does not need to know aliases, because a command typed by its alias is
      // converted under its own name: `ask` comes out as `Ring`.
      EXPECT_FALSE(quorl::Commands::is_known_subcommand(command.alias)) << command.alias;
    }
  }
  // Near misses: another case, a trailing space, a name that belongs to the `live` family, and
  // aliases. `help` is typed like a subcommand but ends in `DisplayHelp` and is not converted.
  for (auto name : {"help", "", "Setup", "start", "setup ", "deliver", "ask"}) {
    EXPECT_FALSE(quorl::Commands::is_known_subcommand(name)) << name;
  }
}

TEST(CliParse, BuildCommandDeclaresTheWholeTree) {
  const argparse::CommandTree tree = Cli::build_command();
  EXPECT_EQ(tree.command(0).name, "quorl");
  EXPECT_TRUE(tree.command(0).help_when_empty);
  EXPECT_FALSE(tree.command(0).subcommand_required);
  ASSERT_EQ(tree.command(0).groups.size(), 1u);
  EXPECT_EQ(tree.command(0).groups[0].id, "Cli");
  EXPECT_TRUE(tree.command(0).groups[0].members.empty());
  const argparse::CommandIndex live = tree.find_subcommand(0, "live");
  // Fatal, because 0 is also the root's index: the checks on `live` below would otherwise be
  // reading the root.
  ASSERT_NE(live, 0);
  EXPECT_TRUE(tree.command(live).subcommand_required);
  EXPECT_TRUE(tree.command(live).help_when_empty);
  // Equal indices mean that an alias leads to the very same declaration and not to a copy of it.
  EXPECT_EQ(tree.find_subcommand(0, "deliver"), tree.find_subcommand(0, "send"));
  EXPECT_EQ(tree.find_subcommand(0, "ask"), tree.find_subcommand(0, "ring"));
  const argparse::CommandIndex poll = tree.find_subcommand(0, "poll");
  const auto args = tree.command(poll).args;
  // Guards the fixed indices used below. The positions follow the order of the fields in the debug
  // text of `Poll`, from `id` at 0 and `mode` at 1 to `session_id` at 6 and `pulse_interval` at 7.
  ASSERT_EQ(args.size(), 8u);
  EXPECT_EQ(args[6].id, "session_id");
  EXPECT_EQ(args[6].long_name, "session-id");
  EXPECT_EQ(args[6].value_name, "SESSION_ID");
  EXPECT_TRUE(args[0].is_required);
  EXPECT_FALSE(args[1].is_required);
  // The default is what lets `mode` be left out: `poll myid` yields `mode: "listen"`.
  EXPECT_EQ(args[1].default_text, "listen");
  const auto groups = tree.command(poll).groups;
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].id, "Poll");
  EXPECT_EQ(groups[0].members.size(), 8u);
  const auto live_groups = tree.command(live).groups;
  ASSERT_EQ(live_groups.size(), 1u);
  EXPECT_EQ(live_groups[0].id, "Live");
  // The group of `live` exists but is empty, as its one field is the subcommand and not an
  // argument. `whoami`, which has no fields, has no group at all.
  EXPECT_TRUE(live_groups[0].members.empty());
  EXPECT_TRUE(tree.command(tree.find_subcommand(0, "whoami")).groups.empty());
  // Being hidden does not stop a command from being found by name.
  EXPECT_TRUE(tree.command(tree.find_subcommand(0, "hook-idle")).hidden);
  EXPECT_EQ(tree.command(tree.find_subcommand(0, "hook-idle")).about,
            "Hidden: Notification|idle_prompt hook handler (reads stdin JSON)");
}

// `live` gets its subcommands from LiveCommand::add_subcommands, which adds
// the family to a command and leaves the rest of it as it was; each name it
// declares is one the conversion knows.
TEST(CliParse, LiveGetsItsSubcommandsFromTheFamily) {
  // Static storage gives the array an address that a constant expression may hold, which
  // `kDeclared` needs because it keeps a view of the array.
  static constexpr argparse::ArgGroup kGroup[] = {{"G", {}}};
  static constexpr argparse::CommandDeclaration kDeclared = quorl::LiveCommand::add_subcommands(
      {.name = "x", .about = "About x", .hidden = true, .groups = kGroup});
  // Checked at compile time. Comparing `data()` with the array itself shows that the groups are
  // passed through as the same view, not rebuilt.
  static_assert(kDeclared.name == "x" && kDeclared.about == "About x" && kDeclared.hidden &&
                kDeclared.groups.data() == kGroup && !kDeclared.subcommands.empty());

  const argparse::CommandTree tree = Cli::build_command();
  const argparse::CommandIndex live = tree.find_subcommand(0, "live");
  // Both point at the same array, so the tree uses the family's own declarations and cannot drift
  // from what is checked below.
  EXPECT_EQ(tree.command(live).subcommands.data(), kDeclared.subcommands.data());
  for (const argparse::CommandDeclaration& sub : kDeclared.subcommands) {
    EXPECT_TRUE(quorl::LiveCommand::is_known_subcommand(sub.name)) << sub.name;
    EXPECT_TRUE(sub.alias.empty()) << sub.name;
  }
}

}  // namespace
