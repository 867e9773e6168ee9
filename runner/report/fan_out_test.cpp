#include "runner/report/fan_out.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/concat.h"
#include "runner/report/test_support.h"

namespace runner {
namespace {

// Writes the name of each event, prefixed by its own name, to its sink; a
// case's end with its duration, in nanoseconds, when it has one.
class Naming final : public ReportFormatter {
 public:
  Naming(std::string name, OutputSink& out) : name_(std::move(name)), out_(out) {}

  void list_begin() override { say("list_begin"); }
  void list_entry(const CaseDescriptor& d, std::string_view word) override {
    say(concat({"list_entry ", d.name, " ", word}));
  }
  void list_end(std::size_t, std::size_t, std::size_t) override { say("list_end"); }
  void run_begin(std::size_t, std::optional<std::uint64_t>) override { say("run_begin"); }
  void case_begin(const CaseDescriptor& d) override { say(concat({"case_begin ", d.name})); }
  void case_running_long(const CaseDescriptor& d) override {
    say(concat({"case_running_long ", d.name}));
  }
  void case_end(const CaseDescriptor& d, const CaseResult&, std::optional<Duration> duration,
                std::string_view) override {
    say(concat({"case_end ", d.name,
                duration ? concat({" ", std::to_string(duration->count()), "ns"}) : ""}));
  }
  void run_end(const RunTally&) override { say("run_end"); }

 private:
  void say(std::string_view event) { out_.write(concat({name_, ": ", event, "\n"})); }

  std::string name_;
  OutputSink& out_;
};

// Every event reaches each formatter, in the order they were added.
TEST(FanOutFormatter, HandsEachEventToEachInOrder) {
  test_support::RecordingSink sink;  // both write here, to show the order
  Naming first("1", sink);
  Naming second("2", sink);
  FanOutFormatter fan_out;
  fan_out.add(first, sink);
  fan_out.add(second, sink);
  const CaseDescriptor a = test_support::test_case("a");
  fan_out.list_begin();
  fan_out.list_entry(a, "test");
  fan_out.list_end(1, 0, 0);
  fan_out.run_begin(1, std::nullopt);
  fan_out.case_begin(a);
  fan_out.case_running_long(a);
  fan_out.case_end(a, CaseResult::passed(), std::nullopt, "");
  fan_out.run_end(RunTally{});
  std::string expected;
  for (const char* event : {"list_begin", "list_entry a test", "list_end", "run_begin",
                            "case_begin a", "case_running_long a", "case_end a", "run_end"}) {
    expected += concat({"1: ", event, "\n2: ", event, "\n"});
  }
  EXPECT_EQ(sink.text, expected);
  EXPECT_FALSE(fan_out.error());
}

// Each formatter is handed the duration of a case it was added for: what
// the report shows, or what the run measured.
TEST(FanOutFormatter, HandsEachTheDurationItWasAddedFor) {
  test_support::RecordingSink sink;
  Naming reported("reported", sink);
  Naming measured("measured", sink);
  FanOutFormatter fan_out;
  fan_out.add(reported, sink);
  fan_out.add(measured, sink, CaseTimes::Measured);
  const CaseDescriptor a = test_support::test_case("a");
  fan_out.case_end(a, CaseResult::passed(), std::nullopt, Duration(5), "");
  fan_out.case_end(a, CaseResult::passed(), Duration(7), Duration(7), "");
  fan_out.case_end(a, CaseResult::passed(), Duration(9), "");
  EXPECT_EQ(sink.text,
            "reported: case_end a\nmeasured: case_end a 5ns\n"
            "reported: case_end a 7ns\nmeasured: case_end a 7ns\n"
            "reported: case_end a 9ns\nmeasured: case_end a 9ns\n");
}

// The event that meets a write error goes no further, and nothing after it
// goes anywhere; the error is the failed sink's.
TEST(FanOutFormatter, NothingIsHandedOnAfterAWriteError) {
  for (const bool first_fails : {true, false}) {
    SCOPED_TRACE(first_fails ? "first fails" : "second fails");
    test_support::FailingSink failing(1);  // its first event gets through
    test_support::RecordingSink working;
    Naming first("1", first_fails ? static_cast<OutputSink&>(failing) : working);
    Naming second("2", first_fails ? static_cast<OutputSink&>(working) : failing);
    FanOutFormatter fan_out;
    fan_out.add(first, first_fails ? static_cast<OutputSink&>(failing) : working);
    fan_out.add(second, first_fails ? static_cast<OutputSink&>(working) : failing);
    const CaseDescriptor a = test_support::test_case("a");
    fan_out.case_begin(a);
    EXPECT_FALSE(fan_out.error());
    fan_out.case_end(a, CaseResult::passed(), std::nullopt, "");
    EXPECT_EQ(fan_out.error(), std::error_code(EPIPE, std::system_category()));
    fan_out.run_end(RunTally{});
    // The failing sink was asked twice: its second write failed.
    EXPECT_EQ(failing.attempts, 2u);
    EXPECT_EQ(working.text, first_fails ? "2: case_begin a\n" : "1: case_begin a\n1: case_end a\n");
  }
}

}  // namespace
}  // namespace runner
