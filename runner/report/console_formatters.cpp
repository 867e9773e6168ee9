/*
 * Turns the events of a test run into console text, with either a line or a mark for a case. Text
 * goes through plain() and colored() in a shared base, which write to the sink and flush or, while
 * a OneWrite lives, append to a buffer that goes out when it is destroyed. The hooks are meant to
 * come as run_begin, then case_begin and case_end for a case, then run_end; the terse format takes
 * its total from run_begin. With several threads, names wait for case_end, so that the lines of
 * different cases do not mix.
 */
#include "runner/report/console_formatters.h"

#include <algorithm>
#include <vector>

#include "runner/concat.h"
#include "runner/report/durations.h"
#include "text/utf8.h"

namespace runner {

// A median of 1200 with a deviation of 30 gives "1200 ns/iter (+/- 30)". A throughput of 0 counts
// as none, and the " = N MB/s" part is then left out.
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
// sections and the result line. Every piece is flushed as it is written, so
// a partial line shows while a case runs; what a case's end writes is held
// and written at once (OneWrite).
class ConsoleBase : public ReportFormatter {
 public:
  ConsoleBase(OutputSink& out, FormatterSettings settings)
      : out_(out), settings_(std::move(settings)) {}

  // Both console formats list a case as "name: kind".
  void list_entry(const CaseDescriptor& descriptor, std::string_view kind_word) override {
    std::string line(descriptor.name);
    line += ": ";
    line += kind_word;
    line += '\n';
    plain(line);
  }

  void case_running_long(const CaseDescriptor& descriptor) override {
    std::string line = "test ";
    line += descriptor.name;
    line += " has been running for over 60 seconds\n";
    plain(line);
  }

 protected:
  // While alive, every piece is held; then they go out in one write, so that
  // what cases write without capture cannot land inside a result line. The
  // pieces are held in the formatter's own buffer, which keeps its room from
  // one line to the next.
  class OneWrite {
   public:
    // Only one may live at a time: a second would clear the pieces held so far, and its end would
    // stop the holding for the first.
    explicit OneWrite(ConsoleBase& formatter) : formatter_(formatter) {
      formatter_.line_.clear();
      formatter_.held_ = &formatter_.line_;
    }
    ~OneWrite() {
      // held_ has to be reset before plain() is called; otherwise plain() would append the buffer
      // to itself and nothing would reach the sink.
      formatter_.held_ = nullptr;
      formatter_.plain(formatter_.line_);
    }
    // A copy's destructor would write the same held line a second time.
    OneWrite(const OneWrite&) = delete;
    OneWrite& operator=(const OneWrite&) = delete;

   private:
    ConsoleBase& formatter_;
  };

  // "test NAME ... ", or "test NAME - should panic ... " for an expected
  // failure that is not ignored.
  void case_name(const CaseDescriptor& descriptor) {
    plain("test ");
    plain(descriptor.name);
    if (!descriptor.ignore && descriptor.should_panic.mode != ShouldPanic::Mode::No)
      plain(" - should panic");
    plain(" ... ");
  }

  void plain(std::string_view text) {
    if (held_ != nullptr) {
      held_->append(text);
      return;
    }
    out_.write(text);
    out_.flush();
  }

  void colored(std::string_view word, TermColor color) {
    const Palette& palette = settings_.palette;
    if (!palette.enabled) {
      plain(word);
      return;
    }
    if (held_ != nullptr) {
      // Console attributes cannot change inside one write; on POSIX that
      // mode has no codes and changes nothing, so a held word loses nothing.
      held_->append(palette.set[static_cast<std::size_t>(color)]);
      held_->append(word);
      held_->append(palette.reset);
      return;
    }
    // With flush_around, earlier text is flushed before the set code and the word before the
    // reset, so neither is still waiting in the sink when the colour changes.
    if (palette.flush_around)
      out_.flush();
    out_.write(palette.set[static_cast<std::size_t>(color)]);
    out_.write(word);
    if (palette.flush_around)
      out_.flush();
    out_.write(palette.reset);
    out_.flush();
  }

