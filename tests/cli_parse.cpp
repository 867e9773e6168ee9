// The 43 grammar cases of the quorl command line, their registry and main.
// Each case name starts at column 4 of the line its registry entry states;
// the build fails when a declaration drifts from it: add lines only in gaps.
// clang-format off
#include <array>
#include <string>
#include <vector>

#include "tests/case_support.h"

namespace { using namespace runner; using namespace cases; using quorl::CommandRecords; using quorl::LiveRecords;
TC(parse_setup) {
    // The command needs a name of its own: expect returns a reference into its storage, which must
    // outlive the checks below.
    const ParsedCommand command = parse({"quorl", "setup", "testid"});
    const auto& found = expect<CommandRecords::Setup>(command, "expected Setup, got ");
    check_eq(found.id, "testid");
    // No mode was given, so this is the default the grammar fills in.
    check_eq(found.mode, "listen");
}






// A second positional word replaces the default mode, so "wait" must come through where
// parse_setup sees "listen".
TC(parse_setup_with_mode) {
    const ParsedCommand command = parse({"quorl", "setup", "testid", "wait"});
    const auto& found = expect<CommandRecords::Setup>(command, "expected Setup, got ");
    check_eq(found.id, "testid");
    check_eq(found.mode, "wait");
}






// With nothing but an id, the other fields read here must hold their defaults: mode "listen",
// three cleared flags and a timeout of 500.
TC(parse_poll_minimal) {
    const ParsedCommand command = parse({"quorl", "poll", "myid"});
    const auto& found = expect<CommandRecords::Poll>(command, "expected Poll, got ");
    check_eq(found.id, "myid");
    check_eq(found.mode, "listen");
    check_clear(found.setup, "setup");
    check_clear(found.live, "live");
    check_clear(found.psyche, "psyche");
    check_eq(found.timeout, 500);
}






// Two positionals come first and three flags after them. None of the flags takes a value, so id
// and mode must stay as given.
TC(parse_poll_all_flags) {
    const ParsedCommand command = parse({"quorl", "poll", "myid", "listen", "--setup", "--live", "--psyche"});
    const auto& found = expect<CommandRecords::Poll>(command, "expected Poll, got ");
    check_eq(found.id, "myid");
    check_eq(found.mode, "listen");
    check_set(found.setup, "setup");
    check_set(found.live, "live");
    check_set(found.psyche, "psyche");
    // No --timeout was passed, so setting the flags must leave the default of 500 alone.
    check_eq(found.timeout, 500);
}






TC(parse_poll_session_id) {
    const ParsedCommand command = parse({"quorl", "poll", "myid", "--session-id", "abc-123-uuid"});
    const auto& found = expect<CommandRecords::Poll>(command, "expected Poll, got ");
    check_eq(found.id, "myid");
    // The option takes the next argument as its value. The field is optional, hence some(...)
    // around the text, while id above is compared as plain text.
    check_eq(found.session_id, some("abc-123-uuid"));
}






TC(parse_doctor) {
    const ParsedCommand command = parse({"quorl", "doctor"});
    const auto& found = expect<CommandRecords::Doctor>(command, "expected Doctor, got ");
    // A flag that is absent must read as false, not as a missing value.
    check_clear(found.fix, "fix");
}






// The counterpart of parse_doctor: the same record, with its one checked flag now set.
TC(parse_doctor_fix) {
    const ParsedCommand command = parse({"quorl", "doctor", "--fix"});
    const auto& found = expect<CommandRecords::Doctor>(command, "expected Doctor, got ");
    check_set(found.fix, "fix");
}






// Positionals fill in order, target first and then from. The reply address and the deferred flag
// have to be asked for by option, so they stay unset.
TC(parse_send) {
    const ParsedCommand command = parse({"quorl", "send", "target", "from"});
    const auto& found = expect<CommandRecords::Send>(command, "expected Send, got ");
    check_eq(found.target, "target");
    check_eq(found.from, some("from"));
    check_eq(found.reply_to, none);
    check_clear(found.deferred, "deferred");
}






TC(parse_send_without_from) {
    const ParsedCommand command = parse({"quorl", "send", "target"});
    const auto& found = expect<CommandRecords::Send>(command, "expected Send, got ");
    check_eq(found.target, "target");
    // The sender is optional: leaving it out must give none rather than an error or an empty text.
    check_eq(found.from, none);
    check_eq(found.reply_to, none);
    check_clear(found.deferred, "deferred");
}






TC(parse_send_with_reply_to) {
    const ParsedCommand command = parse({"quorl", "send", "target", "--reply-to", "myid"});
    const auto& found = expect<CommandRecords::Send>(command, "expected Send with --reply-to, got ");
    check_eq(found.target, "target");
    // "myid" belongs to --reply-to. If it were taken as a positional it would land here, so from
    // must be none while reply_to holds it.
    check_eq(found.from, none);
    check_eq(found.reply_to, some("myid"));
    check_clear(found.deferred, "deferred");
}






// A trailing flag must not disturb the two positionals before it; apart from deferred, the values
// match those of parse_send.
TC(parse_send_deferred) {
    const ParsedCommand command = parse({"quorl", "send", "target", "from", "--deferred"});
    const auto& found = expect<CommandRecords::Send>(command, "expected Send with --deferred, got ");
    check_eq(found.target, "target");
    check_eq(found.from, some("from"));
    check_eq(found.reply_to, none);
    check_set(found.deferred, "deferred");
}






// The alias leaves no trace in the result: "deliver" must produce a Send record with the same four
// values that "send" gives in parse_send.
TC(parse_deliver_alias) {
    const ParsedCommand command = parse({"quorl", "deliver", "target", "from"});
    // The fallback text shows up only when another record is held, and the command's debug text is
    // then appended to it.
    const auto& found = expect<CommandRecords::Send>(command, "expected Send (via deliver alias), got ");
    check_eq(found.target, "target");
    check_eq(found.from, some("from"));
    check_eq(found.reply_to, none);
    check_clear(found.deferred, "deferred");
}







// Ring has a record type of its own. The lookup goes by type, so a Send carrying the same target
// and from would still fail here.
TC(parse_ring) {
    const ParsedCommand command = parse({"quorl", "ring", "target", "from"});
    const auto& found = expect<CommandRecords::Ring>(command, "expected Ring, got ");
    check_eq(found.target, "target");
    check_eq(found.from, some("from"));
}






TC(parse_ring_without_from) {
    const ParsedCommand command = parse({"quorl", "ring", "target"});
    const auto& found = expect<CommandRecords::Ring>(command, "expected Ring, got ");
    check_eq(found.target, "target");
    // As with send, the sender may be left out and then reads as none.
    check_eq(found.from, none);
}






TC(parse_ask_alias) {
    const ParsedCommand command = parse({"quorl", "ask", "target", "from"});
    // The word "ask" must arrive as Ring. Had it been parsed as Send, the message would read
    // "expected Ring (via ask alias), got Send { ... }".
    const auto& found = expect<CommandRecords::Ring>(command, "expected Ring (via ask alias), got ");
    check_eq(found.target, "target");
    check_eq(found.from, some("from"));
}







// The old command must still parse: its first word is the sender, its second the optional my_id.
TC(parse_reply_deprecated) {
    const ParsedCommand command = parse({"quorl", "reply", "sender", "myid"});
    const auto& found = expect<CommandRecords::Reply>(command, "expected Reply (deprecated), got ");
    check_eq(found.sender, "sender");
    check_eq(found.my_id, some("myid"));
}







TC(parse_list) {
    const ParsedCommand command = parse({"quorl", "list"});
    // get_if answers null on a mismatch instead of failing the case, so the check below has to
    // test the pointer before it reads the field.
    const auto* matched = command.get_if<CommandRecords::List>();
    // The && stops at a null pointer, so online is read only from a real List. Either cause of
    // failure gives this same fixed message, without the command's debug text.
    check_that(matched && !matched->online,
               "assertion failed: matches!(cli.command.unwrap(), Commands::List { online: false })");
}
// The id is optional because --all can stand in its place; this case and parse_stop_all try one
// form each.
TC(parse_stop_id) {
    const ParsedCommand command = parse({"quorl", "stop", "myid"});
    const auto& found = expect<CommandRecords::Stop>(command, "expected Stop, got ");
    check_eq(found.id, some("myid"));
    check_clear(found.all, "all");
}






TC(parse_stop_all) {
    const ParsedCommand command = parse({"quorl", "stop", "--all"});
    const auto& found = expect<CommandRecords::Stop>(command, "expected Stop, got ");
    // "--all" must be taken as the flag and not as the optional id.
    check_eq(found.id, none);
    check_set(found.all, "all");
}






// The command is valid with no argument at all, and the session id is then none.
TC(parse_cleanup_session) {
    const ParsedCommand command = parse({"quorl", "cleanup-session"});
    const auto& found = expect<CommandRecords::CleanupSession>(command, "expected CleanupSession, got ");
    check_eq(found.session_id, none);
}






TC(parse_cleanup_session_with_id) {
    const ParsedCommand command = parse({"quorl", "cleanup-session", "sess123"});
    const auto& found = expect<CommandRecords::CleanupSession>(command, "expected CleanupSession, got ");
    // The id is a bare word here, whereas poll takes its session id through --session-id.
    check_eq(found.session_id, some("sess123"));
}






TC(parse_gsd_setup) {
    const ParsedCommand command = parse({"quorl", "gsd-setup"});
    const auto* matched = command.get_if<CommandRecords::GsdSetup>();
    // No field of this record is read: holding the right type is the whole expectation, so a
    // non-null pointer is enough.
    check_that(matched,
               "assertion failed: matches!(cli.command.unwrap(), Commands::GsdSetup)");
}
TC(parse_reboot) {
    const ParsedCommand command = parse({"quorl", "reboot", "myid"});
    const auto& found = expect<CommandRecords::Reboot>(command, "expected Reboot, got ");
    // The id is optional for reboot, so it is compared with some(...), unlike the plain id of
    // setup and poll.
    check_eq(found.id, some("myid"));
}






TC(parse_reboot_without_id) {
    const ParsedCommand command = parse({"quorl", "reboot"});
    const auto& found = expect<CommandRecords::Reboot>(command, "expected Reboot, got ");
    // Without the word the command still parses, and none records that no id was named.
    check_eq(found.id, none);
}






TC(parse_stash) {
    const ParsedCommand command = parse({"quorl", "stash", "myid"});
    const auto& found = expect<CommandRecords::Stash>(command, "expected Stash, got ");
    check_eq(found.id, "myid");
    // This field is an optional text, not a flag, so its absence is none and not false.
    check_eq(found.has_psyche, none);
}






// The last argument has no dashes: it is a second positional whose text happens to equal the
// field's name, and the text itself is what must be stored.
TC(parse_stash_with_psyche) {
    const ParsedCommand command = parse({"quorl", "stash", "myid", "has_psyche"});
    const auto& found = expect<CommandRecords::Stash>(command, "expected Stash, got ");
    check_eq(found.id, "myid");
    check_eq(found.has_psyche, some("has_psyche"));
}






TC(parse_session_resume) {
    const ParsedCommand command = parse({"quorl", "session-resume"});
    // Looked up by type alone, as in parse_gsd_setup; null means that some other command was
    // parsed.
    const auto* matched = command.get_if<CommandRecords::SessionResume>();
    check_that(matched,
               "assertion failed: matches!(cli.command.unwrap(), Commands::SessionResume)");
}


TC(parse_live_start) {
    const ParsedCommand command = parse({"quorl", "live", "start", "waffle"});
    // Start sits one level down: the top-level command is Live, and its inner command holds the
    // record. expect_live goes through both levels, and a failure prints the whole top-level
    // command.
    const auto& found = expect_live<LiveRecords::Start>(command, "expected Live Start, got ");
    check_eq(found.id, "waffle");
    check_eq(found.period, none);
}






TC(parse_live_start_period) {
    const ParsedCommand command = parse({"quorl", "live", "start", "waffle", "--period", "600"});
    const auto& found = expect_live<LiveRecords::Start>(command, "expected Live Start, got ");
    check_eq(found.id, "waffle");
    // The argument "600" is text, but the field is a number, so the grammar must have converted
    // it: some(600), not some("600").
    check_eq(found.period, some(600));
}






TC(parse_live_stop) {
    const ParsedCommand command = parse({"quorl", "live", "stop", "myid"});
    // This is the Stop nested in Live, a different type from the top-level Stop. A plain "quorl
    // stop myid" would fail here, since it holds no Live to look into.
    const auto& found = expect_live<LiveRecords::Stop>(command, "expected Live Stop, got ");
    check_eq(found.id, some("myid"));
    check_clear(found.all, "all");
}






TC(parse_live_stop_all) {
    const ParsedCommand command = parse({"quorl", "live", "stop", "--all"});
    const auto& found = expect_live<LiveRecords::Stop>(command, "expected Live Stop, got ");
    // The same rule as for the top-level stop: the flag is set and the id stays none.
    check_eq(found.id, none);
    check_set(found.all, "all");
}






TC(parse_live_list) {
    const ParsedCommand command = parse({"quorl", "live", "list"});
    // The returned reference is dropped on purpose: the call itself fails the case when the record
    // is not a List.
    expect_live<LiveRecords::List>(command, "expected Live List, got ");
}





TC(parse_live_commune) {
    const ParsedCommand command = parse({"quorl", "live", "commune", "selfid"});
    const auto& found = expect_live<LiveRecords::Commune>(command, "expected Live Commune, got ");
    // The id is optional for commune, while amend-signoff and context-save below hold theirs as
    // plain text.
    check_eq(found.self_id, some("selfid"));
}






TC(parse_live_commune_no_id) {
    const ParsedCommand command = parse({"quorl", "live", "commune"});
    const auto& found = expect_live<LiveRecords::Commune>(command, "expected Live Commune, got ");
    // A bare "commune" must parse, leaving the id as none.
    check_eq(found.self_id, none);
}






TC(parse_live_amend_signoff) {
    const ParsedCommand command = parse({"quorl", "live", "amend-signoff", "doyle", "extra", "work", "done"});
    const auto& found = expect_live<LiveRecords::AmendSignoff>(command, "expected Live AmendSignoff, got ");
    check_eq(found.self_id, "doyle");
    // The first word after the subcommand goes to self_id, and the rest are kept as separate
    // elements in order: "doyle" is taken off and three words remain, not one joined text.
    check_eq(found.message, list({"extra", "work", "done"}));
}






TC(parse_live_pulse_wait) {
    const ParsedCommand command = parse({"quorl", "live", "pulse-wait", "120"});
    const auto& found = expect_live<LiveRecords::PulseWait>(command, "expected Live PulseWait, got ");
    // A positional number: "120" becomes 120. It is compared directly, not through some(...),
    // unlike the optional period.
    check_eq(found.seconds, 120);
}






TC(parse_live_list_psyches) {
    const ParsedCommand command = parse({"quorl", "live", "list-psyches"});
    // "list" and "list-psyches" yield different records, so a List would fail this lookup even
    // though neither record has a field checked here.
    expect_live<LiveRecords::ListPsyches>(command, "expected Live ListPsyches, got ");
}





TC(parse_live_context_save) {
    const ParsedCommand command = parse({"quorl", "live", "context-save", "selfid", "summary", "text"});
    const auto& found = expect_live<LiveRecords::ContextSave>(command, "expected Live ContextSave, got ");
    check_eq(found.self_id, "selfid");
    // The word "summary" is ordinary text here, not a field name, so it must be kept as the first
    // of the two elements.
    check_eq(found.summary, list({"summary", "text"}));
}






TC(parse_live_psyche_download) {
    const ParsedCommand command = parse({"quorl", "live", "psyche-download", "selfid"});
    const auto& found = expect_live<LiveRecords::PsycheDownload>(command, "expected Live PsycheDownload, got ");
    // Held as an optional, so the given word is wrapped in some(...).
    check_eq(found.self_id, some("selfid"));
}






TC(parse_live_clear_psyche) {
    const ParsedCommand command = parse({"quorl", "live", "clear-psyche", "selfid"});
    const auto& found = expect_live<LiveRecords::ClearPsyche>(command, "expected Live ClearPsyche, got ");
    // The same optional id as for psyche-download, but in a record type of its own, so mixing up
    // the two subcommands would fail the lookup above.
    check_eq(found.self_id, some("selfid"));
}






TC(parse_live_revive) {
    const ParsedCommand command = parse({"quorl", "live", "revive", "myid"});
    const auto& found = expect_live<LiveRecords::Revive>(command, "expected Live Revive, got ");
    check_eq(found.id, "myid");
    // The period has no default filled in by the grammar: none tells that it was not given, unlike
    // poll's timeout, which reads 500.
    check_eq(found.period, none);
}






TC(parse_live_revive_period) {
    const ParsedCommand command = parse({"quorl", "live", "revive", "myid", "--period", "300"});
    const auto& found = expect_live<LiveRecords::Revive>(command, "expected Live Revive, got ");
    check_eq(found.id, "myid");
    // The option follows the positional id, and its text "300" must arrive as a number, as for
    // live start.
    check_eq(found.period, some(300));
}








TC(reject_unknown_subcommand) {
    // The parse is asked through is_rejected because parse would fail the case on the very error
    // that is wanted. Any parse error counts; its kind and wording are not checked.
    const bool rejected = is_rejected({"quorl", "foobar"});
    check_that(rejected, "unknown subcommand 'foobar' should fail to parse");
}

}  // namespace

