// The argument vectors of the 43 grammar cases, in registry order, with the
// name of the case that parses each: the inputs the product parses on every
// run. Also one vector the grammar rejects while matching.
#pragma once

#include <span>
#include <string_view>
#include <vector>

namespace bench_inputs {

// One command line with the name of its case. The struct owns only its array of views; the
// characters here are string literals, which last for the whole program. An entry made from
// temporary strings would be left with dangling views.
struct CaseVector {
  std::string_view name;  // the grammar case that parses `argv`
  // The program's own word comes first, as in main's argv, so the subcommand is at index 1. An
  // option and its value are separate words: --period 300 takes two elements.
  std::vector<std::string_view> argv;
};

// Built on the first call and then shared: a static local of an inline function is one object
// across all translation units, and its initialisation is thread-safe. It is const and lives until
// program exit, so references to an entry and spans over its argv stay valid between calls.
inline const std::vector<CaseVector>& case_vectors() {
  // Names ascend in byte order, so parse_send_with_reply_to precedes parse_send_without_from ('_'
  // sorts below 'o'). The indices run from 0, parse_ask_alias, to 42, reject_unknown_subcommand;
  // an insertion shifts each index after it.
  static const std::vector<CaseVector> vectors = {
      {"parse_ask_alias", {"quorl", "ask", "target", "from"}},
      {"parse_cleanup_session", {"quorl", "cleanup-session"}},
      {"parse_cleanup_session_with_id", {"quorl", "cleanup-session", "sess123"}},
      {"parse_deliver_alias", {"quorl", "deliver", "target", "from"}},
      {"parse_doctor", {"quorl", "doctor"}},
      {"parse_doctor_fix", {"quorl", "doctor", "--fix"}},
      {"parse_gsd_setup", {"quorl", "gsd-setup"}},
      {"parse_list", {"quorl", "list"}},
      {"parse_live_amend_signoff",
       {"quorl", "live", "amend-signoff", "doyle", "extra", "work", "done"}},
      {"parse_live_clear_psyche", {"quorl", "live", "clear-psyche", "selfid"}},
      {"parse_live_commune", {"quorl", "live", "commune", "selfid"}},
      {"parse_live_commune_no_id", {"quorl", "live", "commune"}},
      {"parse_live_context_save", {"quorl", "live", "context-save", "selfid", "summary", "text"}},
      {"parse_live_list", {"quorl", "live", "list"}},
      {"parse_live_list_psyches", {"quorl", "live", "list-psyches"}},
      {"parse_live_psyche_download", {"quorl", "live", "psyche-download", "selfid"}},
      {"parse_live_pulse_wait", {"quorl", "live", "pulse-wait", "120"}},
      {"parse_live_revive", {"quorl", "live", "revive", "myid"}},
      {"parse_live_revive_period", {"quorl", "live", "revive", "myid", "--period", "300"}},
      {"parse_live_start", {"quorl", "live", "start", "waffle"}},
      {"parse_live_start_period", {"quorl", "live", "start", "waffle", "--period", "600"}},
      {"parse_live_stop", {"quorl", "live", "stop", "myid"}},
      {"parse_live_stop_all", {"quorl", "live", "stop", "--all"}},
      {"parse_poll_all_flags",
       {"quorl", "poll", "myid", "listen", "--setup", "--live", "--psyche"}},
      {"parse_poll_minimal", {"quorl", "poll", "myid"}},
      {"parse_poll_session_id", {"quorl", "poll", "myid", "--session-id", "abc-123-uuid"}},
      {"parse_reboot", {"quorl", "reboot", "myid"}},
      {"parse_reboot_without_id", {"quorl", "reboot"}},
      {"parse_reply_deprecated", {"quorl", "reply", "sender", "myid"}},
      {"parse_ring", {"quorl", "ring", "target", "from"}},
      {"parse_ring_without_from", {"quorl", "ring", "target"}},
      {"parse_send", {"quorl", "send", "target", "from"}},
      {"parse_send_deferred", {"quorl", "send", "target", "from", "--deferred"}},
      {"parse_send_with_reply_to", {"quorl", "send", "target", "--reply-to", "myid"}},
      {"parse_send_without_from", {"quorl", "send", "target"}},
      {"parse_session_resume", {"quorl", "session-resume"}},
      {"parse_setup", {"quorl", "setup", "testid"}},
      {"parse_setup_with_mode", {"quorl", "setup", "testid", "wait"}},
      {"parse_stash", {"quorl", "stash", "myid"}},
      {"parse_stash_with_psyche", {"quorl", "stash", "myid", "has_psyche"}},
      {"parse_stop_all", {"quorl", "stop", "--all"}},
      {"parse_stop_id", {"quorl", "stop", "myid"}},
      {"reject_unknown_subcommand", {"quorl", "foobar"}},
  };
  return vectors;
}

// Rejected while matching: the value of an integer option is not a number,
// so the error is formatted with the subcommand's usage line.
inline std::span<const std::string_view> rejected_vector() {
  // Static because the returned span only points at the array: with automatic storage it would
  // dangle once the function returned.
  static constexpr std::string_view words[] = {"quorl", "poll", "myid", "--timeout", "abc"};
  // The span takes its length, 5, from the array type.
  return words;
}

}  // namespace bench_inputs
