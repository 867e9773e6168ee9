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

#include "argparse/argparse.h"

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
inline CommandTree make_tree() {
  CommandTree tree("tool", 16, 24);
  CommandBuilder root = tree.root();
  root.about("A tool for tests").help_when_empty().group("Tool");
  root.subcommand("init")
      .about("Create a thing")
      .alias("mk")
      .arg(Arg::positional("id", "ID").required())
      .arg(Arg::positional("mode", "MODE").default_value("fast"));
  root.subcommand("fetch")
      .about("Fetch things")
      .arg(Arg::positional("id", "ID").required())
      .arg(Arg::option("timeout", "timeout", "TIMEOUT")
               .type(ValueType::U64)
               .default_value("500")
               .help("Wait this long"))
      .arg(Arg::option("limit", "limit", "LIMIT").type(ValueType::U32))
      .arg(Arg::flag("verbose", "verbose").short_form('v').help("Say more"))
      .arg(Arg::option("message", "message", "MESSAGE").short_form('m'))
      .arg(Arg::option("out", "out", "OUT").type(ValueType::Path))
      .arg(Arg::flag("quiet", "quiet").short_form('q'));
  root.subcommand("note")
      .about("Write a note")
      .group("Note", kNoteMembers)
      .arg(Arg::positional("id", "ID").required())
      .arg(Arg::option("file", "file", "FILE").type(ValueType::Path).help("Read from FILE"))
      .arg(Arg::positional("words", "WORDS").trailing());
  root.subcommand("secret").about("Hidden thing").hidden().arg(Arg::positional("id", "ID"));
  CommandBuilder group = root.subcommand("group");
  group.about("Grouped things").subcommand_required().help_when_empty();
  group.subcommand("start")
      .about("Start one")
      .arg(Arg::positional("id", "ID").required())
      .arg(Arg::option("period", "period", "PERIOD").type(ValueType::U64));
  group.subcommand("stop").about("Stop one or all").arg(Arg::flag("all", "all"));
  CommandBuilder deep = root.subcommand("deep");
  deep.about("Needs a leaf").subcommand_required();
  deep.subcommand("leaf").about("The leaf");
  root.subcommand("plain").about("Takes nothing");
  return tree;
}

// mini: a tree small enough to show a whole reference of.
//   get  <ID> --out (path, "Write to OUT") --tries (u32, 3) -a/--all
//   old  hidden
inline CommandTree make_mini_tree() {
  CommandTree tree("mini");
  CommandBuilder root = tree.root();
  root.about("Mini tool").help_when_empty();
  root.subcommand("get")
      .about("Get a thing")
      .arg(Arg::positional("id", "ID").required())
      .arg(Arg::option("out", "out", "OUT").type(ValueType::Path).help("Write to OUT"))
      .arg(Arg::option("tries", "tries", "TRIES").type(ValueType::U32).default_value("3"))
      .arg(Arg::flag("all", "all").short_form('a'));
  root.subcommand("old").about("Old").hidden();
  return tree;
}

// The first way in which two trees differ ("command 3: about ..."), or
// nothing when they hold the same commands, links, arguments and groups,
// whether a block is referenced or copied.
inline std::string first_difference(const CommandTree& a, const CommandTree& b) {
  if (a.command_count() != b.command_count()) {
    return "command count " + std::to_string(a.command_count()) + " against " +
           std::to_string(b.command_count());
  }
  auto same_args = [](std::span<const Arg> x, std::span<const Arg> y) {
    auto same = [](const Arg& p, const Arg& q) {
      return p.id == q.id && p.form == q.form && p.long_name == q.long_name &&
             p.short_name == q.short_name && p.value_name == q.value_name &&
             p.help_text == q.help_text && p.default_text == q.default_text &&
             p.has_default == q.has_default && p.is_required == q.is_required &&
             p.is_trailing == q.is_trailing && p.value_type == q.value_type;
    };
    return std::equal(x.begin(), x.end(), y.begin(), y.end(), same);
  };
  auto same_groups = [](std::span<const ArgGroup> x, std::span<const ArgGroup> y) {
    auto same = [](const ArgGroup& p, const ArgGroup& q) {
      return p.id == q.id &&
             std::equal(p.members.begin(), p.members.end(), q.members.begin(), q.members.end());
    };
    return std::equal(x.begin(), x.end(), y.begin(), y.end(), same);
  };
  for (std::size_t i = 0; i < a.command_count(); ++i) {
    const auto index = static_cast<CommandIndex>(i);
    const CommandTree::Command& x = a.command(index);
    const CommandTree::Command& y = b.command(index);
    const std::string at = "command " + std::to_string(i) + " (" + std::string(x.name) + "): ";
    if (x.name != y.name || x.about != y.about || x.alias != y.alias) {
      return at + "name, about or alias";
    }
    if (x.hidden != y.hidden || x.subcommand_required != y.subcommand_required ||
        x.help_when_empty != y.help_when_empty) {
      return at + "settings";
    }
    if (x.parent != y.parent || x.first_child != y.first_child || x.last_child != y.last_child ||
        x.next_sibling != y.next_sibling) {
      return at + "links";
    }
    if (!same_args(a.args_of(index), b.args_of(index))) {
      return at + "arguments";
    }
    if (!same_groups(a.groups_of(index), b.groups_of(index))) {
      return at + "groups";
    }
  }
  return {};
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
