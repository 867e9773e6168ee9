// The `quorl live` family: one declaration per subcommand, in the order of
// LiveCommand::Variant. Declaring, converting and the debug text all follow
// from these.
#pragma once

#include "grammar/cli.h"
#include "grammar/schema.h"

namespace quorl::schema {

// Specialises schema::declaration for the LiveCommand records, so that the schema templates can
// build arguments, convert matches and render text from one description. The member types decide
// what is required, and list members become trailing positionals. Both live_command.cpp and
// commands_declarations.h include these specialisations before using the family.
#define QUORL_LIVE(Type, ...) QUORL_DECLARE(LiveCommand, Type, __VA_ARGS__)

// Without option() the optional period would be a second positional; with it, it is read as
// `--period VALUE`.
QUORL_LIVE(Start, "start", "Start a live agent", QUORL_FIELD(id), QUORL_FIELD(period).option());

QUORL_LIVE(Stop, "stop", "Stop a live agent or all live agents", QUORL_FIELD(id), QUORL_FIELD(all));

QUORL_LIVE(List, "list", "List live agents");

QUORL_LIVE(Commune, "commune", "Send a communal update (reads message body from stdin)",
           QUORL_FIELD(self_id));

QUORL_LIVE(PulseWait, "pulse-wait", "Wait for a pulse", QUORL_FIELD(seconds));

QUORL_LIVE(ListPsyches, "list-psyches", "List psyche processes");

QUORL_LIVE(ContextSave, "context-save", "Save context for a live agent", QUORL_FIELD(self_id),
           QUORL_FIELD(summary));

QUORL_LIVE(PsycheDownload, "psyche-download", "Download psyche state", QUORL_FIELD(self_id));

QUORL_LIVE(ClearPsyche, "clear-psyche", "Clear psyche state", QUORL_FIELD(self_id));

QUORL_LIVE(Revive, "revive", "Revive a live agent", QUORL_FIELD(id), QUORL_FIELD(period).option());

QUORL_LIVE(BootSpine, "boot-spine", "Start the Spine supervisor", QUORL_FIELD(id));

// time_spec stays text, so "5m" is stored unparsed. message_file is an option because a positional
// there would compete with the trailing message words.
QUORL_LIVE(
    TimedPulse, "timed-pulse", "Schedule a timed pulse (one-shot reminder)", QUORL_FIELD(self_id),
    QUORL_FIELD(time_spec),
    QUORL_FIELD(message_file)
        .option()
        .help("Optional path to a file whose contents are used as the pulse body. Takes precedence "
              "over stdin when set. Positional message args still win over both (backward "
              "compatibility)"),
    QUORL_FIELD(message));

// has_psyche is optional text, hence a positional and not a flag; message takes one value through
// --message or -m.
QUORL_LIVE(Signoff, "signoff", "Graceful signoff with INIT_SIGNOFF", QUORL_FIELD(id),
           QUORL_FIELD(has_psyche),
           QUORL_FIELD(message).option().short_form('m').help(
               "Optional final commune message bundled with signoff"));

QUORL_LIVE(AmendSignoff, "amend-signoff",
           "Amend Psyche context after signoff with additional notes", QUORL_FIELD(self_id),
           QUORL_FIELD(message));

#undef QUORL_LIVE

}  // namespace quorl::schema
