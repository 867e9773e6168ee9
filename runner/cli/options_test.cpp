/*
 * Pins down what a command line together with a set of variables resolves to, mostly through
 * tables of cases. There is one table per kind of answer, and the loop over it requires that
 * alternative of `ParseOutcome` before it compares the contents; when another alternative came
 * back, `describe` names it in the failure. Most cases go through `parse`, which puts the program
 * name in front, and they carry their own variables, so a case does not depend on the environment
 * of the test process. The last tests walk the option and format tables themselves, so a row added
 * there is checked without a new case here.
 */
#include "runner/cli/options.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "runner/cli/help.h"
#include "runner/cli/option_table.h"
#include "runner/concat.h"
#include "runner/report/formats.h"
#include "runner/run/worker.h"
#include "runner/test_support.h"

namespace runner {
namespace {

using namespace std::chrono_literals;
using Env = test_support::Variables;
using test_support::env_of;
using Args = std::vector<std::string>;

// Takes the arguments without the program name and by value, so the insertion works on a copy and
// the caller's vector can still be traced or extended afterwards.
ParseOutcome parse(Args args, const Env& env = {}) {
  // `parse_runner_args` takes `args[0]` as the program name; without this element the first real
  // argument of a case would be taken for it. The help cases rely on this exact name.
  args.insert(args.begin(), "prog");
  return parse_runner_args(args, env_of(env));
}

// Used as the message of the assertions on the alternative, where the refusal's own text tells
// more than a null pointer would.
std::string describe(const ParseOutcome& outcome) {
  if (const auto* error = std::get_if<UsageError>(&outcome))
    return "UsageError: " + error->message;
  if (const auto* failure = std::get_if<MainThreadFailure>(&outcome)) {
    return "MainThreadFailure: " + failure->message;
  }
  if (std::holds_alternative<HelpRequested>(outcome))
    return "HelpRequested";
  // Reached by elimination, as the last of the four alternatives; a fifth one added to
  // `ParseOutcome` would be reported as "Accepted" until it gets a branch above.
  return "Accepted";
}

// Brackets keep the borders of the arguments visible, empty ones included: `{"--test-threads",
// ""}` prints as `[--test-threads][]`, whereas `{"--test-threads="}` prints as
// `[--test-threads=]`.
std::string join(const Args& args) {
  std::string out;
  for (const auto& arg : args)
    out += "[" + arg + "]";
  return out;
}

// Looks the format up in the table by name, so the cases below need no enumerators. The name has
// to be one that the lookup finds, since the result is unwrapped without a check.
OutputFormat format_named(std::string_view name) {
  return find_report_format(name).value();
}

// The --format refusal of `value`: the format names joined by ", " but the
// last two, joined by " or ".
std::string format_refusal(std::string_view value) {
  // Built from the format table, not written out, so a new format changes the expected text along
  // with the table.
  std::string names;
  for (std::size_t row = 0; row < kReportFormats.size(); ++row) {
    // The separator goes before a name, so the first row has none. With four rows a, b, c, d: rows
    // 1 and 2 get ", " because 2 and 3 are below 4, row 3 gets " or " because 4 is not, which
    // gives "a, b, c or d".
    if (row > 0)
      names += row + 1 < kReportFormats.size() ? ", " : " or ";
    names += kReportFormats[row].name;
  }
  return "argument for --format must be " + names + " (was " + std::string(value) + ")";
}

// ---------------------------------------------------------------------------
// Argument vector + environment -> options record

struct OptionsCase {
  // Without the program name, which `parse` adds.
  Args args;
  // The only variables the case sees; one that is not listed here counts as unset.
  Env env;
  std::function<void(RunnerOptions&)> expect;  // applied to the defaults
  // A case that leaves this out still makes a claim: that no warning is produced. A lone string in
  // braces sets the text and leaves the stream at its default, not standard error.
  Notice notice = {};
};

// The thresholds expected when a timing flag is given and no time variable is set: default limits,
// and only the reaction to an excess differs between `--report-time` (false) and `--ensure-time`
// (true).
TimeThresholds thresholds(bool excess) {
  TimeThresholds t;
  t.error_on_excess = excess;
  return t;
}

// Half of what opens the gate. The command line must also carry `-Z unstable-options`; the error
// cases show `--ensure-time` refused with this variable alone, and `-Z` refused without it.
const Env kGate = {{"QUORL_TEST_UNSTABLE", "1"}};

// Takes the other variables by value and adds the gate's to that copy, so a case can list only the
// variables it is about.
Env gate_with(Env extra) {
  extra.emplace("QUORL_TEST_UNSTABLE", "1");
  return extra;
}

// The accepted command lines. Each `expect` edits only the fields that should differ from the
// defaults, so an empty lambda claims that the arguments and variables change nothing. This is how
// the "not read" cases work: a malformed value such as a seed of "abc" is present, and the line is
// still accepted with default options.
const std::vector<OptionsCase>& options_cases() {
  // Built on the first call, which comes from a running test, so `kGate` is already initialised
  // when the cases copy it.
  static const std::vector<OptionsCase> cases = {
      {{}, {}, [](RunnerOptions&) {}},
      {{}, {{"QUORL_TEST_NOCAPTURE", "1"}}, [](RunnerOptions& o) { o.no_capture = true; }},
      {{}, {{"QUORL_TEST_NOCAPTURE", "0"}}, [](RunnerOptions&) {}},
      {{}, {{"QUORL_TEST_NOCAPTURE", ""}}, [](RunnerOptions& o) { o.no_capture = true; }},
      {{"--no-capture"}, {}, [](RunnerOptions& o) { o.no_capture = true; }},
      {{"--nocapture"}, {}, [](RunnerOptions& o) { o.no_capture = true; }},
      {{"--no-capture", "--nocapture"}, {}, [](RunnerOptions& o) { o.no_capture = true; }},
      {{"--no-capture"},
       {{"QUORL_TEST_NOCAPTURE", "0"}},
       [](RunnerOptions& o) { o.no_capture = true; }},
      // Bazel's fail-fast: no gate; an empty value is unset; the option wins.
      {{},
       {{"TESTBRIDGE_TEST_RUNNER_FAIL_FAST", "1"}},
       [](RunnerOptions& o) { o.fail_fast = true; }},
      {{},
       {{"TESTBRIDGE_TEST_RUNNER_FAIL_FAST", "yes"}},
       [](RunnerOptions& o) { o.fail_fast = true; }},
      {{}, {{"TESTBRIDGE_TEST_RUNNER_FAIL_FAST", "0"}}, [](RunnerOptions&) {}},
      {{}, {{"TESTBRIDGE_TEST_RUNNER_FAIL_FAST", ""}}, [](RunnerOptions&) {}},
      {{"-Zunstable-options", "--fail-fast"},
       gate_with({{"TESTBRIDGE_TEST_RUNNER_FAIL_FAST", "0"}}),
       [](RunnerOptions& o) { o.fail_fast = true; }},
      // Free arguments anywhere, and after "--".
      {{"parse_live", "--", "--list"},
       {},
       [](RunnerOptions& o) {
         // The `--` itself is dropped and ends the options: `--list` behind it becomes a filter,
         // and `o.list` stays false.
         o.filters = {"parse_live", "--list"};
       }},
      {{"a", "--exact", "b", "-", "--", "-q", "--"},
       {},
       [](RunnerOptions& o) {
         // A lone `-` is a free argument, not an option. Only the first `--` is a separator; the
         // second comes after the end of the options and is kept as a filter, like `-q`, which
         // therefore does not change the format.
         o.filters = {"a", "b", "-", "-q", "--"};
         // `--exact` stands between two filters and still applies, without ending up in the list
         // of filters.
         o.filter_exact = true;
       }},
      {{"--skip", "live", "--skip", "stash"},
       {},
       [](RunnerOptions& o) {
         // `--skip` may be repeated, unlike the options of the "given more than once" cases, and
         // its values keep the order of the command line.
         o.skip = {"live", "stash"};
       }},
      {{"--skip=live", "--skip", "--list"},
       {},
       [](RunnerOptions& o) {
         // An option that takes a value consumes the next argument whatever it looks like, so
         // `--list` is a skip pattern here and no listing is requested.
         o.skip = {"live", "--list"};
       }},
      {{"--list"}, {}, [](RunnerOptions& o) { o.list = true; }},
      {{"--include-ignored"}, {}, [](RunnerOptions& o) { o.ignored_mode = IgnoredMode::Include; }},
      {{"--ignored"}, {}, [](RunnerOptions& o) { o.ignored_mode = IgnoredMode::Only; }},
      {{"--bench"},
       {},
       [](RunnerOptions& o) {
         o.run_benchmarks = true;
         // `--bench` alone turns the tests off. Given together with `--test`, as in the next case,
         // it leaves them on, so the two flags add up instead of the later one winning.
         o.run_tests = false;
       }},
      {{"--bench", "--test"}, {}, [](RunnerOptions& o) { o.run_benchmarks = true; }},
      {{"--test"}, {}, [](RunnerOptions&) {}},
      {{"--show-output"}, {}, [](RunnerOptions& o) { o.show_output = true; }},
      {{"-q"}, {}, [](RunnerOptions& o) { o.format = format_named("terse"); }},
      {{"--quiet"}, {}, [](RunnerOptions& o) { o.format = format_named("terse"); }},
      {{"-q", "--format", "pretty"}, {}, [](RunnerOptions&) {}},
      {{"--format=terse"}, {}, [](RunnerOptions& o) { o.format = format_named("terse"); }},
      {{"--format", "json", "-Z", "unstable-options"},
       kGate,
       [](RunnerOptions& o) { o.format = format_named("json"); }},
      {{"-Zunstable-options", "--format=junit", "-q"},
       kGate,
       [](RunnerOptions& o) { o.format = format_named("junit"); }},
      // The gate needs only a set variable, whatever its value.
      {{"-Zunstable-options"}, {{"QUORL_TEST_UNSTABLE", ""}}, [](RunnerOptions&) {}},
      {{"--color", "always"}, {}, [](RunnerOptions& o) { o.color = ColorChoice::Always; }},
      {{"--color=never"}, {}, [](RunnerOptions& o) { o.color = ColorChoice::Never; }},
      {{"--color", "auto"}, {}, [](RunnerOptions&) {}},
      {{"--test-threads", "4"}, {}, [](RunnerOptions& o) { o.test_threads = 4; }},
      {{"--test-threads", "+4"}, {}, [](RunnerOptions& o) { o.test_threads = 4; }},
      {{"--test-threads=1"}, {}, [](RunnerOptions& o) { o.test_threads = 1; }},
      {{"--test-threads", "18446744073709551615"},
       {},
       [](RunnerOptions& o) { o.test_threads = 18446744073709551615ULL; }},
      // The --logfile warning: a console run's report ends its line; a
      // listing's line feed is its own; beside a machine-readable report it
      // goes to standard error.
      {{"--logfile", "out.txt"},
       {},
       [](RunnerOptions& o) { o.logfile = "out.txt"; },
       {"warning: `--logfile` is deprecated"}},
      {{"--logfile=", "-q"},
       {},
       [](RunnerOptions& o) {
         // An empty name still counts as giving the option: the warning is the same as with a real
         // name.
         o.logfile = "";
         o.format = format_named("terse");
       },
       {"warning: `--logfile` is deprecated"}},
      {{"--list", "--logfile", "log", "-q"},
       {},
       [](RunnerOptions& o) {
         o.list = true;
         o.logfile = "log";
         // The terse format alone does not add the line feed to the warning, as the case before
         // this one shows; the listing does.
         o.format = format_named("terse");
       },
       {"warning: `--logfile` is deprecated\n"}},
      {{"-Zunstable-options", "--format", "json", "--logfile", "log"},
       kGate,
       [](RunnerOptions& o) {
         o.format = format_named("json");
         o.logfile = "log";
       },
       {"warning: `--logfile` is deprecated\n", true}},
      {{"-Zunstable-options", "--format", "junit", "--logfile", "log", "--list"},
       kGate,
       [](RunnerOptions& o) {
         o.format = format_named("junit");
         o.logfile = "log";
         // Listing does not move the warning back to standard output: the format decides the
         // stream, and the expected notice is the same as for the json run without `--list`.
         o.list = true;
       },
       {"warning: `--logfile` is deprecated\n", true}},
      // Gated flags with the gate open.
      {{"-Zunstable-options", "--fail-fast", "--force-run-in-process", "--exclude-should-panic"},
       kGate,
       [](RunnerOptions& o) {
         // One `-Zunstable-options` opens the gate for the three flags together.
         o.fail_fast = true;
         o.force_run_in_process = true;
         o.exclude_should_panic = true;
       }},
      {{"-Zunstable-options", "--shuffle"}, kGate, [](RunnerOptions& o) { o.shuffle = true; }},
      {{"-Zunstable-options"},
       gate_with({{"QUORL_TEST_SHUFFLE", "1"}}),
       [](RunnerOptions& o) { o.shuffle = true; }},
      {{"-Zunstable-options"},
       gate_with({{"QUORL_TEST_SHUFFLE", "yes"}}),
       [](RunnerOptions& o) { o.shuffle = true; }},
      {{"-Zunstable-options"}, gate_with({{"QUORL_TEST_SHUFFLE", "0"}}), [](RunnerOptions&) {}},
      // Shuffle and seed variables are read only with the gate open.
      {{},
       gate_with({{"QUORL_TEST_SHUFFLE", "1"}, {"QUORL_TEST_SHUFFLE_SEED", "abc"}}),
       [](RunnerOptions&) {}},
      {{"-Zunstable-options", "--shuffle-seed", "42"},
       kGate,
       [](RunnerOptions& o) { o.shuffle_seed = 42; }},
      {{"-Zunstable-options", "--shuffle-seed=18446744073709551615"},
       kGate,
       [](RunnerOptions& o) { o.shuffle_seed = 18446744073709551615ULL; }},
      {{"-Zunstable-options"},
       gate_with({{"QUORL_TEST_SHUFFLE_SEED", "7"}}),
       [](RunnerOptions& o) { o.shuffle_seed = 7; }},
      // The option wins over the variable, which is then not read.
      {{"-Zunstable-options", "--shuffle-seed", "9"},
       gate_with({{"QUORL_TEST_SHUFFLE_SEED", "abc"}}),
       [](RunnerOptions& o) { o.shuffle_seed = 9; }},
      // Timing.
      {{"-Zunstable-options", "--report-time"},
       kGate,
       [](RunnerOptions& o) { o.time_options = thresholds(false); }},
      {{"-Zunstable-options", "--ensure-time"},
       kGate,
       [](RunnerOptions& o) { o.time_options = thresholds(true); }},
      {{"-Zunstable-options", "--report-time", "--ensure-time"},
       kGate,
       [](RunnerOptions& o) { o.time_options = thresholds(true); }},
      {{"-Zunstable-options", "--report-time"},
       gate_with({{"QUORL_TEST_TIME_UNIT", "10,20"},
                  {"QUORL_TEST_TIME_INTEGRATION", "+100,+200"},
                  {"QUORL_TEST_TIME_DOCTEST", "7,7"}}),
       [](RunnerOptions& o) {
         // A variable holds the warn time, a comma and the critical time, in milliseconds: "10,20"
         // becomes 10ms and 20ms. A leading plus is accepted ("+100"), and equal times ("7,7") are
         // valid because the warn time only has to be no greater than the critical one.
         TimeThresholds t;
         t.unit = {10ms, 20ms};
         t.integration = {100ms, 200ms};
         t.doc_test = {7ms, 7ms};
         o.time_options = t;
       }},
      // Threshold variables are not read without the timing flags.
      {{"-Zunstable-options"}, gate_with({{"QUORL_TEST_TIME_UNIT", "bad"}}), [](RunnerOptions&) {}},
      // Help after "--" is a filter.
      {{"--", "-h"}, {}, [](RunnerOptions& o) { o.filters = {"-h"}; }},
  };
  return cases;
}

// Runs the accepted cases. A wrong alternative ends the test at that case, while a wrong field is
// recorded and the remaining cases still run.
TEST(ParseRunnerArgs, ArgumentsAndEnvironmentGiveOptions) {
  for (const OptionsCase& c : options_cases()) {
    // The trace shows the arguments but not the variables, so cases that differ only in their
    // environment print the same line; the several cases without arguments print an empty list.
    SCOPED_TRACE("args " + join(c.args));
    // Has to be a named object: `get_if` returns a pointer into it, which is used until the end of
    // the iteration.
    const ParseOutcome outcome = parse(c.args, c.env);
    const auto* accepted = std::get_if<Accepted>(&outcome);
    // Fatal on purpose, since the pointer is dereferenced below.
    ASSERT_NE(accepted, nullptr) << describe(outcome);
    RunnerOptions expected;
    // Starts from a fresh default record for each case, so an edit made by one case cannot leak
    // into the next.
    c.expect(expected);
    EXPECT_EQ(accepted->settings.options, expected);
    // The rest of the settings is the resolver's.
    RunSettings settings;
    // Compares the whole settings with defaults plus the expected options. This catches a parser
    // that fills in something `resolve_settings` is to decide later, such as the thread count.
    settings.options = expected;
    EXPECT_EQ(accepted->settings, settings);
    EXPECT_EQ(accepted->notice, c.notice);
  }
}

// ---------------------------------------------------------------------------
// Argument vector + environment -> usage error

struct ErrorCase {
  Args args;
  Env env;
  // The whole message, without the "error: " prefix. The table a case belongs to decides whether
  // it is expected in a `UsageError` or in a `MainThreadFailure`.
  std::string message;
};

// The refused command lines. Cases with two faults fix which one is reported: an unknown option
// beats a repeated one (`--list --list --bogus` names bogus) and also beats `--help`; a bad seed
// beats the two ignored modes given together, and those beat a bad `--test-threads`. Reordering
// checks in the parser therefore breaks cases here even when every single check still works.
const std::vector<ErrorCase>& error_cases() {
  // Numbers are unsigned 64-bit: 18446744073709551615 is accepted in the table above, and one more
  // is refused here as too large. One leading plus is allowed, so "+0" is read as zero and gets
  // the zero message, while "+", "++1", "-1" and " 1" fail as invalid digits. Some byte sequences
  // look like UTF-8 but are not valid: "\xED\xA0\x80" encodes a surrogate and "\xC0\xAF" is an
  // overlong form.
  static const std::vector<ErrorCase> cases = {
      // Scan.
      {{"-h", "-h"}, {}, "Option 'help' given more than once"},
      {{"-hh"}, {}, "Option 'help' given more than once"},
      {{"-q", "--quiet"}, {}, "Option 'quiet' given more than once"},
      {{"--help", "--bogus"}, {}, "Unrecognized option: 'bogus'"},
      {{"--bogus", "--help"}, {}, "Unrecognized option: 'bogus'"},
      {{"-x"}, {}, "Unrecognized option: 'x'"},
      {{"-qx"}, {}, "Unrecognized option: 'x'"},
      {{"-\xC3\xA9"}, {}, "Unrecognized option: '\xC3\xA9'"},
      {{"--h"}, {}, "Unrecognized option: 'h'"},
      {{"--Z"}, {}, "Unrecognized option: 'Z'"},
      {{"--lis"}, {}, "Unrecognized option: 'lis'"},
      {{"--=x"}, {}, "Unrecognized option: ''"},
      // What makes the runner a worker of another run is no command line of its own.
      {{std::string(worker::kWorkerArgument)},
       {},
       concat({"Unrecognized option: '", worker::kWorkerArgument.substr(2), "'"})},
      {{"--list=yes"}, {}, "Option 'list' does not take an argument"},
      {{"--list="}, {}, "Option 'list' does not take an argument"},
      {{"--help=1"}, {}, "Option 'help' does not take an argument"},
      {{"--format"}, {}, "Argument to option 'format' missing"},
      {{"-Z"}, {}, "Argument to option 'Z' missing"},
      {{"-qZ"}, {}, "Argument to option 'Z' missing"},
      {{"--list", "--list"}, {}, "Option 'list' given more than once"},
      {{"--nocapture", "--nocapture"}, {}, "Option 'nocapture' given more than once"},
      {{"-Zunstable-options", "-Z", "unstable-options"}, kGate, "Option 'Z' given more than once"},
      // Repeats are checked in table order, after the whole scan.
      {{"--quiet", "--quiet", "--list", "--list"}, {}, "Option 'list' given more than once"},
      {{"--color", "a", "--color", "b", "--logfile", "x", "--logfile", "y"},
       {},
       "Option 'logfile' given more than once"},
      {{"--list", "--list", "--bogus"}, {}, "Unrecognized option: 'bogus'"},
      // Arguments that are not UTF-8, reported where the scan reaches them.
      {{"\xFF"}, {}, "argument is not valid Unicode text: \"\\xff\""},
      {{"parse", "--", "a\xC3"}, {}, "argument is not valid Unicode text: \"a\\xc3\""},
      {{"--logfile", "/tmp/\xFE"}, {}, "argument is not valid Unicode text: \"/tmp/\\xfe\""},
      {{"-Z\xED\xA0\x80"}, kGate, "argument is not valid Unicode text: \"-Z\\xed\\xa0\\x80\""},
      {{"-h", "\xC0\xAF"}, {}, "argument is not valid Unicode text: \"\\xc0\\xaf\""},
      {{"--bogus", "\xFF"}, {}, "Unrecognized option: 'bogus'"},
      // The gate.
      {{"-Z", "unstable-options"}, {}, "the option `Z` is only accepted on the nightly compiler"},
      {{"-Z", "foo"}, kGate, "Unrecognized option to `Z`"},
      {{"-Zfoo"}, {}, "the option `Z` is only accepted on the nightly compiler"},
      // Gated flags, in their order.
      {{"--force-run-in-process"},
       {},
       "The \"force-run-in-process\" flag is only accepted on the nightly compiler with -Z "
       "unstable-options"},
      {{"--exclude-should-panic"},
       {},
       "The \"exclude-should-panic\" flag is only accepted on the nightly compiler with -Z "
       "unstable-options"},
      {{"--fail-fast"},
       {},
       "The \"fail-fast\" flag is only accepted on the nightly compiler with -Z unstable-options"},
      {{"--fail-fast", "--shuffle"},
       {},
       "The \"fail-fast\" flag is only accepted on the nightly compiler with -Z unstable-options"},
      {{"--ensure-time", "--report-time"},
       {},
       "The \"report-time\" flag is only accepted on the nightly compiler with -Z "
       "unstable-options"},
      {{"--ensure-time"},
       {},
       "The \"ensure-time\" flag is only accepted on the nightly compiler with -Z "
       "unstable-options"},
      {{"--ensure-time"},
       kGate,
       "The \"ensure-time\" flag is only accepted on the nightly compiler with -Z "
       "unstable-options"},
      {{"--shuffle"},
       {},
       "The \"shuffle\" flag is only accepted on the nightly compiler with -Z unstable-options"},
      {{"--shuffle-seed", "1"},
       {},
       "The \"shuffle-seed\" option is only accepted on the nightly compiler with -Z "
       "unstable-options"},
      {{"--shuffle-seed", "x", "--shuffle"},
       {},
       "The \"shuffle\" flag is only accepted on the nightly compiler with -Z unstable-options"},
      // Seed values.
      {{"-Zunstable-options", "--shuffle-seed", "abc"},
       kGate,
       "argument for --shuffle-seed must be a number (error: invalid digit found in string)"},
      {{"-Zunstable-options", "--shuffle-seed="},
       kGate,
       "argument for --shuffle-seed must be a number (error: cannot parse integer from empty "
       "string)"},
      {{"-Zunstable-options", "--shuffle-seed", "18446744073709551616"},
       kGate,
       "argument for --shuffle-seed must be a number (error: number too large to fit in target "
       "type)"},
      {{"-Zunstable-options", "--shuffle-seed", "-1"},
       kGate,
       "argument for --shuffle-seed must be a number (error: invalid digit found in string)"},
      // The seed is read before the ignored modes and the other options' rows.
      {{"-Zunstable-options", "--include-ignored", "--ignored", "--shuffle-seed", "x"},
       kGate,
       "argument for --shuffle-seed must be a number (error: invalid digit found in string)"},
      {{"-Zunstable-options", "--test-threads", "0", "--color", "x", "--shuffle-seed", "x"},
       kGate,
       "argument for --shuffle-seed must be a number (error: invalid digit found in string)"},
      // Ignored modes.
      {{"--include-ignored", "--ignored"},
       {},
       "the options --include-ignored and --ignored are mutually exclusive"},
      {{"--ignored", "--include-ignored", "--test-threads", "0"},
       {},
       "the options --include-ignored and --ignored are mutually exclusive"},
      // Test threads.
      {{"--test-threads", "0"}, {}, "argument for --test-threads must not be 0"},
      {{"--test-threads", "+0"}, {}, "argument for --test-threads must not be 0"},
      {{"--test-threads", "x"},
       {},
       "argument for --test-threads must be a number > 0 (error: invalid digit found in string)"},
      {{"--test-threads", ""},
       {},
       "argument for --test-threads must be a number > 0 (error: cannot parse integer from empty "
       "string)"},
      {{"--test-threads="},
       {},
       "argument for --test-threads must be a number > 0 (error: cannot parse integer from empty "
       "string)"},
      {{"--test-threads", "+"},
       {},
       "argument for --test-threads must be a number > 0 (error: invalid digit found in string)"},
      {{"--test-threads", "-1"},
       {},
       "argument for --test-threads must be a number > 0 (error: invalid digit found in string)"},
      {{"--test-threads", "++1"},
       {},
       "argument for --test-threads must be a number > 0 (error: invalid digit found in string)"},
      {{"--test-threads", " 1"},
       {},
       "argument for --test-threads must be a number > 0 (error: invalid digit found in string)"},
      {{"--test-threads", "18446744073709551616"},
       {},
       "argument for --test-threads must be a number > 0 (error: number too large to fit in "
       "target type)"},
      // Colour.
      {{"--color", "ALWAYS"},
       {},
       "argument for --color must be auto, always, or never (was ALWAYS)"},
      {{"--color="}, {}, "argument for --color must be auto, always, or never (was )"},
      {{"--color", "never", "--format", "x"}, {}, format_refusal("x")},
      // Format.
      {{"--format", "--list"}, {}, format_refusal("--list")},
      {{"--format", "JSON"}, kGate, format_refusal("JSON")},
      {{"--format", "json"},
       {},
       "The \"json\" format is only accepted on the nightly compiler with -Z unstable-options"},
      {{"--format", "junit", "-q"},
       kGate,
       "The \"junit\" format is only accepted on the nightly compiler with -Z unstable-options"},
  };
  return cases;
}

// Runs the refusals. The text is compared in full, so a change of wording in the parser needs the
// same change in the table.
TEST(ParseRunnerArgs, ArgumentsAndEnvironmentGiveUsageErrors) {
  for (const ErrorCase& c : error_cases()) {
    SCOPED_TRACE("args " + join(c.args));
    const ParseOutcome outcome = parse(c.args, c.env);
    // Asks for a `UsageError` in particular: a `MainThreadFailure` with the same text would fail
    // here, because the two are reported differently.
    const auto* error = std::get_if<UsageError>(&outcome);
    ASSERT_NE(error, nullptr) << describe(outcome);
    EXPECT_EQ(error->message, c.message);
  }
}

// ---------------------------------------------------------------------------
// Environment values that stop the process on the main thread

const std::vector<ErrorCase>& failure_cases() {
  // Time variables are split at the first comma. "100" has none and gets the "2 numbers" message;
  // "100,2,3" gives "100" and "2,3", and the second part is refused as a number; "100," leaves an
  // empty second part, so the message ends right after "got ". For "200,100" both parts are
  // numbers, but the warn time exceeds the critical time. An empty seed variable counts as set and
  // is refused, unlike the empty fail-fast variable, which is ignored.
  static const std::vector<ErrorCase> cases = {
      {{"-Zunstable-options"},
       gate_with({{"QUORL_TEST_SHUFFLE_SEED", "abc"}}),
       "QUORL_TEST_SHUFFLE_SEED is `abc`, should be a number."},
      {{"-Zunstable-options", "--shuffle"},
       gate_with({{"QUORL_TEST_SHUFFLE_SEED", ""}}),
       "QUORL_TEST_SHUFFLE_SEED is ``, should be a number."},
      {{"-Zunstable-options", "--report-time"},
       gate_with({{"QUORL_TEST_TIME_UNIT", "100"}}),
       "Duration variable QUORL_TEST_TIME_UNIT expected to have 2 numbers separated by comma, "
       "but got 100"},
      {{"-Zunstable-options", "--ensure-time"},
       gate_with({{"QUORL_TEST_TIME_INTEGRATION", "a,200"}}),
       "Duration value in variable QUORL_TEST_TIME_INTEGRATION is expected to be a number, but "
       "got a"},
      {{"-Zunstable-options", "--ensure-time"},
       gate_with({{"QUORL_TEST_TIME_DOCTEST", "100,2,3"}}),
       "Duration value in variable QUORL_TEST_TIME_DOCTEST is expected to be a number, but got "
       "2,3"},
      {{"-Zunstable-options", "--ensure-time"},
       gate_with({{"QUORL_TEST_TIME_DOCTEST", "100,"}}),
       "Duration value in variable QUORL_TEST_TIME_DOCTEST is expected to be a number, but got "},
      {{"-Zunstable-options", "--report-time"},
       gate_with({{"QUORL_TEST_TIME_UNIT", "200,100"}}),
       "Test execution warn time should be less or equal to the critical time"},
      // Variables are read unit, integration, doc test.
      {{"-Zunstable-options", "--report-time"},
       gate_with({{"QUORL_TEST_TIME_UNIT", "x"}, {"QUORL_TEST_TIME_DOCTEST", "y"}}),
       "Duration variable QUORL_TEST_TIME_UNIT expected to have 2 numbers separated by comma, "
       "but got x"},
      // The seed's variable comes before the ignored modes and the options' rows.
      {{"-Zunstable-options", "--include-ignored", "--ignored", "--test-threads", "0"},
       gate_with({{"QUORL_TEST_SHUFFLE_SEED", "abc"}}),
       "QUORL_TEST_SHUFFLE_SEED is `abc`, should be a number."},
      // Timing comes before the shuffle checks.
      {{"-Zunstable-options", "--report-time", "--shuffle-seed", "x"},
       gate_with({{"QUORL_TEST_TIME_UNIT", "x"}}),
       "Duration variable QUORL_TEST_TIME_UNIT expected to have 2 numbers separated by comma, "
       "but got x"},
  };
  return cases;
}

// Runs the bad variables. The source of a value decides the answer: a seed of "abc" is a
// `UsageError` when it comes from `--shuffle-seed` and a `MainThreadFailure` when it comes from
// the variable.
TEST(ParseRunnerArgs, InvalidVariablesStopOnTheMainThread) {
  for (const ErrorCase& c : failure_cases()) {
    SCOPED_TRACE("args " + join(c.args));
    const ParseOutcome outcome = parse(c.args, c.env);
    const auto* failure = std::get_if<MainThreadFailure>(&outcome);
    ASSERT_NE(failure, nullptr) << describe(outcome);
    EXPECT_EQ(failure->message, c.message);
  }
}

// ---------------------------------------------------------------------------
// Help

// The committed help text, shared with the end-to-end test of the binary.
std::string expected_help(std::string_view program) {
  // `QUORL_GOLDEN_DIR` must be a string literal supplied by the build, as it is joined to the file
  // name at compile time. Binary mode keeps line ends as they are stored. If the file cannot be
  // opened the text is empty, and the comparison with the help text fails.
  std::ifstream file(QUORL_GOLDEN_DIR "/runner_help.txt", std::ios::binary);
  // The parentheses around the first argument are needed: without them the line would declare a
  // function instead of a string.
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::string placeholder = "PROGRAM";
  // Replaces only the first occurrence, so the stored text may name the program through the
  // placeholder once; a text without it is returned unchanged.
  if (const auto at = text.find(placeholder); at != std::string::npos) {
    text.replace(at, placeholder.size(), program);
  }
  return text;
}

// Has no expected text, since the cases share one answer.
struct HelpCase {
  Args args;
  Env env;
};

// Help wins over whatever is checked after the scan: values, gate, exclusive modes and invalid
// variables. It does not win over errors of the scan itself; `--help --bogus` and `-h -h` stand
// among the error cases.
TEST(ParseRunnerArgs, HelpIsShownWhateverElseIsWrong) {
  const std::vector<HelpCase> cases = {
      {{"-h"}, {}},
      {{"--help"}, {}},
      {{"-qh"}, {}},
      {{"-hq"}, {}},
      {{"filter", "--help", "more"}, {}},
      {{"--help", "--test-threads", "0"}, {}},
      {{"--help", "--format", "json", "--color", "x"}, {}},
      {{"--help", "-Z", "unstable-options"}, {}},
      {{"--help", "--include-ignored", "--ignored"}, {}},
      {{"--help", "-Zunstable-options", "--report-time"},
       gate_with({{"QUORL_TEST_TIME_UNIT", "bad"}, {"QUORL_TEST_SHUFFLE_SEED", "bad"}})},
  };
  for (const HelpCase& c : cases) {
    SCOPED_TRACE("args " + join(c.args));
    const ParseOutcome outcome = parse(c.args, c.env);
    const auto* help = std::get_if<HelpRequested>(&outcome);
    ASSERT_NE(help, nullptr) << describe(outcome);
    // "prog" is the name that `parse` puts in front of the arguments.
    EXPECT_EQ(help->text, expected_help("prog"));
  }
}

TEST(ParseRunnerArgs, HelpNamesTheProgram) {
  // Calls the parser directly, because `parse` would fix the program name.
  const Args args = {"build/cli_parse", "-h"};
  const ParseOutcome outcome = parse_runner_args(args, env_of({}));
  ASSERT_TRUE(std::holds_alternative<HelpRequested>(outcome));
  // 47 is the length of the expected text: 7 for "Usage: ", 15 for the program, 23 for the rest of
  // the line with its two spaces, and 2 line feeds. The program name is shown as given, directory
  // included.
  EXPECT_EQ(std::get<HelpRequested>(outcome).text.substr(0, 47),
            "Usage: build/cli_parse [OPTIONS] [FILTERS...]\n\n");
}

TEST(ParseRunnerArgs, EmptyArgumentListGivesDefaults) {
  // Not even a program name is passed, so the parser must not read `args[0]` without looking at
  // the size first.
  const ParseOutcome outcome = parse_runner_args({}, env_of({}));
  const auto* accepted = std::get_if<Accepted>(&outcome);
  ASSERT_NE(accepted, nullptr) << describe(outcome);
  EXPECT_EQ(accepted->settings, RunSettings{});
  EXPECT_TRUE(cli::help_text("...").starts_with("Usage: ... [OPTIONS]"));
}

// The last check below packs two characters, a space and one more into a width of 4. They take 7
// bytes, so counting bytes would break the line there.
TEST(RefillDescription, PacksWordsIntoTheWidth) {
  // "a b" is exactly 3 wide and fits; adding " c" would make 5, so c starts a new line. The prefix
  // goes before continuation lines only, and runs of spaces collapse.
  EXPECT_EQ(cli::refill_description("  a b  c  ", 3, ">"), "a b\n>c");
  // Both words would fit into 54 together, so the break comes from the source: its line feeds are
  // kept, while empty and blank lines disappear.
  EXPECT_EQ(cli::refill_description("one\n\n   \ntwo", 54, "."), "one\n.two");
  // A word longer than the width is not cut; it takes a line of its own.
  EXPECT_EQ(cli::refill_description("abcdef gh", 4, ""), "abcdef\ngh");
  EXPECT_EQ(cli::refill_description("", 4, ""), "");
  // Width counts characters, not bytes.
  EXPECT_EQ(cli::refill_description("\xC3\xA9\xC3\xA9 \xC3\xA9", 4, ""),
            "\xC3\xA9\xC3\xA9 \xC3\xA9");
}

// Each gated row of the table is refused while the gate is closed, named as a
// flag or an option by its kind, and accepted once the gate is open.
TEST(OptionTable, GatedOptionsWaitForTheGate) {
  // Counts the rows checked, so that the test cannot pass by skipping the whole table.
  std::size_t gated = 0;
  for (const cli::OptionRow& option : cli::kOptionTable) {
    if (!option.unstable)
      continue;
    ++gated;
    // Relies on gated rows having a long name; one with only a short name would be passed here as
    // a bare `--`.
    Args args = {"--" + std::string(option.long_name)};
    // "1" must be a valid value for a gated option that takes one, because the second half of the
    // test expects the line to be accepted.
    if (option.kind != cli::OptionKind::Flag)
      args.push_back("1");
    SCOPED_TRACE("args " + join(args));
    // Neither the variable nor `-Z` is given, so both halves of the gate are missing.
    const ParseOutcome closed = parse(args);
    const auto* refusal = std::get_if<UsageError>(&closed);
    ASSERT_NE(refusal, nullptr) << describe(closed);
    EXPECT_EQ(refusal->message,
              "The \"" + std::string(option.long_name) + "\" " +
                  (option.kind == cli::OptionKind::Flag ? "flag" : "option") +
                  " is only accepted on the nightly compiler with -Z unstable-options");
    // Appended after the gated option: the gate applies to the whole command line, whatever the
    // order of the arguments.
    args.push_back("-Zunstable-options");
    const ParseOutcome open = parse(args, kGate);
    EXPECT_TRUE(std::holds_alternative<Accepted>(open)) << describe(open);
  }
  EXPECT_GT(gated, 0u);
}

// Goes through the `operator<<` that failure messages use, so the test below examines the same
// output a maintainer would read.
std::string printed(const RunnerOptions& options) {
  std::ostringstream out;
  out << options;
  return out.str();
}

// A row that applies sets a field the printer shows, or refuses the value
// (here "1" for an option that takes one), so a row that sets nothing, or a
// field the printer leaves out, is found.
TEST(OptionTable, EachRowThatAppliesChangesAPrintedField) {
  std::size_t applied = 0;
  for (const cli::OptionRow& option : cli::kOptionTable) {
    // Rows without an `apply` have no field of their own to check in this way.
    if (option.apply == nullptr)
      continue;
    // Uses the long name where there is one. The braces build a string of the two characters; with
    // parentheses the first would be taken as a repeat count.
    Args args = {option.long_name.empty() ? std::string{'-', option.short_name}
                                          : "--" + std::string(option.long_name)};
    if (option.kind != cli::OptionKind::Flag)
      args.push_back("1");
    // Passed for gated and ungated rows alike, so one loop covers both.
    args.push_back("-Zunstable-options");
    SCOPED_TRACE("args " + join(args));
    const ParseOutcome outcome = parse(args, kGate);
    // Only an option with a value may be refused, since "1" need not suit it; `--color 1` is such
    // a case. A refused flag falls through to the assertion and fails.
    if (option.kind != cli::OptionKind::Flag && std::holds_alternative<UsageError>(outcome))
      continue;
    const auto* accepted = std::get_if<Accepted>(&outcome);
    ASSERT_NE(accepted, nullptr) << describe(outcome);
    ++applied;
    // The row has to move a field away from its default: a flag whose `apply` only restated the
    // default value would fail here.
    EXPECT_NE(accepted->settings.options, RunnerOptions{});
    EXPECT_NE(printed(accepted->settings.options), printed(RunnerOptions{}));
  }
  // The refused rows do not count, so at least one row must really have been applied.
  EXPECT_GT(applied, 0u);
}

// Every row of the format table is a value of --format, by its name; the
// unstable ones wait for the gate as gated options do.
TEST(FormatTable, EachFormatIsAValueOfFormat) {
  for (std::size_t row = 0; row < kReportFormats.size(); ++row) {
    const ReportFormat& format = kReportFormats[row];
    const Args args = {"--format", std::string(format.name)};
    SCOPED_TRACE("args " + join(args));
    RunnerOptions expected;
    // Ties the enumeration to the table: the position of a row is the value of its `OutputFormat`.
    // Inserting or moving a row without the same change in the enumeration makes this comparison
    // fail.
    expected.format = static_cast<OutputFormat>(row);
    const ParseOutcome closed = parse(args);
    if (format.unstable) {
      const auto* refusal = std::get_if<UsageError>(&closed);
      ASSERT_NE(refusal, nullptr) << describe(closed);
      EXPECT_EQ(refusal->message, "The \"" + std::string(format.name) +
                                      "\" format is only accepted on the nightly compiler with -Z "
                                      "unstable-options");
    } else {
      ASSERT_TRUE(std::holds_alternative<Accepted>(closed)) << describe(closed);
      EXPECT_EQ(std::get<Accepted>(closed).settings.options, expected);
    }
    // The gate is opened for stable formats too, which must give the same options with it as
    // without it.
    Args gated = args;
    gated.push_back("-Zunstable-options");
    const ParseOutcome open = parse(gated, kGate);
    ASSERT_TRUE(std::holds_alternative<Accepted>(open)) << describe(open);
    EXPECT_EQ(std::get<Accepted>(open).settings.options, expected);
  }
  // Compares whole outcomes, so the alternative and the message are checked in one step.
  EXPECT_EQ(parse({"--format", "no-such-format"}),
            ParseOutcome(UsageError{format_refusal("no-such-format")}));
}

}  // namespace
}  // namespace runner
