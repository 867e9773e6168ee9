/*
 * Drives the formatter from make_json_formatter through its hooks, with hand-made descriptors,
 * results and tallies, and compares the sink's whole text with the expected lines. Key order and
 * spacing are therefore pinned along with the values. Most tests share a fixture that leaves all
 * settings at their defaults; those that need other settings or another kind of sink build their
 * own formatter. The last two look at how the lines are written: in how many pieces, and what
 * happens once a write fails.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "runner/report/machine_formatters.h"
#include "runner/report/test_support.h"

namespace runner {
namespace {

using test_support::showing_output;

using namespace std::chrono_literals;

// A case of the registry as the listing shows it: its source path has a
// backslash, which the JSON text must escape.
CaseDescriptor descriptor(std::string_view name) {
  // The expected positions come from test_case: start_col is 4 and end_col grows with the name, so
  // the 15 characters of "parse_ask_alias" end at 19 and the 12 of "demo_ignored" at 16.
  CaseDescriptor d = test_support::test_case(name);
  d.source_path = "tests\\cli_parse.cpp";
  return d;
}

// The formatter holds a reference to the sink, so `sink` has to be declared first: it is then
// built before `json` and destroyed after it. GoogleTest makes a new fixture for each test, so the
// text starts out empty.
struct JsonFixture : testing::Test {
  StringSink sink;
  std::unique_ptr<ReportFormatter> json = make_json_formatter(sink, {});
};

TEST_F(JsonFixture, Listing) {
  CaseDescriptor ignored = descriptor("demo_ignored");
  ignored.ignore = true;
  // The quotes would end the JSON string early if the message went in unescaped.
  ignored.ignore_message = "not \"today\"";
  json->list_begin();
  json->list_entry(descriptor("parse_ask_alias"), "test");
  json->list_entry(ignored, "test");
  // The counts are handed in, not gathered from the entries above, so they have to be kept in step
  // with them by hand.
  json->list_end(2, 0, 1);
  EXPECT_EQ(sink.text(),
            "{ \"type\": \"suite\", \"event\": \"discovery\" }\n"
            "{ \"type\": \"test\", \"event\": \"discovered\", \"name\": \"parse_ask_alias\", "
            "\"ignore\": false, \"ignore_message\": \"\", \"source_path\": "
            "\"tests\\\\cli_parse.cpp\", \"start_line\": 12, \"start_col\": 4, \"end_line\": 12, "
            "\"end_col\": 19 }\n"
            "{ \"type\": \"test\", \"event\": \"discovered\", \"name\": \"demo_ignored\", "
            "\"ignore\": true, \"ignore_message\": \"not \\\"today\\\"\", \"source_path\": "
            "\"tests\\\\cli_parse.cpp\", \"start_line\": 12, \"start_col\": 4, \"end_line\": 12, "
            "\"end_col\": 16 }\n"
            "{ \"type\": \"suite\", \"event\": \"completed\", \"tests\": 2, \"benchmarks\": 0, "
            "\"total\": 2, \"ignored\": 1 }\n");
}

TEST_F(JsonFixture, RunStartWithAndWithoutSeed) {
  json->run_begin(43, std::nullopt);
  // The largest 64-bit value, which would come out wrong if the seed passed through a signed or
  // floating-point type.
  json->run_begin(3, 18446744073709551615ULL);
  EXPECT_EQ(sink.text(),
            "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 43 }\n"
            "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 3, \"shuffle_seed\": "
            "18446744073709551615 }\n");
}

TEST_F(JsonFixture, CaseStartAndRunningLong) {
  // The quote shows that write_event escapes names too, apart from the escaping in case_end and
  // list_entry.
  json->case_begin(descriptor("a\"b"));
  json->case_running_long(descriptor("slow"));
  EXPECT_EQ(sink.text(),
            "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"a\\\"b\" }\n"
            "{ \"type\": \"test\", \"event\": \"timeout\", \"name\": \"slow\" }\n");
}

TEST_F(JsonFixture, CaseResults) {
  CaseDescriptor ignored = descriptor("ign");
  ignored.ignore = true;
  ignored.ignore_message = "not today";
  // Starts and ends with a line feed, to show that output is neither trimmed nor allowed to break
  // the line.
  const std::string report = "\nthread 'f' (7) panicked at x:1:2:\nboom\n";
  json->case_end(descriptor("p"), CaseResult::passed(), std::nullopt, "");
  // Passed output is dropped here because the fixture leaves show_output off.
  json->case_end(descriptor("p_out"), CaseResult::passed(), std::nullopt, "hi");
  json->case_end(descriptor("p_time"), CaseResult::passed(), 1500ms, "");
  json->case_end(descriptor("f"), CaseResult::failed(), std::nullopt, report);
  // A duration of zero is still a duration: the line has "exec_time": 0, unlike those given
  // nullopt.
  json->case_end(descriptor("n"), CaseResult::failed_with_note("test did not panic as expected"),
                 0ns, "");
  // The message expected here comes from the descriptor; the next case has none and gets no
  // "message" key.
  json->case_end(ignored, CaseResult::ignored(), std::nullopt, "");
  json->case_end(descriptor("i2"), CaseResult::ignored(), std::nullopt, "");
  // Has duration, output and reason together, which fixes their order in the line.
  json->case_end(descriptor("t"), CaseResult::over_ensured_time(), 2s, "late\n");
  // The third number is the throughput: 0 here leaves "mib_per_second" out, and 12 in the next
  // case brings it in.
  json->case_end(descriptor("b"), CaseResult::measured({100, 5, 0}), std::nullopt, "");
  json->case_end(descriptor("b2"), CaseResult::measured({100, 5, 12}), std::nullopt, "");
  EXPECT_EQ(sink.text(),
            "{ \"type\": \"test\", \"name\": \"p\", \"event\": \"ok\" }\n"
            "{ \"type\": \"test\", \"name\": \"p_out\", \"event\": \"ok\" }\n"
            "{ \"type\": \"test\", \"name\": \"p_time\", \"event\": \"ok\", \"exec_time\": 1.5 }\n"
            "{ \"type\": \"test\", \"name\": \"f\", \"event\": \"failed\", \"stdout\": "
            "\"\\nthread 'f' (7) panicked at x:1:2:\\nboom\\n\" }\n"
            "{ \"type\": \"test\", \"name\": \"n\", \"event\": \"failed\", \"exec_time\": 0, "
            "\"message\": \"test did not panic as expected\" }\n"
            "{ \"type\": \"test\", \"name\": \"ign\", \"event\": \"ignored\", \"message\": \"not "
            "today\" }\n"
            "{ \"type\": \"test\", \"name\": \"i2\", \"event\": \"ignored\" }\n"
            "{ \"type\": \"test\", \"name\": \"t\", \"event\": \"failed\", \"exec_time\": 2, "
            "\"stdout\": \"late\\n\", \"reason\": \"time limit exceeded\" }\n"
            "{ \"type\": \"bench\", \"name\": \"b\", \"median\": 100, \"deviation\": 5 }\n"
            "{ \"type\": \"bench\", \"name\": \"b2\", \"median\": 100, \"deviation\": 5, "
            "\"mib_per_second\": 12 }\n");
}

TEST(JsonFormatter, ShowOutputAddsPassedOutput) {
  StringSink sink;
  auto json = make_json_formatter(sink, showing_output());
  // Even with show_output on, empty output adds no "stdout" key.
  json->case_end(descriptor("p"), CaseResult::passed(), std::nullopt, "");
  json->case_end(descriptor("q"), CaseResult::passed(), std::nullopt, "hi\n");
  EXPECT_EQ(sink.text(),
            "{ \"type\": \"test\", \"name\": \"p\", \"event\": \"ok\" }\n"
            "{ \"type\": \"test\", \"name\": \"q\", \"event\": \"ok\", \"stdout\": \"hi\\n\" }\n");
}

TEST_F(JsonFixture, OutputIsEscapedAndMadeValidText) {
  const std::string output = "q\" b\\ t\t n\n e\x1b d\x7f bad\xFF end";
  json->case_end(descriptor("f"), CaseResult::failed(), std::nullopt, output);
  EXPECT_EQ(sink.text(),
            "{ \"type\": \"test\", \"name\": \"f\", \"event\": \"failed\", \"stdout\": "
            "\"q\\\" b\\\\ t\\t n\\n e\\u001b d\\u007f bad\xEF\xBF\xBD end\" }\n");
}

TEST_F(JsonFixture, RunEnd) {
  RunTally tally;
  tally.total = 43;
  tally.passed = 43;
  tally.exec_time = 250ms;
  json->run_end(tally);
  // The same tally is reused with counts that again make 43 (40 + 1 + 2). The filtered-out 3 are
  // on top of these, and `total` itself is not part of the line.
  tally.passed = 40;
  tally.failed = 1;
  tally.ignored = 2;
  tally.filtered_out = 3;
  // With no time set, the "exec_time" key has to disappear.
  tally.exec_time.reset();
  json->run_end(tally);
  EXPECT_EQ(sink.text(),
            "{ \"type\": \"suite\", \"event\": \"ok\", \"passed\": 43, \"failed\": 0, "
            "\"ignored\": 0, \"measured\": 0, \"filtered_out\": 0, \"exec_time\": 0.25 }\n"
            "{ \"type\": \"suite\", \"event\": \"failed\", \"passed\": 40, \"failed\": 1, "
            "\"ignored\": 2, \"measured\": 0, \"filtered_out\": 3 }\n");
}

// Each line goes out in one piece.
TEST(JsonFormatter, WritesEachLineAtOnce) {
  // Keeps each write as a separate piece, which the joined text of a StringSink could not show.
  test_support::RecordingSink sink;
  auto json = make_json_formatter(sink, {});
  RunTally tally;
  json->run_begin(1, 5);
  json->case_begin(descriptor("a"));
  json->case_end(descriptor("a"), CaseResult::failed(), 1ms, "x\ny\n");
  json->run_end(tally);
  // Four events, four writes. The output "x\ny\n" holds line feeds of its own, but they are
  // escaped, so the first raw one in each piece must be its last character.
  ASSERT_EQ(sink.pieces.size(), 4u);
  for (const std::string& line : sink.pieces) {
    EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
  }
}

// The formatter goes on calling the sink after the failure, as it checks nothing itself. That
// list_begin adds no second attempt is the sink's doing, and the first error is still there to be
// read afterwards.
TEST(JsonFormatter, AWriteErrorEndsTheWriting) {
  test_support::FailingSink sink;
  auto json = make_json_formatter(sink, {});
  json->run_begin(1, std::nullopt);
  json->list_begin();
  EXPECT_EQ(sink.error(), std::error_code(EPIPE, std::system_category()));
  EXPECT_EQ(sink.attempts, 1u);
}

}  // namespace
}  // namespace runner
