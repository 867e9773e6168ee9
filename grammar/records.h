// The records a `quorl` command line becomes: one struct per subcommand,
// its members the subcommand's fields in order. `LiveCommand` and `Commands`
// (grammar/cli.h) each hold one of their family's records; the records are
// declared apart from them so that code which only reads fields (the grammar
// cases) includes no more than the standard containers: the two records that
// hold a path or a family are defined in grammar/cli.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorl {

// The records of `quorl live`'s subcommands, the alternatives of LiveCommand.
struct LiveRecords {
  struct Start {
    std::string id;
    std::optional<std::uint64_t> period;
  };
  struct Stop {
    std::optional<std::string> id;
    bool all = false;
  };
  struct List {};
  struct Commune {
    std::optional<std::string> self_id;
  };
  struct PulseWait {
    std::uint64_t seconds = 0;
  };
  struct ListPsyches {};
  struct ContextSave {
    std::string self_id;
    std::vector<std::string> summary;
  };
  struct PsycheDownload {
    std::optional<std::string> self_id;
  };
  struct ClearPsyche {
    std::optional<std::string> self_id;
  };
  struct Revive {
    std::string id;
    std::optional<std::uint64_t> period;
  };
  struct BootSpine {
    std::string id;
  };
  struct TimedPulse;  // holds a path: defined in grammar/cli.h
  struct Signoff {
    std::string id;
    std::optional<std::string> has_psyche;
    std::optional<std::string> message;
  };
  struct AmendSignoff {
    std::string self_id;
    std::vector<std::string> message;
  };
};

// The records of the top-level subcommands, the alternatives of Commands.
struct CommandRecords {
  struct Setup {
    std::string id;
    std::string mode;
  };
  struct Poll {
    std::string id;
    std::string mode;
    bool setup = false;
    bool live = false;
    bool psyche = false;
    std::uint64_t timeout = 0;
    std::optional<std::string> session_id;
    std::optional<std::uint64_t> pulse_interval;
  };
  struct Send {
    std::string target;
    std::optional<std::string> from;
    std::optional<std::string> reply_to;
    bool deferred = false;
  };
  struct Ring {
    std::string target;
    std::optional<std::string> from;
  };
  struct List {
    bool online = false;
  };
  struct Whoami {};
  struct Stop {
    std::optional<std::string> id;
    bool all = false;
  };
  struct CleanupSession {
    std::optional<std::string> session_id;
  };
  struct GsdSetup {};
  struct Reboot {
    std::optional<std::string> id;
  };
  struct Signoff {
    std::string id;
    std::optional<std::string> has_psyche;
  };
  struct Stash {
    std::string id;
    std::optional<std::string> has_psyche;
  };
  struct Reply {
    std::string sender;
    std::optional<std::string> my_id;
  };
  struct SessionResume {};
  struct PluginSessionStart {};
  struct Live;  // holds a LiveCommand: defined in grammar/cli.h
  struct HookSubagentStart {};
  struct HookSubagentStop {};
  struct ListWorking {
    std::optional<std::string> self_id;
  };
  struct PsycheWrapper {
    std::string self_id;
    std::uint64_t period = 0;
    std::uint32_t gen = 0;
    std::string session_name;
  };
  struct SpineWrapper {
    std::string spine_id;
    std::string touch_id;
  };
  struct TouchWrapper {
    std::string spine_id;
    std::string touch_id;
  };
  struct HookCheck {};
  struct HookIdle {};
  struct HookPrompt {};
  struct Doctor {
    bool fix = false;
  };
  struct EchoCommune {
    std::string session_uuid;
    std::string self_id;
    std::string psyche_id;
  };
};

}  // namespace quorl
