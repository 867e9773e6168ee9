#include "argparse/completion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <sstream>

#include "argparse/test_support.h"

namespace argparse {
namespace {

using testing::CommandOutput;
using testing::ScratchDir;
using testing::sh_quote;

struct Case {
  std::string_view line;  // the command line up to the cursor
  std::string_view expected;
};

// The small tree's command lines and what completes them, the same in
// every shell. The directory they run in holds a.txt and b.dat, so that
// file names offered where no path is expected would show.
constexpr Case kCases[] = {
    {"tool ", "deep fetch group help init note plain"},
    {"tool mk x -", "--help -h"},  // an alias completes like its command
    {"tool secret ", ""},          // hidden, followed all the same
    {"tool secret -", "--help -h"},
    {"tool fetch x -", "--help --limit --message --out --quiet --timeout --verbose -h -m -q -v"},
    {"tool fetch x -vq --timeout 5 -", "--help --limit --message --out -h -m"},
    {"tool fetch x -mtext -", "--help --limit --out --quiet --timeout --verbose -h -q -v"},
    {"tool fetch x --out ", "a.txt b.dat"},
    {"tool fetch x --out -", ""},  // a value: no option names
    {"tool fetch x --limit ", ""},
    {"tool fetch x -m ", ""},
    {"tool note x --file b", "b.dat"},
    {"tool note x w -", ""},   // the trailing list has begun
    {"tool note x -- -", ""},  // options have ended
    {"tool group ", "help start stop"},
    {"tool group start x --period ", ""},
    {"tool help ", "deep fetch group init note plain"},
    {"tool help group s", "start stop"},
    {"tool init ", ""},  // a text positional: no guess, no file names
    {"tool deep ", "help leaf"},
};

// The words of a completion request; a line ending in a space asks for a
// new, empty word.
std::vector<std::string> words_of(std::string_view line) {
  std::vector<std::string> words;
  std::istringstream in{std::string(line)};
  for (std::string word; in >> word;) {
    words.push_back(word);
  }
  if (line.ends_with(' ')) {
    words.emplace_back();
  }
  return words;
}

// Candidates as one line: sorted, separated by spaces.
std::string sorted_line(std::string_view candidates) {
  std::vector<std::string> words;
  std::istringstream in{std::string(candidates)};
  for (std::string word; in >> word;) {
    words.push_back(word);
  }
  std::sort(words.begin(), words.end());
  std::string out;
  for (const std::string& word : words) {
    out += out.empty() ? "" : " ";
    out += word;
  }
  return out;
}

void expect_cases(const CommandOutput& run) {
  ASSERT_EQ(run.status, 0) << run.out;
  std::istringstream lines(run.out);
  for (const Case& each : kCases) {
    std::string line;
    ASSERT_TRUE(std::getline(lines, line)) << "no answer for '" << each.line << "':\n" << run.out;
    EXPECT_EQ(sorted_line(line), each.expected) << "completing '" << each.line << "'";
  }
  std::string extra;
  EXPECT_FALSE(std::getline(lines, extra)) << "unexpected output: " << extra;
}

// The script and the driver in `dir`, the files to offer in `dir`/files,
// where the driver runs.
void write_script_and_files(const ScratchDir& dir, Shell shell, std::string_view script) {
  std::filesystem::create_directory(dir.path() / "files");
  dir.write("files/a.txt", "");
  dir.write("files/b.dat", "");
  dir.write(script, completion_script(testing::make_tree(), shell));
}

CommandOutput run_driver(const ScratchDir& dir, std::string_view shell_command) {
  return testing::run_command("cd " + sh_quote((dir.path() / "files").string()) + " && " +
                              std::string(shell_command));
}

// Bash as it runs a completion function: COMP_WORDS, COMP_CWORD, COMP_LINE
// and COMP_POINT set, the function called, COMPREPLY read.
TEST(Completion, BashCompletesTheTree) {
  ARGPARSE_NEEDS_PROGRAM("bash");
  const ScratchDir dir;
  write_script_and_files(dir, Shell::Bash, "tool.bash");
  std::string driver =
      "source ../tool.bash\n"
      "ask() {\n"
      "  COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); COMP_LINE=\"$*\"; "
      "COMP_POINT=${#COMP_LINE}\n"
      "  COMPREPLY=()\n"
      "  _tool tool \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD-1]}\"\n"
      "  printf '%s\\n' \"${COMPREPLY[*]}\"\n"
      "}\n";
  for (const Case& each : kCases) {
    driver += "ask";
    for (const std::string& word : words_of(each.line)) {
      driver += ' ' + sh_quote(word);
    }
    driver += '\n';
  }
  dir.write("driver.bash", driver);
  expect_cases(run_driver(dir, "bash --norc --noprofile ../driver.bash"));
}

TEST(Completion, FishCompletesTheTree) {
  ARGPARSE_NEEDS_PROGRAM("fish");
  const ScratchDir dir;
  write_script_and_files(dir, Shell::Fish, "tool.fish");
  std::string driver = "source ../tool.fish\n";
  for (const Case& each : kCases) {
    driver += "set -l found (complete --do-complete " + sh_quote(each.line) +
              " | string replace -r '\\t.*' '')\necho \"$found\"\n";
  }
  dir.write("driver.fish", driver);
  expect_cases(run_driver(dir, "fish --no-config ../driver.fish"));
}

constexpr Arg kLoud[] = {Arg::flag("loud", "loud")};
constexpr CommandDeclaration kSay[] = {
    {.name = "say", .about = "Say 'hi' \\ there", .args = kLoud}};
constexpr CommandDeclaration kMyTool = {.name = "my-tool", .subcommands = kSay};

TEST(Completion, ScriptsNameTheProgramAndQuoteItsTexts) {
  const CommandTree tree(tree_image<kMyTool>);
  const std::string bash = completion_script(tree, Shell::Bash);
  EXPECT_NE(bash.find("complete -F _my_tool my-tool\n"), std::string::npos);
  const std::string zsh = completion_script(tree, Shell::Zsh);
  EXPECT_TRUE(zsh.starts_with("#compdef my-tool\n"));
  EXPECT_NE(zsh.find("'say:Say '\\''hi'\\'' \\ there'"), std::string::npos);
  const std::string fish = completion_script(tree, Shell::Fish);
  EXPECT_NE(fish.find("complete -c my-tool -f -a '(__my_tool_complete)'"), std::string::npos);
  EXPECT_NE(fish.find("say 'Say \\'hi\\' \\\\ there'"), std::string::npos);
}

// The engines are shell files, checked by their shells and, for bash, by
// shellcheck, as they stand: the line their data replaces is a comment.
struct EngineCheck {
  std::string_view program;  // what runs the check
  std::string_view command;  // the check, followed by the engine's path
  std::string_view engine;   // in argparse/completion/
};

constexpr EngineCheck kEngineChecks[] = {
    {"bash", "bash -n", "engine.bash"},
    {"shellcheck", "shellcheck --shell=bash", "engine.bash"},
    {"zsh", "zsh -n", "engine.zsh"},
    {"fish", "fish --no-execute", "engine.fish"},
};

void PrintTo(const EngineCheck& check, std::ostream* out) {
  *out << check.command << ' ' << check.engine;
}

class EngineFile : public ::testing::TestWithParam<EngineCheck> {};

TEST_P(EngineFile, PassesItsShellsCheck) {
  const EngineCheck& check = GetParam();
  ARGPARSE_NEEDS_PROGRAM(std::string(check.program));
  const std::string path = std::string(ARGPARSE_COMPLETION_DIR) + "/" + std::string(check.engine);
  const CommandOutput run = testing::run_command(std::string(check.command) + " " + sh_quote(path));
  EXPECT_EQ(run.status, 0) << check.command << " " << path << ":\n" << run.out;
  EXPECT_EQ(run.out, "");
}

INSTANTIATE_TEST_SUITE_P(Completion, EngineFile, ::testing::ValuesIn(kEngineChecks),
                         [](const ::testing::TestParamInfo<EngineCheck>& info) {
                           return std::string(info.param.program);
                         });

// A generated script passes shellcheck too: the data it adds is plain.
TEST(Completion, BashScriptPassesShellcheck) {
  ARGPARSE_NEEDS_PROGRAM("shellcheck");
  const ScratchDir dir;
  const std::filesystem::path script =
      dir.write("tool.bash", completion_script(testing::make_tree(), Shell::Bash));
  const CommandOutput run =
      testing::run_command("shellcheck --shell=bash " + sh_quote(script.string()));
  EXPECT_EQ(run.status, 0) << run.out;
}

}  // namespace
}  // namespace argparse