  // "\n" + title + ":\n", the outputs that are not empty, the title again
  // and the sorted names.
  void section(std::string_view title, const std::vector<CaseOutput>& entries) {
    // The heading goes out twice, above the outputs and above the names. When all outputs are
    // empty, the two stand directly after each other.
    std::string heading = "\n";
    heading += title;
    heading += ":\n";
    plain(heading);
    std::string outputs;
    // Views of the names held by the entries, so nothing is copied. Sorting them affects the
    // listing only; the outputs keep the order of the entries.
    std::vector<std::string_view> names;
    names.reserve(entries.size());
    for (const CaseOutput& entry : entries) {
      names.push_back(entry.descriptor.name);
      if (entry.output.empty())
        continue;
      outputs += "---- ";
      outputs += entry.descriptor.name;
      outputs += " stdout ----\n";
      // Captured output can hold any bytes. Invalid UTF-8 is replaced, for example a lone 0xff by
      // U+FFFD.
      text::append_lossy_utf8(outputs, entry.output);
      outputs += '\n';
    }
    if (!outputs.empty()) {
      plain("\n");
      plain(outputs);
    }
    plain(heading);
    std::sort(names.begin(), names.end());
    std::string listing;
    for (std::string_view name : names) {
      listing += "    ";
      listing += name;
      listing += '\n';
    }
    plain(listing);
  }

  void result_line(const RunTally& tally) {
    // The leading newline ends a row of terse marks that is still open; after complete lines it
    // makes a blank line.
    plain("\ntest result: ");
    if (tally.succeeded()) {
      colored("ok", TermColor::Green);
    } else {
      colored("FAILED", TermColor::Red);
    }
    std::string rest = concat(
        {". ", std::to_string(tally.passed), " passed; ", std::to_string(tally.failed), " failed; ",
         std::to_string(tally.ignored), " ignored; ", std::to_string(tally.measured), " measured; ",
         std::to_string(tally.filtered_out), " filtered out"});
    // Without an exec_time the line ends after the filtered-out count. 1234 ms gives "; finished
    // in 1.23s".
    if (tally.exec_time)
      rest += concat({"; finished in ", format_run_duration(*tally.exec_time)});
    rest += "\n\n";
    plain(rest);
  }

  void running_line(std::size_t count, std::optional<std::uint64_t> seed) {
    std::string line =
        concat({"\nrunning ", std::to_string(count), count == 1 ? " test" : " tests"});
    if (seed)
      line += concat({" (shuffle seed: ", std::to_string(*seed), ")"});
    line += '\n';
    plain(line);
  }

  OutputSink& out_;
  FormatterSettings settings_;

 private:
  std::string* held_ = nullptr;  // set by a OneWrite
  std::string line_;             // what a OneWrite holds
};

class PrettyFormatter final : public ConsoleBase {
 public:
  using ConsoleBase::ConsoleBase;

  void list_end(std::size_t tests, std::size_t benchmarks, std::size_t) override {
    std::string text;
    // The blank line sets the counts apart from the entries above, so an empty listing starts
    // directly with "0 tests, 0 benchmarks".
    if (tests != 0 || benchmarks != 0)
      text += '\n';
    text += concat({counted(tests, "test"), ", ", counted(benchmarks, "benchmark"), "\n"});
    plain(text);
  }