// clang-format on
// In ascending byte order of name; the second value is the declaration's line.
constexpr auto case_entries = std::to_array({
    TC_ENTRY(parse_ask_alias, 197),
    TC_ENTRY(parse_cleanup_session, 253),
    TC_ENTRY(parse_cleanup_session_with_id, 264),
    TC_ENTRY(parse_deliver_alias, 158),
    TC_ENTRY(parse_doctor, 80),
    TC_ENTRY(parse_doctor_fix, 91),
    TC_ENTRY(parse_gsd_setup, 275),
    TC_ENTRY(parse_list, 223),
    TC_ENTRY(parse_live_amend_signoff, 414),
    TC_ENTRY(parse_live_clear_psyche, 469),
    TC_ENTRY(parse_live_commune, 392),
    TC_ENTRY(parse_live_commune_no_id, 403),
    TC_ENTRY(parse_live_context_save, 446),
    TC_ENTRY(parse_live_list, 383),
    TC_ENTRY(parse_live_list_psyches, 437),
    TC_ENTRY(parse_live_psyche_download, 458),
    TC_ENTRY(parse_live_pulse_wait, 426),
    TC_ENTRY(parse_live_revive, 480),
    TC_ENTRY(parse_live_revive_period, 492),
    TC_ENTRY(parse_live_start, 335),
    TC_ENTRY(parse_live_start_period, 347),
    TC_ENTRY(parse_live_stop, 359),
    TC_ENTRY(parse_live_stop_all, 371),
    TC_ENTRY(parse_poll_all_flags, 52),
    TC_ENTRY(parse_poll_minimal, 36),
    TC_ENTRY(parse_poll_session_id, 68),
    TC_ENTRY(parse_reboot, 281),
    TC_ENTRY(parse_reboot_without_id, 292),
    TC_ENTRY(parse_reply_deprecated, 210),
    TC_ENTRY(parse_ring, 173),
    TC_ENTRY(parse_ring_without_from, 185),
    TC_ENTRY(parse_send, 102),
    TC_ENTRY(parse_send_deferred, 144),
    TC_ENTRY(parse_send_with_reply_to, 130),
    TC_ENTRY(parse_send_without_from, 116),
    TC_ENTRY(parse_session_resume, 327),
    TC_ENTRY(parse_setup, 12),
    TC_ENTRY(parse_setup_with_mode, 24),
    TC_ENTRY(parse_stash, 303),
    TC_ENTRY(parse_stash_with_psyche, 315),
    TC_ENTRY(parse_stop_all, 241),
    TC_ENTRY(parse_stop_id, 229),
    TC_ENTRY(reject_unknown_subcommand, 506),
});
constexpr auto case_registry = cases::registry<case_entries>();

// The comparison is strict, so a duplicate name fails the build too. An underscore sorts before
// lowercase letters, which puts parse_send_with_reply_to ahead of parse_send_without_from.
static_assert(cases::sorted_by_name(case_registry),
              "the registry must stay in byte order of names");

// The runner receives the cases in name order, not in the order they are declared.
int main(int argc, char** argv) {
  runner::runner_main(argc, argv, case_registry);
}
