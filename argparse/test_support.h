// A small generic tree and helpers shared by the argparse tests.
#pragma once

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "argparse/command_tree.h"
#include "argparse/matcher.h"

namespace argparse::testing {

inline constexpr std::string_view kNoteMembers[] = {"id", "file", "words"};

// tool
//   init (alias mk)  <ID> [MODE=fast]
//   fetch            <ID> --timeout (u64, 500) --limit (u32) -v/--verbose
//                    -m/--message --out (path) -q/--quiet
//   note             <ID> --file (path) [WORDS]...
//   secret (hidden)  [ID]
//   group            start <ID> --period (u64) | stop --all; needs a subcommand,
//                    shows its help when empty
//   deep             leaf; needs a subcommand
//   plain            no arguments
inline constexpr Arg kInitArgs[] = {Arg::positional("id", "ID").required(),
                                    Arg::positional("mode", "MODE").default_value("fast")};
inline constexpr Arg kFetchArgs[] = {
    Arg::positional("id", "ID").required(),
    Arg::option("timeout", "timeout", "TIMEOUT")
        .type(ValueType::U64)
        .default_value("500")
        .help("Wait this long"),
    Arg::option("limit", "limit", "LIMIT").type(ValueType::U32),
    Arg::flag("verbose", "verbose").short_form('v').help("Say more"),
    Arg::option("message", "message", "MESSAGE").short_form('m'),
    Arg::option("out", "out", "OUT").type(ValueType::Path),
    Arg::flag("quiet", "quiet").short_form('q')};
inline constexpr Arg kNoteArgs[] = {
    Arg::positional("id", "ID").required(),
    Arg::option("file", "file", "FILE").type(ValueType::Path).help("Read from FILE"),
    Arg::positional("words", "WORDS").trailing()};
inline constexpr Arg kSecretArgs[] = {Arg::positional("id", "ID")};
inline constexpr Arg kStartArgs[] = {
    Arg::positional("id", "ID").required(),
    Arg::option("period", "period", "PERIOD").type(ValueType::U64)};
inline constexpr Arg kStopArgs[] = {Arg::flag("all", "all")};
inline constexpr ArgGroup kToolGroups[] = {{"Tool", {}}};
inline constexpr ArgGroup kNoteGroups[] = {{"Note", kNoteMembers}};
inline constexpr CommandDeclaration kGroupCommands[] = {
    {.name = "start", .about = "Start one", .args = kStartArgs},
    {.name = "stop", .about = "Stop one or all", .args = kStopArgs},
};
inline constexpr CommandDeclaration kDeepCommands[] = {{.name = "leaf", .about = "The leaf"}};
inline constexpr CommandDeclaration kToolCommands[] = {
    {.name = "init", .about = "Create a thing", .alias = "mk", .args = kInitArgs},
    {.name = "fetch", .about = "Fetch things", .args = kFetchArgs},
    {.name = "note", .about = "Write a note", .args = kNoteArgs, .groups = kNoteGroups},
    {.name = "secret", .about = "Hidden thing", .hidden = true, .args = kSecretArgs},
    {.name = "group",
     .about = "Grouped things",
     .subcommand_required = true,
     .help_when_empty = true,
     .subcommands = kGroupCommands},
    {.name = "deep",
     .about = "Needs a leaf",
     .subcommand_required = true,
     .subcommands = kDeepCommands},
    {.name = "plain", .about = "Takes nothing"},
};
inline constexpr CommandDeclaration kTool = {.name = "tool",
                                             .about = "A tool for tests",
                                             .help_when_empty = true,
                                             .groups = kToolGroups,
                                             .subcommands = kToolCommands};

inline CommandTree make_tree() {
  return CommandTree(tree_image<kTool>);
}

// mini: a tree small enough to show a whole reference of.
//   get  <ID> --out (path, "Write to OUT") --tries (u32, 3) -a/--all
//   old  hidden
inline constexpr Arg kGetArgs[] = {
    Arg::positional("id", "ID").required(),
    Arg::option("out", "out", "OUT").type(ValueType::Path).help("Write to OUT"),
    Arg::option("tries", "tries", "TRIES").type(ValueType::U32).default_value("3"),
    Arg::flag("all", "all").short_form('a')};
inline constexpr CommandDeclaration kMiniCommands[] = {
    {.name = "get", .about = "Get a thing", .args = kGetArgs},
    {.name = "old", .about = "Old", .hidden = true},
};
inline constexpr CommandDeclaration kMini = {
    .name = "mini", .about = "Mini tool", .help_when_empty = true, .subcommands = kMiniCommands};

inline CommandTree make_mini_tree() {
  return CommandTree(tree_image<kMini>);
}

inline Result<Matches, Error> run(const CommandTree& tree,
                                  std::initializer_list<std::string_view> argv) {
  return match(tree, std::span<const std::string_view>(argv.begin(), argv.size()));
}

// The command reached by following `path` from the top level.
inline CommandIndex find_path(const CommandTree& tree,
                              std::initializer_list<std::string_view> path) {
  CommandIndex at = 0;
  for (std::string_view name : path) {
    at = tree.find_subcommand(at, name);
  }
  return at;
}

// One line describing the values of the matches' own level:
// "{id=abc, timeout=500, verbose=false}".
inline std::string dump(const Matches& matches) {
  std::string out = "{";
  bool first = true;
  for (const Matches::Value& value : matches.values()) {
    if (value.level != 0) {
      continue;
    }
    out += first ? "" : ", ";
    first = false;
    out += value.id;
    out += '=';
    switch (value.type) {
      case ValueType::Text:
        out += value.text;
        break;
      case ValueType::Path:
        out += "path:";
        out += value.text;
        break;
      case ValueType::U64:
      case ValueType::U32:
        out += std::to_string(value.number);
        break;
      case ValueType::Flag:
        out += value.number != 0 ? "true" : "false";
        break;
    }
  }
  out += '}';
  return out;
}

// The whole chain: "init{id=x, mode=fast}" or "group{} start{id=a}".
inline std::string dump_chain(Matches matches) {
  std::string out;
  while (auto sub = matches.take_subcommand()) {
    out += out.empty() ? "" : " ";
    out += sub->first;
    out += dump(sub->second);
    matches = std::move(sub->second);
  }
  return out;
}

// Running programs, for the tests that check generated scripts and pages
// with the tools that read them.

// `text` single-quoted for /bin/sh.
inline std::string sh_quote(std::string_view text) {
  std::string out = "'";
  for (const char c : text) {
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return out + "'";
}

struct CommandOutput {
  int status = -1;  // the exit status, -1 when the command did not exit
  std::string out;  // standard output and standard error
};

// Runs `command` with /bin/sh, standard input empty.
inline CommandOutput run_command(const std::string& command) {
  CommandOutput result;
  std::FILE* pipe = ::popen(("{ " + command + "\n} </dev/null 2>&1").c_str(), "r");
  if (pipe == nullptr) {
    return result;
  }
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    result.out.append(buffer, got);
  }
  const int status = ::pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

inline bool have_program(std::string_view name) {
  return run_command("command -v " + sh_quote(name) + " >/dev/null").status == 0;
}

// Skips the test when `program` is not installed, except in CI, which
// installs it: there the test fails.
#define ARGPARSE_NEEDS_PROGRAM(program)                                \
  do {                                                                 \
    if (!::argparse::testing::have_program(program)) {                 \
      if (std::getenv("CI") != nullptr) {                              \
        FAIL() << program << " is not installed: .ci/run installs it"; \
      }                                                                \
      GTEST_SKIP() << program << " is not installed (CI installs it)"; \
    }                                                                  \
  } while (false)

// A fresh directory, removed with everything in it at the end of the scope.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "argparse-test-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path write(std::string_view name, std::string_view text) const {
    const std::filesystem::path file = path_ / name;
    std::ofstream(file, std::ios::binary) << text;
    return file;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace argparse::testing