  void run_begin(std::size_t count, std::optional<std::uint64_t> seed) override {
    running_line(count, seed);
  }
  void case_begin(const CaseDescriptor& descriptor) override {
    // On one thread the name shows while the case runs and case_end completes the line. With
    // several, text of another case could come in between, so case_end writes the name as well.
    if (!settings_.multithreaded) {
      const OneWrite name(*this);
      case_name(descriptor);
    }
  }
  void case_end(const CaseDescriptor& descriptor, const CaseResult& result,
                std::optional<Duration> duration, std::string_view) override {
    // Declared ahead of the first piece and destroyed on return, so the result, its time, the
    // newline and, with several threads, the name leave as one write.
    const OneWrite line(*this);
    if (settings_.multithreaded)
      case_name(descriptor);
    using Kind = CaseResult::Kind;
    switch (result.kind) {
      case Kind::Passed:
        colored("ok", TermColor::Green);
        break;
      case Kind::Failed:
      case Kind::FailedWithNote:
        colored("FAILED", TermColor::Red);
        break;
      case Kind::Ignored:
        if (descriptor.ignore_message) {
          colored(concat({"ignored, ", *descriptor.ignore_message}), TermColor::Yellow);
        } else {
          colored("ignored", TermColor::Yellow);
        }
        break;
      case Kind::Measured:
        colored("bench", TermColor::Cyan);
        plain(concat({": ", format_bench_summary(result.bench)}));
        break;
      case Kind::OverEnsuredTime:
        colored("FAILED (time limit exceeded)", TermColor::Red);
        break;
    }
    if (settings_.time_options && duration) {
      const std::string text = concat({" <", format_case_duration(*duration), ">"});
      const TimeThresholds& thresholds = *settings_.time_options;
      // Critical is asked first, so a duration that meets both limits is red, not yellow.
      if (thresholds.is_critical(descriptor.kind, *duration)) {
        colored(text, TermColor::Red);
      } else if (thresholds.is_warn(descriptor.kind, *duration)) {
        colored(text, TermColor::Yellow);
      } else {
        plain(text);
      }
    }
    plain("\n");
  }
  void run_end(const RunTally& tally) override {
    if (settings_.show_output)
      section("successes", tally.successes);
    // The failed count decides whether failures are listed at all, and an empty list then gets no
    // heading. The successes heading above appears even when the list is empty.
    if (tally.failed != 0) {
      if (!tally.failures.empty())
        section("failures", tally.failures);
      if (!tally.time_failures.empty())
        section("failures (time limit exceeded)", tally.time_failures);
    }
    result_line(tally);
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

// Works with two counters: column_ counts the marks on the current row and returns to 0 when
// progress() ends the row, while progress_ keeps growing through the run.
class TerseFormatter final : public ConsoleBase {
 public:
  using ConsoleBase::ConsoleBase;

  void run_begin(std::size_t count, std::optional<std::uint64_t> seed) override {
    total_ = count;
    running_line(count, seed);
  }
  void case_begin(const CaseDescriptor& descriptor) override {
    // Only a benchmark is named ahead, because its result is a full line. Other cases leave a
    // mark, or their name if they fail.
    if (descriptor.is_benchmark() && !settings_.multithreaded) {
      const OneWrite name(*this);
      case_name(descriptor);
    }
  }
  void case_end(const CaseDescriptor& descriptor, const CaseResult& result, std::optional<Duration>,
                std::string_view) override {
    const OneWrite marks(*this);
    using Kind = CaseResult::Kind;
    switch (result.kind) {
      case Kind::Passed:
        mark(".", TermColor::Green);
        break;
      case Kind::Ignored:
        mark("i", TermColor::Yellow);
        break;
      case Kind::Failed:
      case Kind::FailedWithNote:
      case Kind::OverEnsuredTime: {
        // A failure needs a line of its own, so an open row is closed first. After five marks in a
        // run of 9 this writes " 5/9" and a newline, then "bad --- FAILED". The failure is counted
        // after that, and column_ stays 0, so a second failure in a row writes no progress.
        if (column_ != 0)
          progress();
        ++progress_;
        std::string name(descriptor.name);
        name += " --- ";
        plain(name);
        colored("FAILED", TermColor::Red);
        plain("\n");
        break;
      }
      case Kind::Measured:
        // On one thread case_begin has already written the name.
        if (settings_.multithreaded)
          case_name(descriptor);
        colored("bench", TermColor::Cyan);
        plain(concat({": ", format_bench_summary(result.bench), "\n"}));
        break;
    }
  }
  void run_end(const RunTally& tally) override {
    if (settings_.show_output)
      section("successes", tally.successes);
    // Cases over their time limit get a FAILED line in case_end, but tally.time_failures is not
    // listed here.
    if (tally.failed != 0)
      section("failures", tally.failures);
    result_line(tally);
    // The message of an ignored case is shown only if that case was the whole run. total_ comes
    // from run_begin, so without that call this part is skipped.
    if (total_ == 1 && tally.ignores.size() == 1 && tally.ignores[0].descriptor.ignore_message) {
      const CaseDescriptor& ignored = tally.ignores[0].descriptor;
      std::string line = "test: ";
      line += ignored.name;
      line += ", ignore_message: ";
      line += *ignored.ignore_message;
      line += "\n\n";
      plain(line);
    }
  }

 private:
  void mark(std::string_view text, TermColor color) {
    colored(text, color);
    ++progress_;
    ++column_;
    // True at 87 marks, since 87 % 88 is 87. progress() then sets column_ to 0, so a full row
    // holds 87 marks, and the first one in a run of 100 ends with " 87/100".
    if (column_ % kTerseColumns == kTerseColumns - 1)
      progress();
  }
  void progress() {
    column_ = 0;
    plain(concat({" ", std::to_string(progress_), "/", std::to_string(total_), "\n"}));
  }

  std::size_t progress_ = 0;
  std::size_t column_ = 0;
  std::size_t total_ = 0;
};

}  // namespace

// The formatter keeps a reference to `out`, so the sink must outlive it; the settings become its
// own. The same holds for make_terse_formatter.
std::unique_ptr<ReportFormatter> make_pretty_formatter(OutputSink& out,
                                                       FormatterSettings settings) {
  return std::make_unique<PrettyFormatter>(out, std::move(settings));
}

std::unique_ptr<ReportFormatter> make_terse_formatter(OutputSink& out, FormatterSettings settings) {
  return std::make_unique<TerseFormatter>(out, std::move(settings));
}

}  // namespace runner
