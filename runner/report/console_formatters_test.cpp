/*
 * Calls the hooks of both console formatters by hand and compares the exact text, in many tests
 * also where one write ends and the next begins. StringSink gives the text alone; RecordingSink
 * lists the single writes in pieces, and its text shows a bar after a flushed piece; FailingSink
 * breaks off after a set number of writes. Tallies are filled in directly instead of by a run, so
 * counts and lists can be chosen independently.
 */
#include "runner/report/console_formatters.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "runner/concat.h"
#include "runner/report/test_support.h"

namespace runner {
namespace {

using test_support::FailingSink;
using test_support::RecordingSink;
using test_support::test_case;

using namespace std::chrono_literals;

// Colour codes made visible: "<2>ok</>".
Palette visible_palette() {
  // Each of the 16 entries holds its own index, so a wrong colour shows up as a wrong number. The
  // expected texts below have 1 for red, 2 for green, 3 for yellow and 6 for cyan.
  Palette palette;
  palette.enabled = true;
  for (int color = 0; color < 16; ++color) {
    palette.set[static_cast<std::size_t>(color)] = concat({"<", std::to_string(color), ">"});
  }
  palette.reset = "</>";
  return palette;
}

// The run time is fixed at 1234 ms, which prints as "1.23s". Nothing ties the counts to the lists
// of cases, which stay empty here; a test that expects names in a section has to add them itself.
RunTally tally_with(std::size_t passed, std::size_t failed, std::size_t ignored,
                    std::size_t filtered_out) {
  RunTally tally;
  tally.passed = passed;
  tally.failed = failed;
  tally.ignored = ignored;
  tally.filtered_out = filtered_out;
  tally.exec_time = 1234ms;
  return tally;
}

// Default settings mean one thread and no colours. The three bars stand for the running line, the
// name from case_begin and the result from case_end.
TEST(PrettyFormatter, SingleThreadLinesAreWrittenInTwoSteps) {
  RecordingSink sink;
  auto formatter = make_pretty_formatter(sink, {});
  const CaseDescriptor a = test_case("alpha");
  formatter->run_begin(2, std::nullopt);
  formatter->case_begin(a);
  formatter->case_end(a, CaseResult::passed(), std::nullopt, "");
  EXPECT_EQ(sink.text, "\nrunning 2 tests\n|test alpha ... |ok\n|");
}

// With several threads each line, colour codes included, is one write: what
// cases write without capture cannot land inside it.
TEST(PrettyFormatter, CaseLinesForEveryResult) {
  CaseDescriptor ignored_with_message = test_case("quiet");
  ignored_with_message.ignore = true;
  ignored_with_message.ignore_message = "not today";
  CaseDescriptor should_panic = test_case("boom");
  // The suffix belongs to the name and not to the result, so the row for this case passes with
  // "ok" and still shows "- should panic".
  should_panic.should_panic = ShouldPanic::yes();
  struct Row {
    CaseDescriptor descriptor;
    CaseResult result;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {test_case("a"), CaseResult::passed(), "test a ... <2>ok</>\n"},
      {test_case("b"), CaseResult::failed(), "test b ... <1>FAILED</>\n"},
      {test_case("c"), CaseResult::failed_with_note("n"), "test c ... <1>FAILED</>\n"},
      {test_case("d"), CaseResult::ignored(), "test d ... <3>ignored</>\n"},
      {ignored_with_message, CaseResult::ignored(), "test quiet ... <3>ignored, not today</>\n"},
      {test_case("e"), CaseResult::measured({1200, 30, 0}),
       "test e ... <6>bench</>: 1200 ns/iter (+/- 30)\n"},
      {test_case("f"), CaseResult::over_ensured_time(),
       "test f ... <1>FAILED (time limit exceeded)</>\n"},
      {should_panic, CaseResult::passed(), "test boom - should panic ... <2>ok</>\n"},
  };
  for (const Row& row : rows) {
    RecordingSink sink;
    FormatterSettings settings;
    settings.palette = visible_palette();
    settings.multithreaded = true;
    auto formatter = make_pretty_formatter(sink, settings);
    formatter->case_begin(row.descriptor);
    formatter->case_end(row.descriptor, row.result, std::nullopt, "");
    // Comparing with a list of one element also proves that case_begin wrote nothing, as a piece
    // of its own would make the list longer.
    EXPECT_EQ(sink.pieces, std::vector<std::string>{row.expected}) << row.descriptor.name;
  }
}

TEST(PrettyFormatter, DurationsAreColouredByThresholds) {
  struct Row {
    CaseKind kind;
    Duration duration;
    std::string expected;
  };
  // An integration case is plain at 12 ms, yellow at 500 ms and red at 1 s, while a unit case is
  // yellow at 60 ms already. The colour starts at the space before "<", because the time is
  // coloured as a piece separate from the result word.
  const std::vector<Row> rows = {
      {CaseKind::Integration, 12ms, "test x ... <2>ok</> <0.012s>\n"},
      {CaseKind::Integration, 500ms, "test x ... <2>ok</><3> <0.500s></>\n"},
      {CaseKind::Integration, 1s, "test x ... <2>ok</><1> <1.000s></>\n"},
      {CaseKind::Unit, 60ms, "test x ... <2>ok</><3> <0.060s></>\n"},
      {CaseKind::Other, 61s, "test x ... <2>ok</><3> <61.000s></>\n"},
  };
  for (const Row& row : rows) {
    RecordingSink sink;
    FormatterSettings settings;
    settings.palette = visible_palette();
    settings.multithreaded = true;
    // Without time_options the duration given to case_end would not be printed at all.
    settings.time_options = TimeThresholds{};
    auto formatter = make_pretty_formatter(sink, settings);
    CaseDescriptor descriptor = test_case("x");
    descriptor.kind = row.kind;
    // case_begin can be left out here, since with several threads it writes nothing.
    formatter->case_end(descriptor, CaseResult::passed(), row.duration, "");
    EXPECT_EQ(sink.pieces, std::vector<std::string>{row.expected});
  }
}

TEST(PrettyFormatter, RunBeginWordsAndSeed) {
  StringSink sink;
  // One formatter can take three run_begin calls in a row, because the pretty format keeps nothing
  // from them.
  auto formatter = make_pretty_formatter(sink, {});
  formatter->run_begin(1, std::nullopt);
  formatter->run_begin(0, std::nullopt);
  formatter->run_begin(43, 42);
  EXPECT_EQ(sink.text(),
            "\nrunning 1 test\n\nrunning 0 tests\n\nrunning 43 tests (shuffle seed: 42)\n");
}

TEST(PrettyFormatter, RunningLongLine) {
  StringSink sink;
  auto formatter = make_pretty_formatter(sink, {});
  formatter->case_running_long(test_case("slow"));
  EXPECT_EQ(sink.text(), "test slow has been running for over 60 seconds\n");
}

TEST(PrettyFormatter, AllPassedResultLine) {
  StringSink sink;
  auto formatter = make_pretty_formatter(sink, {});
  // With no failures and show_output off, run_end writes the result line and no section.
  formatter->run_end(tally_with(43, 0, 0, 0));
  EXPECT_EQ(sink.text(),
            "\ntest result: ok. 43 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; "
            "finished in 1.23s\n\n");
}

TEST(PrettyFormatter, FailuresSectionWithAndWithoutOutput) {
  RunTally tally = tally_with(42, 2, 0, 0);
  // zeta is added before alpha to tell the two orders apart: outputs follow the order of the list,
  // names are sorted. alpha has no output and so gets no stdout block, and slow, alone in its
  // list, leaves two headings with nothing between them.
  tally.failures.push_back(
      {test_case("zeta"), "\nthread 'zeta' (7) panicked at a.cpp:1:2:\nboom\n"});
  tally.failures.push_back({test_case("alpha"), ""});
  tally.time_failures.push_back({test_case("slow"), ""});
  StringSink sink;
  FormatterSettings settings;
  settings.palette = visible_palette();
  auto formatter = make_pretty_formatter(sink, settings);
  formatter->run_end(tally);
  EXPECT_EQ(sink.text(),
            "\nfailures:\n"
            "\n---- zeta stdout ----\n"
            "\nthread 'zeta' (7) panicked at a.cpp:1:2:\nboom\n"
            "\n"
            "\nfailures:\n"
            "    alpha\n"
            "    zeta\n"
            "\nfailures (time limit exceeded):\n"
            "\nfailures (time limit exceeded):\n"
            "    slow\n"
            "\ntest result: <1>FAILED</>. 42 passed; 2 failed; 0 ignored; 0 measured; "
            "0 filtered out; finished in 1.23s\n\n");
}

TEST(PrettyFormatter, SuccessesSectionWithShowOutput) {
  RunTally tally = tally_with(2, 0, 0, 0);
  tally.successes.push_back({test_case("b"), ""});
  // The byte 0xff is never valid in UTF-8 and must come out as ef bf bd, the encoding of U+FFFD.
  // The space after the escape matters: a hex digit there would be read as part of it.
  tally.successes.push_back({test_case("a"), "out \xff line\n"});
  StringSink sink;
  FormatterSettings settings;
  settings.show_output = true;
  auto formatter = make_pretty_formatter(sink, settings);
  formatter->run_end(tally);
  EXPECT_EQ(sink.text(),
            "\nsuccesses:\n"
            "\n---- a stdout ----\nout \xef\xbf\xbd line\n\n"
            "\nsuccesses:\n    a\n    b\n"
            "\ntest result: ok. 2 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; "
            "finished in 1.23s\n\n");
}

TEST(PrettyFormatter, Listing) {
  struct Row {
    std::size_t tests, benchmarks;
    std::string expected;
  };
  // Only the row without any entries lacks the leading newline. Each count chooses its own plural,
  // so 43 tests can stand beside 0 benchmarks, and 1 of each takes no "s".
  const std::vector<Row> rows = {
      {43, 0, "\n43 tests, 0 benchmarks\n"},
      {1, 1, "\n1 test, 1 benchmark\n"},
      {0, 0, "0 tests, 0 benchmarks\n"},
  };
  for (const Row& row : rows) {
    StringSink sink;
    auto formatter = make_pretty_formatter(sink, {});
    formatter->list_begin();
    formatter->list_end(row.tests, row.benchmarks, 0);
    EXPECT_EQ(sink.text(), row.expected);
  }
  StringSink sink;
  auto formatter = make_pretty_formatter(sink, {});
  formatter->list_entry(test_case("parse_list"), "test");
  EXPECT_EQ(sink.text(), "parse_list: test\n");
}

TEST(PrettyFormatter, ConsoleAttributeModeWritesNoCodesButFlushes) {
  RecordingSink sink;
  FormatterSettings settings;
  // case_end holds its line, so colored() takes the branch that does not look at flush_around and
  // appends this palette's codes, which add no text.
  settings.palette = Palette::console_attributes();
  settings.multithreaded = true;
  auto formatter = make_pretty_formatter(sink, settings);
  formatter->case_end(test_case("a"), CaseResult::passed(), std::nullopt, "");
  // The bars are removed before comparing, so this checks the text and not the number of flushes.
  EXPECT_EQ(std::regex_replace(sink.text, std::regex("\\|"), ""), "test a ... ok\n");
}

// A write error stops every later write: the run loop sees it after the hook,
// and the output holds just what came before it.
TEST(PrettyFormatter, NothingIsWrittenAfterAWriteError) {
  // Two writes succeed: the running line and the name from case_begin. The third, the result from
  // case_end, fails with EPIPE, which is why "ok" is missing from the text while attempts is 3.
  FailingSink sink(2);
  FormatterSettings settings;
  settings.palette = visible_palette();
  auto formatter = make_pretty_formatter(sink, settings);
  formatter->run_begin(1, std::nullopt);
  formatter->case_begin(test_case("a"));
  formatter->case_end(test_case("a"), CaseResult::passed(), std::nullopt, "");
  EXPECT_EQ(sink.error(), std::error_code(EPIPE, std::system_category()));
  EXPECT_EQ(sink.text, "\nrunning 1 test\ntest a ... ");
  EXPECT_EQ(sink.attempts, 3u);
  // The formatter does not check for errors itself and still hands over its text; the unchanged
  // count shows that the sink no longer tries to write it.
  formatter->run_end(tally_with(1, 0, 0, 0));
  EXPECT_EQ(sink.attempts, 3u);
}

TEST(TerseFormatter, HundredPassesWrapAfterEightySevenMarks) {
  StringSink sink;
  auto formatter = make_terse_formatter(sink, {});
  formatter->run_begin(100, std::nullopt);
  const CaseDescriptor a = test_case("a");
  // After 87 passes the row is closed with " 87/100". The other 13 marks stay on an open row,
  // which gets no progress mark; the newline at the start of the result line ends it.
  for (int i = 0; i < 100; ++i) {
    formatter->case_begin(a);
    formatter->case_end(a, CaseResult::passed(), std::nullopt, "");
  }
  formatter->run_end(tally_with(100, 0, 0, 0));
  EXPECT_EQ(sink.text(), "\nrunning 100 tests\n" + std::string(87, '.') + " 87/100\n" +
                             std::string(13, '.') +
                             "\ntest result: ok. 100 passed; 0 failed; 0 ignored; 0 measured; "
                             "0 filtered out; finished in 1.23s\n\n");
}

TEST(TerseFormatter, FailureAfterFiveMarks) {
  RecordingSink sink;
  FormatterSettings settings;
  settings.palette = visible_palette();
  auto formatter = make_terse_formatter(sink, settings);
  formatter->run_begin(9, std::nullopt);
  // Four passes and one ignored case make five marks, so the first failure closes the row with "
  // 5/9". The second finds column_ at 0 and writes only its own line, and the pass after it starts
  // a new row. case_begin is not needed, as it does nothing for cases that are not benchmarks.
  for (int i = 0; i < 4; ++i) {
    formatter->case_end(test_case("a"), CaseResult::passed(), std::nullopt, "");
  }
  formatter->case_end(test_case("i"), CaseResult::ignored(), std::nullopt, "");
  formatter->case_end(test_case("bad"), CaseResult::failed(), std::nullopt, "");
  formatter->case_end(test_case("worse"), CaseResult::failed(), std::nullopt, "");
  formatter->case_end(test_case("a"), CaseResult::passed(), std::nullopt, "");
  // One write per case: the progress mark goes with the failure line after it.
  EXPECT_EQ(sink.pieces,
            (std::vector<std::string>{"\nrunning 9 tests\n", "<2>.</>", "<2>.</>", "<2>.</>",
                                      "<2>.</>", "<3>i</>", " 5/9\nbad --- <1>FAILED</>\n",
                                      "worse --- <1>FAILED</>\n", "<2>.</>"}));
}

TEST(TerseFormatter, RunEndListsFailuresButNotTimeFailures) {
  RunTally tally = tally_with(0, 2, 0, 3);
  // Both lists are filled, but only bad may appear: the terse format does not read time_failures.
  // The heading comes twice because bad has no output.
  tally.failures.push_back({test_case("bad"), ""});
  tally.time_failures.push_back({test_case("slow"), ""});
  StringSink sink;
  auto formatter = make_terse_formatter(sink, {});
  formatter->run_end(tally);
  EXPECT_EQ(sink.text(),
            "\nfailures:\n\nfailures:\n    bad\n"
            "\ntest result: FAILED. 0 passed; 2 failed; 0 ignored; 0 measured; 3 filtered out; "
            "finished in 1.23s\n\n");
}

TEST(TerseFormatter, SingleIgnoredCaseWithMessage) {
  CaseDescriptor quiet = test_case("quiet");
  quiet.ignore = true;
  quiet.ignore_message = "not today";
  RunTally tally = tally_with(0, 0, 1, 0);
  tally.ignores.push_back({quiet, ""});
  StringSink sink;
  auto formatter = make_terse_formatter(sink, {});
  // The call is needed for the last line of the expected text: the message is printed only if the
  // total given here is 1 and the tally holds exactly one ignored case.
  formatter->run_begin(1, std::nullopt);
  formatter->case_end(quiet, CaseResult::ignored(), std::nullopt, "");
  formatter->run_end(tally);
  EXPECT_EQ(sink.text(),
            "\nrunning 1 test\ni\ntest result: ok. 0 passed; 0 failed; 1 ignored; 0 measured; "
            "0 filtered out; finished in 1.23s\n\ntest: quiet, ignore_message: not today\n\n");
}

TEST(TerseFormatter, ListingHasEntriesOnly) {
  StringSink sink;
  auto formatter = make_terse_formatter(sink, {});
  formatter->list_begin();
  formatter->list_entry(test_case("a"), "test");
  // The count of 1 must leave no trace, as the terse format has no closing line for a listing.
  formatter->list_end(1, 0, 0);
  EXPECT_EQ(sink.text(), "a: test\n");
}

}  // namespace
}  // namespace runner
