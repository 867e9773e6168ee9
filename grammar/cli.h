// The typed record a `quorl` command line becomes, and the parse entry that
// produces it.
//
//   auto parsed = quorl::Cli::parse_argv({"quorl", "send", "target", "from"});
//   if (parsed.ok() && parsed.value().command)
//     if (const auto* send = parsed.value().command->get_if<quorl::Commands::Send>()) ...
//
// The record is a plain value: it owns its texts and refers to nothing of
// the grammar or the argument vector.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "argparse/command_tree.h"
#include "argparse/declaration.h"
#include "argparse/error.h"
#include "argparse/matches.h"
#include "argparse/result.h"
#include "grammar/records.h"

namespace quorl {

using ParseErrorKind = argparse::ErrorKind;
using ParseError = argparse::Error;

// What the two command families share. `Self` holds its alternative in
// `value`, one of `Self::Variant`; each alternative is declared once in the
// family's declaration file, from which all of these follow (their
// definitions are in grammar/command_family.h).
template <class Self>
class CommandFamily {
 public:
  template <class T>
  const T* get_if() const noexcept {
    return std::get_if<T>(&static_cast<const Self&>(*this).value);
  }

  // One line: `Send { target: "t", from: None, reply_to: None, deferred: false }`,
  // `Start { id: "waffle", period: Some(600) }`, `Whoami`.
  std::string debug_text() const;
  void append_debug_text(std::string& out) const;

  // `command` with the family's subcommands, in variant order: how the
  // family's parent command is declared, at compile time.
  static constexpr argparse::CommandDeclaration add_subcommands(
      argparse::CommandDeclaration command);
  // Converts the matches of the family's parent command; takes out the
  // subcommand entry.
  static argparse::Result<Self, ParseError> from_matches(argparse::Matches& matches);
  // The same conversion into `out`, where the caller keeps the record:
  // answers the error, if any. The parse converts this way, so that no
  // record is moved out of a result into the one that keeps it.
  static std::optional<ParseError> from_matches(argparse::Matches& matches, Self& out);
  // True exactly for the family's subcommand names (not for aliases).
  static bool is_known_subcommand(std::string_view name) noexcept;
};

// The two records grammar/records.h only declares: one holds a path, the
// other the live family.
struct LiveRecords::TimedPulse {
  std::string self_id;
  std::string time_spec;
  std::optional<std::filesystem::path> message_file;
  std::vector<std::string> message;
};

// The subcommands of `quorl live`: one of their records (grammar/records.h).
class LiveCommand : public CommandFamily<LiveCommand>, public LiveRecords {
 public:
  // In declaration order, which is also the help order.
  using Variant =
      std::variant<Start, Stop, List, Commune, PulseWait, ListPsyches, ContextSave, PsycheDownload,
                   ClearPsyche, Revive, BootSpine, TimedPulse, Signoff, AmendSignoff>;

  Variant value;

  LiveCommand() = default;
  explicit LiveCommand(Variant command) : value(std::move(command)) {}
};

struct CommandRecords::Live {
  LiveCommand command;
};

// The top-level subcommands of `quorl`: one of their records (grammar/records.h).
class Commands : public CommandFamily<Commands>, public CommandRecords {
 public:
  // In declaration order, which is also the help order.
  using Variant =
      std::variant<Setup, Poll, Send, Ring, List, Whoami, Stop, CleanupSession, GsdSetup, Reboot,
                   Signoff, Stash, Reply, SessionResume, PluginSessionStart, Live,
                   HookSubagentStart, HookSubagentStop, ListWorking, PsycheWrapper, SpineWrapper,
                   TouchWrapper, HookCheck, HookIdle, HookPrompt, Doctor, EchoCommune>;

  Variant value;

  Commands() = default;
  explicit Commands(Variant command) : value(std::move(command)) {}
};

extern template class CommandFamily<LiveCommand>;
extern template class CommandFamily<Commands>;

// A parsed `quorl` command line.
struct Cli {
  std::optional<Commands> command;

  // A fresh, complete `quorl` command tree; every call returns an equal,
  // independent tree, laid out from the one declaration of the grammar.
  static argparse::CommandTree build_command();

  // Parses `argv` (element 0 is the program name). Prints nothing and never
  // ends the process, also for help requests; safe on many threads at once.
  static argparse::Result<Cli, ParseError> parse_argv(std::span<const std::string_view> argv);
  static argparse::Result<Cli, ParseError> parse_argv(std::span<const std::string> argv);
  static argparse::Result<Cli, ParseError> parse_argv(std::initializer_list<std::string_view> argv);

  static argparse::Result<Cli, ParseError> from_matches(argparse::Matches& matches);
};

}  // namespace quorl
