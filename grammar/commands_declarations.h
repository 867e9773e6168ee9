// The top-level `quorl` subcommands: one declaration per subcommand, in the
// order of Commands::Variant (also the help order). Declaring, converting and
// the debug text all follow from these.
#pragma once

#include "grammar/cli.h"
#include "grammar/live_declarations.h"
#include "grammar/schema.h"

namespace quorl::schema {

// Specialises schema::declaration for the Commands records, tying members to arguments. A member's
// type decides the argument: a plain string or number is required unless defaulted, a
// std::optional may be absent and a bool is a flag. Field order sets the positional, conversion
// and debug order, whereas the tree and the converter table walk Commands::Variant, so moving a
// whole declaration here changes neither. The specialisations must be visible before a template
// reads declaration<V>, or Undeclared stops the build.
#define QUORL_COMMAND(Type, ...) QUORL_DECLARE(Commands, Type, __VA_ARGS__)

// mode is a plain string, so only its default keeps it from being required: `setup p1` yields mode
// "listen". Conversion knows no defaults and expects the value in the matches.
QUORL_COMMAND(Setup, "setup", "Register a perch (listener inbox)", QUORL_FIELD(id),
              QUORL_FIELD(mode).default_value("listen"));

// timeout, session_id and pulse_interval need option(), or they would become further positionals.
// The default "500" is text here, but the uint64_t member makes the argument U64, so conversion
// takes a number.
QUORL_COMMAND(
    Poll, "poll", "Poll for incoming messages", QUORL_FIELD(id),
    QUORL_FIELD(mode).default_value("listen"), QUORL_FIELD(setup), QUORL_FIELD(live),
    QUORL_FIELD(psyche),
    QUORL_FIELD(timeout).option().default_value("500").help(
        "TCP accept timeout in milliseconds (default: 500)"),
    QUORL_FIELD(session_id)
        .option()
        .help("Use this session ID instead of generating one (accepts Claude Code UUID)"),
    QUORL_FIELD(pulse_interval)
        .option()
        .help("Pulse interval in seconds. Emit PULSE_TRIGGER and exit after this many seconds "
              "with no message"));

// The macro expands to a lambda call, so alias() chains onto its result and the returned copy
// becomes the constant. Conversion compares with "send" alone and rejects "deliver".
QUORL_COMMAND(
    Send, "send", "Send a message to a target perch (fire-and-forget)", QUORL_FIELD(target),
    QUORL_FIELD(from),
    QUORL_FIELD(reply_to).option().help("Reply to a sender (formerly standalone reply command)"),
    QUORL_FIELD(deferred).help(
        "Deferred delivery: spool only, no TCP wake. Hooks deliver on natural cadence"))
    .alias("deliver");

QUORL_COMMAND(Ring, "ring", "Send a message and wait for reply (alias: ask)", QUORL_FIELD(target),
              QUORL_FIELD(from))
    .alias("ask");

QUORL_COMMAND(List, "list", "List active perches",
              QUORL_FIELD(online).help("Show only online perches"));

QUORL_COMMAND(Whoami, "whoami", "Identify which active perch belongs to this session");

QUORL_COMMAND(Stop, "stop", "Stop a perch or all perches", QUORL_FIELD(id), QUORL_FIELD(all));

QUORL_COMMAND(CleanupSession, "cleanup-session", "Clean up a session", QUORL_FIELD(session_id));

QUORL_COMMAND(GsdSetup, "gsd-setup", "Set up GSD workflow");

QUORL_COMMAND(Reboot, "reboot", "Reboot an agent", QUORL_FIELD(id));

// hidden() only marks the command in the tree; conversion ignores the mark, so `signoff` still
// fills its record.
QUORL_COMMAND(Signoff, "signoff", "Deprecated: use `live signoff` instead", QUORL_FIELD(id),
              QUORL_FIELD(has_psyche))
    .hidden();

QUORL_COMMAND(Stash, "stash", "Deprecated: use signoff instead", QUORL_FIELD(id),
              QUORL_FIELD(has_psyche))
    .hidden();

QUORL_COMMAND(Reply, "reply", "Deprecated: use `send --reply-to` instead", QUORL_FIELD(sender),
              QUORL_FIELD(my_id))
    .hidden();

QUORL_COMMAND(SessionResume, "session-resume", "Resume a session");

QUORL_COMMAND(PluginSessionStart, "plugin-session-start",
              "Plugin SessionStart hook handler (env var injection + session-resume)");

// command is a nested family, not an argument: LiveCommand's subcommands are attached below this
// command and naming one becomes required.
QUORL_COMMAND(Live, "live", "Live agent subcommands", QUORL_FIELD(command));

QUORL_COMMAND(HookSubagentStart, "hook-subagent-start",
              "Hidden: SubagentStart hook handler (reads stdin JSON)")
    .hidden();

QUORL_COMMAND(HookSubagentStop, "hook-subagent-stop",
              "Hidden: SubagentStop hook handler (reads stdin JSON)")
    .hidden();

QUORL_COMMAND(ListWorking, "list-working", "List active working perches", QUORL_FIELD(self_id));

// These plain members are required positionals in this order: `_psyche-wrapper a 1 2 n` gives
// self_id "a", period 1, gen 2 and session_name "n".
QUORL_COMMAND(PsycheWrapper, "_psyche-wrapper",
              "Hidden: Psyche wrapper loop (spawned by live start)", QUORL_FIELD(self_id),
              QUORL_FIELD(period), QUORL_FIELD(gen), QUORL_FIELD(session_name))
    .hidden();

// Both ids are strings, so a caller that swaps them gets no type error.
QUORL_COMMAND(SpineWrapper, "_spine-wrapper", "Hidden: Spine wrapper loop (spawned by boot-spine)",
              QUORL_FIELD(spine_id), QUORL_FIELD(touch_id))
    .hidden();

QUORL_COMMAND(TouchWrapper, "_touch-wrapper",
              "Hidden: Touch health-check loop (spawned by Spine wrapper)", QUORL_FIELD(spine_id),
              QUORL_FIELD(touch_id))
    .hidden();

QUORL_COMMAND(HookCheck, "hook-check", "Hidden: PreToolUse hook handler (reads stdin JSON)")
    .hidden();

QUORL_COMMAND(HookIdle, "hook-idle",
              "Hidden: Notification|idle_prompt hook handler (reads stdin JSON)")
    .hidden();

QUORL_COMMAND(HookPrompt, "hook-prompt", "Hidden: UserPromptSubmit hook handler (reads stdin JSON)")
    .hidden();

QUORL_COMMAND(Doctor, "doctor", "Run diagnostic checks on quorl/drev health",
              QUORL_FIELD(fix).help("Auto-fix issues (clean stale perches, registry entries)"));

QUORL_COMMAND(EchoCommune, "_echo-commune", "Hidden: Echo commune handler (spawned by Stop hook)",
              QUORL_FIELD(session_uuid), QUORL_FIELD(self_id), QUORL_FIELD(psyche_id))
    .hidden();

#undef QUORL_COMMAND

}  // namespace quorl::schema
