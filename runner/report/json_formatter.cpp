// The `json` report: one JSON object per line, each line written at once.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "runner/report/durations.h"
#include "runner/report/machine_formatters.h"
#include "runner/report/machine_text.h"
#include "text/utf8.h"

namespace runner {
namespace {

using detail::append_json_escaped;

// Turns each event into one complete line, built in a local string and passed to write_line.
// Nothing is remembered between events, so no hook depends on an earlier one. Names, messages,
// paths and output go through append_json_escaped; the event and kind words go in raw and must not
// need escaping.
class JsonFormatter final : public ReportFormatter {
 public:
  JsonFormatter(OutputSink& out, bool show_output) : out_(out), show_output_(show_output) {}

  void list_begin() override { write_line("{ \"type\": \"suite\", \"event\": \"discovery\" }\n"); }

  void list_entry(const CaseDescriptor& descriptor, std::string_view kind_word) override {
    std::string line = "{ \"type\": \"";
    line += kind_word;
    line += "\", \"event\": \"discovered\", \"name\": \"";
    append_json_escaped(line, descriptor.name);
    line += "\", \"ignore\": ";
    line += descriptor.ignore ? "true" : "false";
    // The key is written even without a message, with an empty string as its value.
    line += ", \"ignore_message\": \"";
    // Escaped so that any message keeps the line valid JSON.
    if (descriptor.ignore_message)
      append_json_escaped(line, *descriptor.ignore_message);
    line += "\", \"source_path\": \"";
    append_json_escaped(line, descriptor.source_path);
    line += "\", \"start_line\": " + std::to_string(descriptor.start_line);
    line += ", \"start_col\": " + std::to_string(descriptor.start_col);
    line += ", \"end_line\": " + std::to_string(descriptor.end_line);
    line += ", \"end_col\": " + std::to_string(descriptor.end_col);
    line += " }\n";
    write_line(line);
  }

  void list_end(std::size_t tests, std::size_t benchmarks, std::size_t ignored) override {
    // Ignored cases are already counted among the tests and benchmarks, so they are not added to
    // the total: 2 tests, 0 benchmarks and 1 ignored give a total of 2.
    write_line("{ \"type\": \"suite\", \"event\": \"completed\", \"tests\": " +
               std::to_string(tests) + ", \"benchmarks\": " + std::to_string(benchmarks) +
               ", \"total\": " + std::to_string(tests + benchmarks) +
               ", \"ignored\": " + std::to_string(ignored) + " }\n");
  }

  void run_begin(std::size_t count, std::optional<std::uint64_t> seed) override {
    std::string line =
        "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": " + std::to_string(count);
    // Without a seed the key is left out, not written as null.
    if (seed)
      line += ", \"shuffle_seed\": " + std::to_string(*seed);
    line += " }\n";
    write_line(line);
  }

  void case_begin(const CaseDescriptor& descriptor) override { write_event("started", descriptor); }

  void case_running_long(const CaseDescriptor& descriptor) override {
    write_event("timeout", descriptor);
  }

  void case_end(const CaseDescriptor& descriptor, const CaseResult& result,
                std::optional<Duration> duration, std::string_view output) override {
    using Kind = CaseResult::Kind;
    std::string line;
    // A benchmark has an object type of its own and returns early; its duration and output are not
    // written.
    if (result.kind == Kind::Measured) {
      line = "{ \"type\": \"bench\", \"name\": \"";
      append_json_escaped(line, descriptor.name);
      line += "\", \"median\": " + std::to_string(result.bench.median_ns);
      line += ", \"deviation\": " + std::to_string(result.bench.deviation_ns);
      // Zero stands for no throughput, and the key is then left out.
      if (result.bench.mib_per_second != 0) {
        line += ", \"mib_per_second\": " + std::to_string(result.bench.mib_per_second);
      }
      line += " }\n";
      write_line(line);
      return;
    }
    // Every kind not singled out below counts as failed, FailedWithNote and OverEnsuredTime
    // included. A kind added to CaseResult would be reported as failed until it is handled here.
    std::string_view event = "failed";
    if (result.kind == Kind::Passed)
      event = "ok";
    if (result.kind == Kind::Ignored)
      event = "ignored";
    // put_failed_event in fatal_json.cpp spells out this same line for a case that ends the
    // process, so a change to the keys, their order or the spacing has to be made there too.
    line = "{ \"type\": \"test\", \"name\": \"";
    append_json_escaped(line, descriptor.name);
    line += "\", \"event\": \"";
    line += event;
    line += '"';
    // Tests for presence, not for a value: a duration of 0ns is still written, as 0, and 1500ms as
    // 1.5.
    if (duration)
      line += ", \"exec_time\": " + format_seconds_shortest(*duration);
    // Without show_output_ only a passed case loses its output. Empty output gives no key for any
    // kind.
    if (!output.empty() && (show_output_ || result.kind != Kind::Passed)) {
      line += ", \"stdout\": \"";
      // A case may print any bytes, while JSON text must be valid Unicode, so ill-formed UTF-8 is
      // replaced before the escaping.
      append_json_escaped(line, text::to_lossy_utf8(output));
      line += '"';
    }
    // At most one of these explanations is written. The text for an ignored case comes from its
    // descriptor, the note of a failed one from its result.
    if (result.kind == Kind::FailedWithNote) {
      line += ", \"message\": \"";
      append_json_escaped(line, result.note);
      line += '"';
    } else if (result.kind == Kind::Ignored && descriptor.ignore_message) {
      line += ", \"message\": \"";
      append_json_escaped(line, *descriptor.ignore_message);
      line += '"';
    } else if (result.kind == Kind::OverEnsuredTime) {
      line += ", \"reason\": \"time limit exceeded\"";
    }
    line += " }\n";
    write_line(line);
  }

  void run_end(const RunTally& tally) override {
    std::string line = "{ \"type\": \"suite\", \"event\": \"";
    // The verdict is the tally's own; the counts below are only printed and play no part in it
    // here.
    line += tally.succeeded() ? "ok" : "failed";
    line += "\", \"passed\": " + std::to_string(tally.passed);
    line += ", \"failed\": " + std::to_string(tally.failed);
    line += ", \"ignored\": " + std::to_string(tally.ignored);
    line += ", \"measured\": " + std::to_string(tally.measured);
    line += ", \"filtered_out\": " + std::to_string(tally.filtered_out);
    if (tally.exec_time)
      line += ", \"exec_time\": " + format_seconds_shortest(*tally.exec_time);
    line += " }\n";
    write_line(line);
  }

 private:
  void write_event(std::string_view event, const CaseDescriptor& descriptor) {
    std::string line = "{ \"type\": \"test\", \"event\": \"";
    line += event;
    line += "\", \"name\": \"";
    append_json_escaped(line, descriptor.name);
    line += "\" }\n";
    write_line(line);
  }

  // The whole line, line feed included, in one write.
  void write_line(std::string_view line) {
    // Flushed after each line so that a program reading along gets an event when it happens.
    // Neither call is checked: the sink keeps its first error for the run loop to find.
    out_.write(line);
    out_.flush();
  }

  OutputSink& out_;
  bool show_output_;
};

}  // namespace

std::unique_ptr<ReportFormatter> make_json_formatter(OutputSink& out, FormatterSettings settings) {
  // Of the settings only show_output matters here; palette, time options and JUnit names have no
  // effect on this format.
  return std::make_unique<JsonFormatter>(out, settings.show_output);
}

}  // namespace runner
