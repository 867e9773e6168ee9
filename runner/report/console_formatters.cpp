#include "runner/report/console_formatters.h"
#include "runner/concat.h"

#include <algorithm>
#include <vector>

#include "runner/report/durations.h"
#include "text/utf8.h"

namespace runner {

std::string console_case_name(const CaseDescriptor& descriptor) {
  std::string text = "test ";
  text += descriptor.name;
  if (!descriptor.ignore && descriptor.should_panic.mode != ShouldPanic::Mode::No) {
    text += " - should panic";
  }
  text += " ... ";
  return text;
}

std::string format_bench_summary(const BenchSummary& summary) {
  std::string text = std::to_string(summary.median_ns) + " ns/iter (+/- " +
                     std::to_string(summary.deviation_ns) + ")";
  if (summary.mib_per_second != 0) {
    text += concat({" = ", std::to_string(summary.mib_per_second), " MB/s"});
  }
  return text;
}

namespace {

// Shared by both formats: writing pieces, coloured words, the result
// sections and the result line.
class ConsoleBase : public ReportFormatter {
 public:
  ConsoleBase(OutputSink& out, ConsoleSettings settings)
      : out_(out), settings_(std::move(settings)) {}

  // Both console formats list a case as "name: kind".
  std::error_code list_begin() override { return {}; }
  std::error_code list_entry(const CaseDescriptor& descriptor,
                             std::string_view kind_word) override {
    std::string line(descriptor.name);
    line += ": ";
    line += kind_word;
    line += '\n';
    return plain(line);
  }

 protected:
  std::error_code plain(std::string_view text) {
    if (auto error = out_.write(text))
      return error;
    return out_.flush();
  }

  std::error_code colored(std::string_view word, TermColor color) {
    const Palette& palette = settings_.palette;
    if (!palette.enabled)
      return plain(word);
    if (palette.flush_around) {
      if (auto error = out_.flush())
        return error;
    }
    if (auto error = out_.write(palette.set[static_cast<std::size_t>(color)]))
      return error;
    if (auto error = out_.write(word))
      return error;
    if (palette.flush_around) {
      if (auto error = out_.flush())
        return error;
    }
    if (auto error = out_.write(palette.reset))
      return error;
    return out_.flush();
  }

  // "\n" + title + ":\n", the outputs that are not empty, the title again
  // and the sorted names.
  std::error_code section(std::string_view title, const std::vector<CaseOutput>& entries) {
    std::string heading = "\n";
    heading += title;
    heading += ":\n";
    if (auto error = plain(heading))
      return error;
    std::string outputs;
    std::vector<std::string_view> names;
    names.reserve(entries.size());
    for (const CaseOutput& entry : entries) {
      names.push_back(entry.descriptor.name);
      if (entry.output.empty())
        continue;
      outputs += "---- ";
      outputs += entry.descriptor.name;
      outputs += " stdout ----\n";
      text::append_lossy_utf8(outputs, entry.output);
      outputs += '\n';
    }
    if (!outputs.empty()) {
      if (auto error = plain("\n"))
        return error;
      if (auto error = plain(outputs))
        return error;
    }
    if (auto error = plain(heading))
      return error;
    std::sort(names.begin(), names.end());
    std::string listing;
    for (std::string_view name : names) {
      listing += "    ";
      listing += name;
      listing += '\n';
    }
    return plain(listing);
  }

  std::error_code result_line(const RunTally& tally) {
    if (auto error = plain("\ntest result: "))
      return error;
    if (tally.failed == 0) {
      if (auto error = colored("ok", TermColor::Green))
        return error;
    } else {
      if (auto error = colored("FAILED", TermColor::Red))
        return error;
    }
    std::string rest = concat(
        {". ", std::to_string(tally.passed), " passed; ", std::to_string(tally.failed), " failed; ",
         std::to_string(tally.ignored), " ignored; ", std::to_string(tally.measured), " measured; ",
         std::to_string(tally.filtered_out), " filtered out"});
    if (tally.exec_time)
      rest += concat({"; finished in ", format_run_duration(*tally.exec_time)});
    rest += "\n\n";
    return plain(rest);
  }

