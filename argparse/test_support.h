// A small generic tree and helpers shared by the argparse tests.
#pragma once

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

// One line describing matches: "fetch{id=abc, timeout=500, verbose=false}".
inline std::string dump(const Matches& matches) {
  std::string out = "{";
  bool first = true;
  for (const Matches::Value& value : matches.values()) {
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

}  // namespace argparse::testing
