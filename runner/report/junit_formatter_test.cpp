/*
 * Drives the JUnit formatter through the ReportFormatter interface into a string sink and checks
 * the exact text that arrives. Each test feeds finished cases, then calls run_end, which is when
 * the elements appear. The tally is filled in by hand, because the formatter copies its counts
 * into the suite's attributes and does not compare them with the cases it received. Tests that
 * skip run_begin therefore expect a document without the XML declaration.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>

#include "runner/report/machine_formatters.h"
#include "runner/report/test_support.h"

namespace runner {
namespace {

using test_support::showing_output;

using namespace std::chrono_literals;
using namespace std::string_view_literals;

// Makes a descriptor of the wanted kind. The default, Integration, keeps the class name fixed at
// "integration" and the test name unsplit, which keeps the expected elements simple.
CaseDescriptor descriptor(std::string_view name, CaseKind kind = CaseKind::Integration) {
  CaseDescriptor d = test_support::test_case(name);
  d.kind = kind;
  return d;
}

// Has no line feed at its end, because the rest of the document follows on the same line.
constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// Checks when text is written as well as what is written: the declaration at run_begin, nothing
// more while cases start and finish, and the whole body at run_end. The elements keep the order in
// which the cases finished, parse_b before parse_a, and are not sorted by name.
TEST(JunitFormatter, AllPassing) {
  StringSink sink;
  auto junit = make_junit_formatter(sink, {});
  RunTally tally;
  junit->run_begin(2, std::nullopt);
  EXPECT_EQ(sink.text(), kDeclaration);
  junit->case_begin(descriptor("parse_b"));
  junit->case_running_long(descriptor("parse_b"));
  // This case has output, but the default settings do not show it for a passed case, so its
  // element closes itself.
  junit->case_end(descriptor("parse_b"), CaseResult::passed(), std::nullopt, "out");
  junit->case_end(descriptor("parse_a"), CaseResult::passed(), std::nullopt, "");
  // Still just the declaration: both finished cases are held in memory at this point.
  EXPECT_EQ(sink.text(), kDeclaration);
  tally.total = 2;
  tally.passed = 2;
  tally.exec_time = 1s;
  junit->run_end(tally);
  EXPECT_EQ(sink.text(), std::string(kDeclaration) +
                             "<testsuites><testsuite name=\"test\" package=\"test\" id=\"0\" "
                             "errors=\"0\" failures=\"0\" tests=\"2\" skipped=\"0\" >"
                             "<testcase classname=\"integration\" name=\"parse_b\" time=\"0\"/>"
                             "<testcase classname=\"integration\" name=\"parse_a\" time=\"0\"/>"
                             "<system-out/><system-err/></testsuite></testsuites>\n");
}

// Sends one run through each branch of the formatter's switch with show_output on. Eight cases
// give seven elements, since the ignored one shows up in skipped="1" alone. The four failures are
// f, f2, the case with a note and the one over its time limit.
TEST(JunitFormatter, EveryResult) {
  StringSink sink;
  auto junit = make_junit_formatter(sink, showing_output());
  RunTally tally;
  // Begins and ends with a line feed, so the expected output has an empty CDATA section at both
  // ends, each beside a "&#xA;".
  const std::string report = "\nthread 'f' (7) panicked at x:1:2:\nboom\n";
  junit->run_begin(8, 3);
  // The "]]>" in the output would end the CDATA section early, so it has to come out split over
  // two sections. The 1500ms duration prints as "1.5", without trailing zeros.
  junit->case_end(descriptor("p"), CaseResult::passed(), 1500ms, "a]]>b");
  junit->case_end(descriptor("p2"), CaseResult::passed(), 1ms, "");
  junit->case_end(descriptor("f"), CaseResult::failed(), std::nullopt, report);
  junit->case_end(descriptor("f2"), CaseResult::failed(), std::nullopt, "");
  junit->case_end(
      descriptor("demo_should_panic_wrong_message"),
      CaseResult::failed_with_note("panic did not contain expected string\n      panic message: "
                                   "\"bang\"\n expected substring: \"boom\""),
      std::nullopt, "x\n");
  // The expected element holds no system-out: a case over its time limit loses its output even
  // with show_output on.
  junit->case_end(descriptor("t", CaseKind::Unit), CaseResult::over_ensured_time(), 2s,
                  "ignored output");
  junit->case_end(descriptor("i"), CaseResult::ignored(), std::nullopt, "");
  // The unit name "m::b" splits into class "m" and test "b", and the class then gets the
  // "benchmark::" prefix. The element ends in " />" with a space, unlike that of a passed case.
  junit->case_end(descriptor("m::b", CaseKind::Unit), CaseResult::measured({}), 250ms, "");
  tally.total = 8;
  tally.passed = 2;
  tally.failed = 4;
  tally.ignored = 1;
  tally.measured = 1;
  junit->run_end(tally);
  EXPECT_EQ(sink.text(),
            std::string(kDeclaration) +
                "<testsuites><testsuite name=\"test\" package=\"test\" id=\"0\" errors=\"0\" "
                "failures=\"4\" tests=\"8\" skipped=\"1\" >"
                "<testcase classname=\"integration\" name=\"p\" time=\"1.5\"><system-out>"
                "<![CDATA[a]]]]><![CDATA[>b]]></system-out></testcase>"
                "<testcase classname=\"integration\" name=\"p2\" time=\"0.001\"/>"
                "<testcase classname=\"integration\" name=\"f\" time=\"0\"><failure "
                "type=\"assert\"/><system-out><![CDATA[]]>&#xA;<![CDATA[thread 'f' (7) panicked "
                "at x:1:2:]]>&#xA;<![CDATA[boom]]>&#xA;<![CDATA[]]></system-out></testcase>"
                "<testcase classname=\"integration\" name=\"f2\" time=\"0\"><failure "
                "type=\"assert\"/></testcase>"
                "<testcase classname=\"integration\" name=\"demo_should_panic_wrong_message\" "
                "time=\"0\"><failure message=\"panic did not contain expected string&#xA;      "
                "panic message: &quot;bang&quot;&#xA; expected substring: &quot;boom&quot;\" "
                "type=\"assert\"/><system-out><![CDATA[x]]>&#xA;<![CDATA[]]></system-out>"
                "</testcase>"
                "<testcase classname=\"unit\" name=\"t\" time=\"2\"><failure "
                "type=\"timeout\"/></testcase>"
                "<testcase classname=\"benchmark::m\" name=\"b\" time=\"0.25\" />"
                "<system-out/><system-err/></testsuite></testsuites>\n");
}

// The counterpart of the "p" case in EveryResult: with show_output off, the same kind of case
// hides its output.
TEST(JunitFormatter, PassedOutputOnlyWithShowOutput) {
  StringSink sink;
  auto junit = make_junit_formatter(sink, {});
  RunTally tally;
  junit->run_begin(1, std::nullopt);
  junit->case_end(descriptor("p"), CaseResult::passed(), std::nullopt, "hi");
  tally.total = 1;
  tally.passed = 1;
  junit->run_end(tally);
  EXPECT_NE(sink.text().find("<testcase classname=\"integration\" name=\"p\" time=\"0\"/>"),
            std::string::npos);
  // Searches for a system-out tag directly followed by a CDATA section. A search for "system-out"
  // alone would also hit the empty <system-out/> that closes each suite.
  EXPECT_EQ(sink.text().find("system-out><!"), std::string::npos);
}

// Puts special characters into the name, the note and the output of one case, since attributes and
// CDATA follow different rules. The line feed in the name becomes "&#xA;" inside the attribute,
// while the one in the output sits between two CDATA sections.
TEST(JunitFormatter, NamesAreEscapedAndTheDocumentStaysOnOneLine) {
  StringSink sink;
  auto junit = make_junit_formatter(sink, {});
  RunTally tally;
  junit->run_begin(1, std::nullopt);
  junit->case_end(descriptor("a<b>&\"c'\nd", CaseKind::Other), CaseResult::failed_with_note("x<y"),
                  std::nullopt, "bad\xFF\n<?pi?>");
  tally.total = 1;
  tally.failed = 1;
  junit->run_end(tally);
  const std::string& text = sink.text();
  EXPECT_NE(text.find("<testcase classname=\"unknown\" name=\"a&lt;b&gt;&amp;&quot;c&apos;&#xA;d\" "
                      "time=\"0\"><failure message=\"x&lt;y\" type=\"assert\"/><system-out>"
                      "<![CDATA[bad\xEF\xBF\xBD]]>&#xA;<![CDATA[<]]><![CDATA[?pi?>]]>"
                      "</system-out></testcase>"),
            std::string::npos)
      << text;
  // The first line feed found is also the last character, so the document holds exactly one.
  EXPECT_EQ(text.find('\n'), text.size() - 1);
}

// A byte XML 1.0 forbids, in a case's name, note or output, shows as a
// visible character there, and the document stays well-formed.
TEST(JunitFormatter, BytesXmlForbidsShowAsCharacters) {
  struct Case {
    std::string_view bytes;
    std::string_view shown;
  };
  // The sv suffix on the first row keeps the NUL; a string_view made from the plain literal would
  // stop before it and be empty.
  const Case cases[] = {
      {"\0"sv, "\xE2\x90\x80"},  // NUL as U+2400
      {"\x07", "\xE2\x90\x87"},  // BEL as U+2407
      {"\x08", "\xE2\x90\x88"},  // backspace as U+2408
      {"\x01\x0b\x0c\x1f", "\xE2\x90\x81\xE2\x90\x8B\xE2\x90\x8C\xE2\x90\x9F"},
      {"\x1b[31mred\x1b[0m", "\xE2\x90\x9B[31mred\xE2\x90\x9B[0m"},  // ESC as U+241B
      {"\x7f", "\x7f"},                                              // allowed
      {"\xEF\xBF\xBE\xEF\xBF\xBF", "\xEF\xBF\xBD\xEF\xBF\xBD"},      // U+FFFE, U+FFFF
      {"\xFF\xC3", "\xEF\xBF\xBD\xEF\xBF\xBD"},                      // ill-formed UTF-8
  };
  for (const Case& c : cases) {
    const std::string bytes(c.bytes);
    const std::string shown(c.shown);
    // A unit name is split at "::", so the bytes end up in both the class name and the test name.
    const std::string name = "k" + bytes + "::c" + bytes;
    StringSink sink;
    auto junit = make_junit_formatter(sink, {});
    RunTally tally;
    // run_begin is not called, so the expected text starts at <testsuites>.
    junit->case_end(descriptor(name, CaseKind::Unit), CaseResult::failed_with_note("n" + bytes),
                    std::nullopt, "o" + bytes);
    tally.total = 1;
    tally.failed = 1;
    junit->run_end(tally);
    EXPECT_EQ(sink.text(),
              "<testsuites><testsuite name=\"test\" package=\"test\" id=\"0\" "
              "errors=\"0\" failures=\"1\" tests=\"1\" skipped=\"0\" >"
              "<testcase classname=\"k" +
                  shown + "\" name=\"c" + shown + "\" time=\"0\"><failure message=\"n" + shown +
                  "\" type=\"assert\"/><system-out><![CDATA[o" + shown +
                  "]]></system-out></testcase>"
                  "<system-out/><system-err/></testsuite></testsuites>\n")
        << testing::PrintToString(bytes);
  }
}

// The suite's name and package are the settings' (for the JUnit file, the
// executable's), escaped as any attribute value.
TEST(JunitFormatter, TheSuiteIsNamedByTheSettings) {
  const std::pair<std::string, std::string> rows[] = {
      {"cli_parse", "cli_parse"},
      {"a&b\"c\x01", "a&amp;b&quot;c\xE2\x90\x81"},
  };
  // The package gets a "p&" prefix so that it differs from the suite name; swapping the two
  // attributes would fail the test.
  for (const auto& [suite, shown] : rows) {
    StringSink sink;
    FormatterSettings settings;
    settings.junit_suite = suite;
    const std::string package = "p&" + suite;
    settings.junit_package = package;
    auto junit = make_junit_formatter(sink, settings);
    // Without a single finished case the suite element is still written, with zero counts and its
    // empty system-out and system-err.
    junit->run_end(RunTally{});
    EXPECT_EQ(sink.text(),
              "<testsuites><testsuite name=\"" + shown + "\" package=\"p&amp;" + shown +
                  "\" id=\"0\" errors=\"0\" failures=\"0\" tests=\"0\" "
                  "skipped=\"0\" ><system-out/><system-err/></testsuite></testsuites>\n");
  }
}

TEST(JunitFormatter, RunEndEmptiesTheList) {
  StringSink sink;
  auto junit = make_junit_formatter(sink, {});
  RunTally tally;
  junit->case_end(descriptor("p"), CaseResult::passed(), std::nullopt, "");
  junit->run_end(tally);
  // Clears the text but not the formatter, so a testcase found after the next run_end could come
  // only from a case the formatter had kept.
  sink.clear();
  junit->run_end(tally);
  EXPECT_EQ(sink.text().find("<testcase"), std::string::npos);
}

// JunitFormatter overrides none of the listing hooks, so this pins down that the inherited ones
// leave the sink untouched.
TEST(JunitFormatter, ListingHooksWriteNothing) {
  StringSink sink;
  auto junit = make_junit_formatter(sink, {});
  junit->list_begin();
  junit->list_entry(descriptor("p"), "test");
  junit->list_end(1, 0, 0);
  EXPECT_EQ(sink.text(), "");
}

}  // namespace
}  // namespace runner