  std::error_code running_line(std::size_t count, std::optional<std::uint64_t> seed) {
    std::string line =
        concat({"\nrunning ", std::to_string(count), count == 1 ? " test" : " tests"});
    if (seed)
      line += concat({" (shuffle seed: ", std::to_string(*seed), ")"});
    line += '\n';
    return plain(line);
  }

  std::error_code timeout_line(const CaseDescriptor& descriptor) {
    std::string line = "test ";
    line += descriptor.name;
    line += " has been running for over 60 seconds\n";
    return plain(line);
  }

  OutputSink& out_;
  ConsoleSettings settings_;
};

class PrettyFormatter final : public ConsoleBase {
 public:
  using ConsoleBase::ConsoleBase;

  std::error_code list_end(std::size_t tests, std::size_t benchmarks, std::size_t) override {
    std::string text;
    if (tests != 0 || benchmarks != 0)
      text += '\n';
    text += concat({counted(tests, "test"), ", ", counted(benchmarks, "benchmark"), "\n"});
    return plain(text);
  }

  std::error_code run_begin(std::size_t count, std::optional<std::uint64_t> seed) override {
    return running_line(count, seed);
  }
  std::error_code case_begin(const CaseDescriptor& descriptor) override {
    if (settings_.multithreaded)
      return {};
    return plain(console_case_name(descriptor));
  }
  std::error_code case_timeout(const CaseDescriptor& descriptor) override {
    return timeout_line(descriptor);
  }
  std::error_code case_end(const CaseDescriptor& descriptor, const CaseResult& result,
                           std::optional<Duration> duration, std::string_view,
                           const RunTally&) override {
    if (settings_.multithreaded) {
      if (auto error = plain(console_case_name(descriptor)))
        return error;
    }
    using Kind = CaseResult::Kind;
    std::error_code error;
    switch (result.kind) {
      case Kind::Passed:
        error = colored("ok", TermColor::Green);
        break;
      case Kind::Failed:
      case Kind::FailedWithNote:
        error = colored("FAILED", TermColor::Red);
        break;
      case Kind::Ignored:
        if (descriptor.ignore_message) {
          error = colored(concat({"ignored, ", *descriptor.ignore_message}), TermColor::Yellow);
        } else {
          error = colored("ignored", TermColor::Yellow);
        }
        break;
      case Kind::Measured:
        error = colored("bench", TermColor::Cyan);
        if (!error)
          error = plain(concat({": ", format_bench_summary(result.bench)}));
        break;
      case Kind::OverTimeLimit:
        error = colored("FAILED (time limit exceeded)", TermColor::Red);
        break;
    }
    if (error)
      return error;
    if (settings_.time_options && duration) {
      const std::string text = concat({" <", format_case_duration(*duration), ">"});
      const TimeThresholds& limits = *settings_.time_options;
      if (limits.is_critical(descriptor.kind, *duration)) {
        error = colored(text, TermColor::Red);
      } else if (limits.is_warn(descriptor.kind, *duration)) {
        error = colored(text, TermColor::Yellow);
      } else {
        error = plain(text);
      }
      if (error)
        return error;
    }
    return plain("\n");
  }
  std::error_code run_end(const RunTally& tally, bool& succeeded) override {
    if (settings_.show_output) {
      if (auto error = section("successes", tally.successes))
        return error;
    }
    if (tally.failed != 0) {
      if (!tally.failures.empty()) {
        if (auto error = section("failures", tally.failures))
          return error;
      }
      if (!tally.time_failures.empty()) {
        if (auto error = section("failures (time limit exceeded)", tally.time_failures)) {
          return error;
        }
      }
    }
    if (auto error = result_line(tally))
      return error;
    succeeded = tally.failed == 0;
    return {};
  }

