// The `junit` report: an XML declaration at the start of the run, the rest
// of the document, on the same line, at its end.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runner/report/durations.h"
#include "runner/report/machine_formatters.h"
#include "runner/report/machine_text.h"

namespace runner {
namespace {

using detail::append_xml_escaped;

// Holds one finished case until run_end can write it. The output is an owned copy, since the view
// handed to case_end need not stay valid until then.
struct FinishedCase {
  CaseDescriptor descriptor;
  CaseResult result;
  Duration duration;
  std::string output;
};

class JunitFormatter final : public ReportFormatter {
 public:
  JunitFormatter(OutputSink& out, FormatterSettings settings)
      : out_(out),
        show_output_(settings.show_output),
        suite_(settings.junit_suite),
        package_(settings.junit_package) {}

  void run_begin(std::size_t /*count*/, std::optional<std::uint64_t> /*seed*/) override {
    out_.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    out_.flush();
  }

  void case_end(const CaseDescriptor& descriptor, const CaseResult& result,
                std::optional<Duration> duration, std::string_view output) override {
    // A case without a duration is kept as zero and so reports time="0".
    finished_.push_back(
        {descriptor, result, duration.value_or(Duration::zero()), std::string(output)});
  }

  // Builds the whole body in one string and hands it over in one write. The counts come from the
  // tally, not from the kept cases, so an ignored case can raise tests and skipped though it gets
  // no element of its own.
  void run_end(const RunTally& tally) override {
    std::string doc = "<testsuites><testsuite name=\"";
    append_xml_escaped(doc, suite_);
    doc += "\" package=\"";
    append_xml_escaped(doc, package_);
    doc += "\" id=\"0\" errors=\"0\" failures=\"" + std::to_string(tally.failed) + "\" tests=\"" +
           std::to_string(tally.total) + "\" skipped=\"" + std::to_string(tally.ignored) + "\" >";
    for (const FinishedCase& item : finished_)
      append_case(doc, item);
    doc += "<system-out/><system-err/></testsuite></testsuites>\n";
    // Empties the list so that a second run_end does not report the same cases again.
    finished_.clear();
    out_.write(doc);
    out_.flush();
  }

 private:
  void append_case(std::string& doc, const FinishedCase& item) const {
    using Kind = CaseResult::Kind;
    const std::pair<std::string, std::string> names =
        detail::junit_names(item.descriptor.name, item.descriptor.kind);
    // Writes the start tag up to its last attribute and leaves it open, so that each kind below
    // can end it with ">" before children or with "/>" when there are none. class_prefix is
    // appended unescaped, so it must be plain attribute text.
    const auto open = [&](std::string_view class_prefix) {
      doc += "<testcase classname=\"";
      doc += class_prefix;
      append_xml_escaped(doc, names.first);
      doc += "\" name=\"";
      append_xml_escaped(doc, names.second);
      doc += "\" time=\"";
      doc += format_seconds_shortest(item.duration);
      doc += '"';
    };
    const auto system_out = [&] {
      doc += "<system-out>";
      doc += detail::cdata_wrapped(item.output);
      doc += "</system-out>";
    };
    switch (item.result.kind) {
      case Kind::Passed:
        open("");
        // Passing output needs show_output as well; the failed kinds below show any output that is
        // not empty.
        if (show_output_ && !item.output.empty()) {
          doc += '>';
          system_out();
          doc += "</testcase>";
        } else {
          doc += "/>";
        }
        break;
      case Kind::Failed:
      case Kind::FailedWithNote:
        open("");
        doc += '>';
        if (item.result.kind == Kind::FailedWithNote) {
          doc += "<failure message=\"";
          append_xml_escaped(doc, item.result.note);
          doc += "\" type=\"assert\"/>";
        } else {
          doc += "<failure type=\"assert\"/>";
        }
        if (!item.output.empty())
          system_out();
        doc += "</testcase>";
        break;
      case Kind::OverEnsuredTime:
        // Captured output is dropped for this kind, whatever show_output says.
        open("");
        doc += "><failure type=\"timeout\"/></testcase>";
        break;
      case Kind::Ignored:
        break;
      case Kind::Measured:
        // A benchmark's time is its measured duration (zero when untimed).
        open("benchmark::");
        doc += " />";
        break;
    }
  }

  // Held by reference, so the sink must outlive the formatter.
  OutputSink& out_;
  bool show_output_;
  // Owned strings, read when run_end writes the suite's start tag.
  std::string suite_;
  std::string package_;
  std::vector<FinishedCase> finished_;
};

}  // namespace

std::unique_ptr<ReportFormatter> make_junit_formatter(OutputSink& out, FormatterSettings settings) {
  return std::make_unique<JunitFormatter>(out, settings);
}

}  // namespace runner
