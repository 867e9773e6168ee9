#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runner/cli/options.h"
#include "runner/test_support.h"

namespace runner {
namespace {

using test_support::env_of;
using Env = test_support::Variables;
using Args = std::vector<std::string>;

Resolution resolve(Args args, const Env& env = {}, unsigned processors = 8) {
  args.insert(args.begin(), "prog");
  return resolve_settings(args, env_of(env), processors);
}

// The settings of an accepted command line; fails the test otherwise.
RunSettings settings_of(const Resolution& resolution) {
  const auto* accepted = std::get_if<Accepted>(&resolution.answer);
  EXPECT_NE(accepted, nullptr) << "answer " << resolution.answer.index();
  return accepted != nullptr ? accepted->settings : RunSettings{};
}

TEST(ResolveSettings, BacktraceStyleFromTheVariable) {
  struct Row {
    std::optional<std::string> value;
    BacktraceStyle style;
  };
  const Row rows[] = {{std::nullopt, BacktraceStyle::Off},
                      {"0", BacktraceStyle::Off},
                      {"full", BacktraceStyle::Full},
                      {"1", BacktraceStyle::Short},
                      {"", BacktraceStyle::Short}};
  for (const Row& row : rows) {
    Env env;
    if (row.value)
      env.emplace("QUORL_TEST_BACKTRACE", *row.value);
    EXPECT_EQ(resolve({}, env).backtrace, row.style) << row.value.value_or("(unset)");
  }
  // Whatever the answer: a failure on the main thread is reported with it.
  const Resolution failure = resolve({"-Zunstable-options"}, {{"QUORL_TEST_UNSTABLE", "1"},
                                                              {"QUORL_TEST_SHUFFLE_SEED", "x"},
                                                              {"QUORL_TEST_BACKTRACE", "full"}});
  EXPECT_TRUE(std::holds_alternative<MainThreadFailure>(failure.answer));
  EXPECT_EQ(failure.backtrace, BacktraceStyle::Full);
}

TEST(ResolveSettings, ThreadCountFromTheOptionTheVariableOrTheProcessors) {
  EXPECT_EQ(settings_of(resolve({"--test-threads", "3"}, {{"QUORL_TEST_THREADS", "abc"}})).threads,
            (ThreadCount{3, std::nullopt}));
  EXPECT_EQ(settings_of(resolve({}, {{"QUORL_TEST_THREADS", "4"}})).threads.count, 4u);
  EXPECT_EQ(settings_of(resolve({}, {{"QUORL_TEST_THREADS", "+2"}})).threads.count, 2u);
  // Without the option and the variable, every processor the system
  // reports, and one thread when it reports none.
  struct Row {
    unsigned processors;
    std::size_t expected;
  };
  for (const Row row : {Row{0, 1}, Row{1, 1}, Row{2, 2}, Row{3, 3}, Row{64, 64}}) {
    EXPECT_EQ(settings_of(resolve({}, {}, row.processors)).threads,
              (ThreadCount{row.expected, std::nullopt}))
        << row.processors << " processors";
  }
}

// The shuffle seed and the thread count alike: the option, else the
// variable, else the default (no seed; every processor). A variable beside
// its option is not read, so an invalid one is no failure.
TEST(ResolveSettings, OptionElseVariableElseDefault) {
  const Args options = {"-Zunstable-options", "--shuffle-seed", "5", "--test-threads", "3"};
  const Args none = {"-Zunstable-options"};
  const Env unlock = {{"QUORL_TEST_UNSTABLE", "1"}};
  const Env variables = {
      {"QUORL_TEST_UNSTABLE", "1"}, {"QUORL_TEST_SHUFFLE_SEED", "6"}, {"QUORL_TEST_THREADS", "4"}};
  const Env invalid = {{"QUORL_TEST_UNSTABLE", "1"},
                       {"QUORL_TEST_SHUFFLE_SEED", "abc"},
                       {"QUORL_TEST_THREADS", "abc"}};
  struct Row {
    std::string_view given;
    Args args;
    Env env;
    std::optional<std::uint64_t> seed;
    std::size_t threads;
  };
  const Row rows[] = {
      {"neither", none, unlock, std::nullopt, 8},
      {"option only", options, unlock, 5, 3},
      {"variable only", none, variables, 6, 4},
      {"both", options, variables, 5, 3},
      {"option, invalid variable", options, invalid, 5, 3},
  };
  for (const Row& row : rows) {
    const RunSettings settings = settings_of(resolve(row.args, row.env));
    EXPECT_EQ(settings.options.shuffle_seed, row.seed) << row.given;
    EXPECT_EQ(settings.threads, (ThreadCount{row.threads, std::nullopt})) << row.given;
  }
}

// An invalid variable is not an answer of its own: the settings carry the
// failure that a run, not a listing, stops with.
TEST(ResolveSettings, InvalidThreadVariableIsAFailureForLater) {
  for (const char* bad : {"0", "abc", "", "-1", "1.5", " 2", "99999999999999999999999"}) {
    for (const Args& args : {Args{}, Args{"--list"}}) {
      const RunSettings settings = settings_of(resolve(args, {{"QUORL_TEST_THREADS", bad}}));
      ASSERT_TRUE(settings.threads.failure) << bad;
      EXPECT_EQ(*settings.threads.failure,
                "QUORL_TEST_THREADS is `" + std::string(bad) + "`, should be a positive integer.");
    }
  }
}

TEST(ResolveSettings, StackSizeOfCaseThreads) {
  struct Row {
    std::optional<std::string> value;
    std::size_t size;
  };
  const Row rows[] = {{std::nullopt, 2097152u}, {"", 2097152u},
                      {"abc", 2097152u},        {"-5", 2097152u},
                      {"+5", 2097152u},         {"99999999999999999999999", 2097152u},
                      {"8388608", 8388608u},    {"18446744073709551615", 18446744073709551615u}};
  for (const Row& row : rows) {
    Env env;
    if (row.value)
      env.emplace("QUORL_TEST_MIN_STACK", *row.value);
    EXPECT_EQ(settings_of(resolve({}, env)).stack_size, row.size) << row.value.value_or("(unset)");
  }
}

TEST(ResolveSettings, TerminalNamesForTheColours) {
  EXPECT_EQ(settings_of(resolve({}, {})).terminal, TerminalNames{});
  EXPECT_EQ(settings_of(resolve({}, {{"TERM", "xterm"}, {"MSYSCON", "mintty.exe"}})).terminal,
            (TerminalNames{"xterm", "mintty.exe"}));
}

// The options are the command line's: the resolver adds to them, never
// changes them.
TEST(ResolveSettings, OptionsAreTheCommandLines) {
  const Args args = {"prog", "--test-threads", "2", "-q", "parse"};
  const Environment env = env_of({{"QUORL_TEST_NOCAPTURE", "1"}, {"QUORL_TEST_THREADS", "x"}});
  const ParseOutcome parsed = parse_runner_args(args, env);
  const Resolution resolved = resolve_settings(args, env, 8);
  EXPECT_EQ(settings_of(resolved).options, std::get<Accepted>(parsed).settings.options);
  for (const Args& refused : {Args{"prog", "-h"}, Args{"prog", "--bogus"}}) {
    EXPECT_EQ(resolve_settings(refused, env, 8).answer, parse_runner_args(refused, env));
  }
}

// The snapshot holds each row's variable, as the first entry of its name
// gives it, and nothing else: not a name that only starts or ends like one,
// not a value that is not UTF-8; an empty value is set.
TEST(ReadEnvironment, TakesEachRowFromItsFirstEntry) {
  const char* const entries[] = {"PATH=/bin",
                                 "QUORL_TEST_THREADS=4",
                                 "TERM=",
                                 "QUORL_TEST_BACKTRACE=\xff",
                                 "QUORL_TEST_THREADS=9",
                                 "QUORL_TEST_THREADSX=1",
                                 "XQUORL_TEST_SHUFFLE=1",
                                 "QUORL_TEST_SHUFFLE",
                                 "=QUORL_TEST_SHUFFLE=1",
                                 "XML_OUTPUT_FILE=a=b",
                                 "MSYSCON=\xc3\xa9",
                                 nullptr};
  Environment expected;
  expected[Variable::Threads] = "4";
  expected[Variable::Term] = "";
  expected[Variable::JunitFile] = "a=b";
  expected[Variable::MsysConsole] = "\xc3\xa9";
  EXPECT_EQ(read_environment(entries).values, expected.values);

  const char* const none[] = {nullptr};
  EXPECT_EQ(read_environment(none).values, Environment{}.values);
}

// Command lines under which a variable shows what it does: one that runs
// with the defaults, and the unstable-options gate, closed and open with the
// time thresholds.
struct CommandLine {
  Args args;
  Env beside;  // what they need of the environment
};
const CommandLine kCommandLines[] = {
    {{}, {}},
    {{"-Zunstable-options"}, {}},
    {{"-Zunstable-options", "--report-time"}, {{"QUORL_TEST_UNSTABLE", "1"}}},
};
// A value that each row's reader takes for something: a number, a text, a
// setting, a refusal.
constexpr const char* kValue = "2";

// Every row of the table is read by the parser or the resolver: set alone,
// it changes the resolution of one of the command lines.
TEST(ResolveSettings, ReadsEachRowOfTheSnapshot) {
  for (const VariableRow& row : kVariableTable) {
    bool read = false;
    for (const CommandLine& line : kCommandLines) {
      Env with = line.beside;
      with.insert_or_assign(std::string(row.name), std::string(kValue));
      read = read || !(resolve(line.args, with) == resolve(line.args, line.beside));
    }
    EXPECT_TRUE(read) << row.name << "=" << kValue << " changes nothing";
  }
}

// What the parser and the resolver read of the environment is the snapshot:
// the process's own values of every row change nothing.
TEST(ResolveSettings, ReadsOnlyTheSnapshot) {
  std::vector<Resolution> before;
  for (const CommandLine& line : kCommandLines)
    before.push_back(resolve(line.args, line.beside));

  std::vector<std::optional<std::string>> saved;
  Environment process;
  for (const VariableRow& row : kVariableTable) {
    const std::string name(row.name);
    const char* value = std::getenv(name.c_str());
    saved.push_back(value != nullptr ? std::optional<std::string>(value) : std::nullopt);
    ::setenv(name.c_str(), kValue, 1);
    process.values[saved.size() - 1] = kValue;
  }
  for (std::size_t i = 0; i < std::size(kCommandLines); ++i) {
    EXPECT_TRUE(resolve(kCommandLines[i].args, kCommandLines[i].beside) == before[i])
        << "the variables set in the process change the resolution of command line " << i;
  }
  // The snapshot of the process holds them all.
  EXPECT_EQ(process_environment().values, process.values);

  for (std::size_t row = 0; row < kVariableTable.size(); ++row) {
    const std::string name(kVariableTable[row].name);
    if (saved[row])
      ::setenv(name.c_str(), saved[row]->c_str(), 1);
    else
      ::unsetenv(name.c_str());
  }
}

TEST(ResolveSettings, ShardFromTheTwoVariables) {
  struct Row {
    std::optional<std::string> total;
    std::optional<std::string> index;
    Shard shard;          // when accepted
    std::string refusal;  // the usage error, when refused
  };
  const Row rows[] = {
      {std::nullopt, std::nullopt, {1, 0}, ""},
      {"3", "0", {3, 0}, ""},
      {"3", "2", {3, 2}, ""},
      {"007", "03", {7, 3}, ""},
      // A total of 0 or 1 is one shard; the index may be unset, and must be
      // a number, below the total when that is 1.
      {"1", "0", {1, 0}, ""},
      {"0", "0", {1, 0}, ""},
      {"1", std::nullopt, {1, 0}, ""},
      {"0", std::nullopt, {1, 0}, ""},
      {"0", "5", {1, 0}, ""},
      {"1", "1", {}, "TEST_SHARD_INDEX is `1`, should be below TEST_TOTAL_SHARDS (`1`)"},
      {"0", "x", {}, "TEST_SHARD_INDEX is `x`, should be a number"},
      {"4", "4", {}, "TEST_SHARD_INDEX is `4`, should be below TEST_TOTAL_SHARDS (`4`)"},
      {"04", "9", {}, "TEST_SHARD_INDEX is `9`, should be below TEST_TOTAL_SHARDS (`04`)"},
      {"x", "0", {}, "TEST_TOTAL_SHARDS is `x`, should be a number"},
      {"", "0", {}, "TEST_TOTAL_SHARDS is ``, should be a number"},
      {"+3", "0", {}, "TEST_TOTAL_SHARDS is `+3`, should be a number"},
      {"-1", "0", {}, "TEST_TOTAL_SHARDS is `-1`, should be a number"},
      {"99999999999999999999999",
       "0",
       {},
       "TEST_TOTAL_SHARDS is `99999999999999999999999`, should be a number"},
      {"3", " 1", {}, "TEST_SHARD_INDEX is ` 1`, should be a number"},
      {"3", "", {}, "TEST_SHARD_INDEX is ``, should be a number"},
      {"x", "y", {}, "TEST_TOTAL_SHARDS is `x`, should be a number"},
      {std::nullopt, "1", {}, "TEST_SHARD_INDEX is `1`, but TEST_TOTAL_SHARDS is not set"},
      {std::nullopt, "x", {}, "TEST_SHARD_INDEX is `x`, should be a number"},
      {"3", std::nullopt, {}, "TEST_TOTAL_SHARDS is `3`, but TEST_SHARD_INDEX is not set"},
  };
  for (const Row& row : rows) {
    Env env;
    if (row.total)
      env.emplace("TEST_TOTAL_SHARDS", *row.total);
    if (row.index)
      env.emplace("TEST_SHARD_INDEX", *row.index);
    const std::string shown =
        row.total.value_or("(unset)") + " shards, index " + row.index.value_or("(unset)");
    // Refused for runs and listings alike.
    for (const Args& args : {Args{}, Args{"--list"}}) {
      const Resolution resolution = resolve(args, env);
      if (row.refusal.empty()) {
        EXPECT_EQ(settings_of(resolution).shard, row.shard) << shown;
      } else {
        EXPECT_EQ(resolution.answer, ParseOutcome(UsageError{row.refusal})) << shown;
      }
    }
  }
}

// The command line is checked first; help is shown whatever the shard says.
TEST(ResolveSettings, CommandLineBeforeTheShard) {
  Env env = {{"TEST_TOTAL_SHARDS", "x"}, {"QUORL_TEST_UNSTABLE", "1"}};
  EXPECT_TRUE(std::holds_alternative<HelpRequested>(resolve({"--help"}, env).answer));
  EXPECT_EQ(resolve({"--bogus"}, env).answer,
            ParseOutcome(UsageError{"Unrecognized option: 'bogus'"}));
  env.emplace("QUORL_TEST_SHUFFLE_SEED", "abc");
  EXPECT_TRUE(
      std::holds_alternative<MainThreadFailure>(resolve({"-Zunstable-options"}, env).answer));
  // Refused, an answer carries no deprecation warning to write first.
  EXPECT_EQ(resolve({"--logfile", "x"}, env).answer,
            ParseOutcome(UsageError{"TEST_TOTAL_SHARDS is `x`, should be a number"}));
}

TEST(ResolveSettings, TestFilterUnlessEmpty) {
  EXPECT_EQ(settings_of(resolve({}, {})).test_filter, std::nullopt);
  EXPECT_EQ(settings_of(resolve({}, {{"TESTBRIDGE_TEST_ONLY", ""}})).test_filter, std::nullopt);
  const RunSettings settings =
      settings_of(resolve({"--exact", "a"}, {{"TESTBRIDGE_TEST_ONLY", "parse_send"}}));
  EXPECT_EQ(settings.test_filter, "parse_send");
  // Beside the command line's filters, not among them.
  EXPECT_EQ(settings.options.filters, std::vector<std::string>{"a"});
}

// Any value but "0" isolates the cases, unless the command line forces
// them in-process.
TEST(ResolveSettings, IsolationUnlessForcedInProcess) {
  const Env gate = {{"QUORL_TEST_UNSTABLE", "1"}};
  struct Row {
    std::optional<std::string> value;
    Args args;
    bool isolate;
  };
  const Row rows[] = {
      {std::nullopt, {}, false},
      {"1", {}, true},
      {"", {}, true},
      {"yes", {}, true},
      {"0", {}, false},
      {"1", {"-Zunstable-options", "--force-run-in-process"}, false},
      {"1", {"-Zunstable-options"}, true},
  };
  for (const Row& row : rows) {
    Env env = gate;
    if (row.value)
      env.emplace("QUORL_TEST_ISOLATE", *row.value);
    EXPECT_EQ(settings_of(resolve(row.args, env)).isolate, row.isolate)
        << row.value.value_or("(unset)") << " " << row.args.size() << " arguments";
  }
}

TEST(ResolveSettings, CaseTimeLimitInWholeSeconds) {
  using std::chrono::seconds;
  EXPECT_EQ(settings_of(resolve({}, {})).case_time_limit, std::nullopt);
  struct Row {
    std::string value;
    std::optional<seconds> limit;  // none: refused
  };
  const std::string most = std::to_string(kMaxCaseTimeLimit.count());
  const Row rows[] = {
      {"1", seconds(1)},
      {"300", seconds(300)},
      {"+5", seconds(5)},
      {"007", seconds(7)},
      {most, kMaxCaseTimeLimit},
      {"0", std::nullopt},
      {"-1", std::nullopt},
      {"1.5", std::nullopt},
      {"x", std::nullopt},
      {"", std::nullopt},
      {" 1", std::nullopt},
      {std::to_string(kMaxCaseTimeLimit.count() + 1), std::nullopt},
      {"99999999999999999999999", std::nullopt},
  };
  for (const Row& row : rows) {
    // Refused for runs and listings alike, after the command line.
    for (const Args& args : {Args{}, Args{"--list"}}) {
      const Resolution resolution = resolve(args, {{"QUORL_TEST_CASE_TIMEOUT", row.value}});
      if (row.limit) {
        EXPECT_EQ(settings_of(resolution).case_time_limit, row.limit) << row.value;
      } else {
        EXPECT_EQ(
            resolution.answer,
            ParseOutcome(UsageError{"QUORL_TEST_CASE_TIMEOUT is `" + row.value +
                                    "`, should be a whole number of seconds from 1 to " + most}))
            << row.value;
      }
    }
  }
}

// The files are named as given, whatever they are; creating them is not the
// resolver's work.
TEST(ResolveSettings, FilesOfTheBuildSystem) {
  EXPECT_EQ(settings_of(resolve({}, {})).files, ProtocolFiles{});
  const Env env = {{"TEST_SHARD_STATUS_FILE", "/no/such/status"},
                   {"XML_OUTPUT_FILE", "out dir/test.xml"},
                   {"TEST_PREMATURE_EXIT_FILE", ""},
                   {"TEST_WARNINGS_OUTPUT_FILE", "warnings"}};
  for (const Args& args : {Args{}, Args{"--list"}}) {
    EXPECT_EQ(settings_of(resolve(args, env)).files,
              (ProtocolFiles{"/no/such/status", "out dir/test.xml", "", "warnings"}));
  }
}

// README's table of variables says what the table's rows say, a line for a
// row and the rows after it with no text of their own. Its lines may stand in
// another order: new rows go at the end of the table, README puts them by
// their kind.
TEST(VariableTable, ReadmeSaysWhatEachRowSays) {
  struct Line {
    std::string names;  // the first cell: "`A`, `B`"
    std::string effect;
  };
  std::vector<Line> rows;
  for (const VariableRow& row : kVariableTable) {
    const std::string name = "`" + std::string(row.name) + "`";
    if (row.readme.empty())
      rows.back().names += ", " + name;
    else
      rows.push_back({name, std::string(row.readme)});
  }

  std::ifstream file(QUORL_README);
  ASSERT_TRUE(file) << "README.md not found";
  std::vector<Line> readme;
  bool in_table = false;
  for (std::string text; std::getline(file, text);) {
    if (text == "| variable | effect |") {
      in_table = true;
    } else if (in_table && !text.starts_with("|")) {
      break;
    } else if (in_table && text != "|---|---|") {
      const std::size_t bar = text.find(" | ");
      ASSERT_TRUE(text.starts_with("| ") && text.ends_with(" |") && bar != std::string::npos)
          << "README's table of variables has the line " << text;
      readme.push_back({text.substr(2, bar - 2), text.substr(bar + 3, text.size() - bar - 5)});
    }
  }

  for (const Line& row : rows) {
    const auto found = std::find_if(readme.begin(), readme.end(),
                                    [&](const Line& line) { return line.names == row.names; });
    if (found == readme.end()) {
      ADD_FAILURE() << "README's table of variables has no line for " << row.names
                    << "; the table says:\n| " << row.names << " | " << row.effect << " |";
    } else if (found->effect != row.effect) {
      ADD_FAILURE() << "README's line for " << row.names << " says\n  " << found->effect
                    << "\nbut its row says\n  " << row.effect;
    }
  }
  for (const Line& line : readme) {
    const bool known = std::any_of(rows.begin(), rows.end(),
                                   [&](const Line& row) { return row.names == line.names; });
    EXPECT_TRUE(known) << "README's table of variables has a line for " << line.names
                       << ", which is no row of runner/environment.h (or not in one line)";
  }
}

}  // namespace
}  // namespace runner