 private:
  static std::string counted(std::size_t count, std::string_view word) {
    std::string text = std::to_string(count) + " ";
    text += word;
    if (count != 1)
      text += 's';
    return text;
  }
};

// Marks per line before the progress mark closes it.
constexpr std::size_t kTerseColumns = 88;

class TerseFormatter final : public ConsoleBase {
 public:
  using ConsoleBase::ConsoleBase;

  std::error_code list_end(std::size_t, std::size_t, std::size_t) override { return {}; }

  std::error_code run_begin(std::size_t count, std::optional<std::uint64_t> seed) override {
    total_ = count;
    return running_line(count, seed);
  }
  std::error_code case_begin(const CaseDescriptor& descriptor) override {
    if (descriptor.is_benchmark() && !settings_.multithreaded) {
      return plain(console_case_name(descriptor));
    }
    return {};
  }
  std::error_code case_timeout(const CaseDescriptor& descriptor) override {
    return timeout_line(descriptor);
  }
  std::error_code case_end(const CaseDescriptor& descriptor, const CaseResult& result,
                           std::optional<Duration>, std::string_view, const RunTally&) override {
    using Kind = CaseResult::Kind;
    switch (result.kind) {
      case Kind::Passed:
        return mark(".", TermColor::Green);
      case Kind::Ignored:
        return mark("i", TermColor::Yellow);
      case Kind::Failed:
      case Kind::FailedWithNote:
      case Kind::OverTimeLimit: {
        if (column_ != 0) {
          if (auto error = progress())
            return error;
        }
        ++progress_;
        std::string name(descriptor.name);
        name += " --- ";
        if (auto error = plain(name))
          return error;
        if (auto error = colored("FAILED", TermColor::Red))
          return error;
        return plain("\n");
      }
      case Kind::Measured: {
        if (settings_.multithreaded) {
          if (auto error = plain(console_case_name(descriptor)))
            return error;
        }
        if (auto error = colored("bench", TermColor::Cyan))
          return error;
        return plain(concat({": ", format_bench_summary(result.bench), "\n"}));
      }
    }
    return {};
  }
  std::error_code run_end(const RunTally& tally, bool& succeeded) override {
    if (settings_.show_output) {
      if (auto error = section("successes", tally.successes))
        return error;
    }
    if (tally.failed != 0) {
      if (auto error = section("failures", tally.failures))
        return error;
    }
    if (auto error = result_line(tally))
      return error;
    if (total_ == 1 && tally.ignores.size() == 1 && tally.ignores[0].descriptor.ignore_message) {
      const CaseDescriptor& ignored = tally.ignores[0].descriptor;
      std::string line = "test: ";
      line += ignored.name;
      line += ", ignore_message: ";
      line += *ignored.ignore_message;
      line += "\n\n";
      if (auto error = plain(line))
        return error;
    }
    succeeded = tally.failed == 0;
    return {};
  }

 private:
  std::error_code mark(std::string_view text, TermColor color) {
    if (auto error = colored(text, color))
      return error;
    ++progress_;
    ++column_;
    if (column_ % kTerseColumns == kTerseColumns - 1)
      return progress();
    return {};
  }
  std::error_code progress() {
    column_ = 0;
    return plain(concat({" ", std::to_string(progress_), "/", std::to_string(total_), "\n"}));
  }

  std::size_t progress_ = 0;
  std::size_t column_ = 0;
  std::size_t total_ = 0;
};

}  // namespace

std::unique_ptr<ReportFormatter> make_pretty_formatter(OutputSink& out, ConsoleSettings settings) {
  return std::make_unique<PrettyFormatter>(out, std::move(settings));
}

std::unique_ptr<ReportFormatter> make_terse_formatter(OutputSink& out, ConsoleSettings settings) {
  return std::make_unique<TerseFormatter>(out, std::move(settings));
}

}  // namespace runner
