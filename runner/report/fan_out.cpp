/*
 * Relays each report event to a list of formatters. Each hook wraps its arguments in a lambda, and
 * each() runs that over targets_, asking error() before every single hand-over. Targets must be
 * added before the first event, since one added later misses what has already passed.
 */
#include "runner/report/fan_out.h"

namespace runner {

void FanOutFormatter::add(ReportFormatter& formatter, const OutputSink& sink, CaseTimes times) {
  // Only addresses are kept, and one sink may stand behind several targets.
  targets_.push_back({&formatter, &sink, times});
}

std::error_code FanOutFormatter::error() const {
  for (const Target& target : targets_) {
    // Sinks are asked afresh on each call and no error is stored here. With several failed sinks,
    // the one added first wins, whichever failed earlier.
    if (target.sink->error())
      return target.sink->error();
  }
  return {};
}

void FanOutFormatter::list_begin() {
  each([](ReportFormatter& f, CaseTimes) { f.list_begin(); });
}

void FanOutFormatter::list_entry(const CaseDescriptor& descriptor, std::string_view kind_word) {
  each([&](ReportFormatter& f, CaseTimes) { f.list_entry(descriptor, kind_word); });
}

void FanOutFormatter::list_end(std::size_t tests, std::size_t benchmarks, std::size_t ignored) {
  each([&](ReportFormatter& f, CaseTimes) { f.list_end(tests, benchmarks, ignored); });
}

void FanOutFormatter::run_begin(std::size_t count, std::optional<std::uint64_t> seed) {
  each([&](ReportFormatter& f, CaseTimes) { f.run_begin(count, seed); });
}

void FanOutFormatter::case_begin(const CaseDescriptor& descriptor) {
  each([&](ReportFormatter& f, CaseTimes) { f.case_begin(descriptor); });
}

void FanOutFormatter::case_running_long(const CaseDescriptor& descriptor) {
  each([&](ReportFormatter& f, CaseTimes) { f.case_running_long(descriptor); });
}

void FanOutFormatter::case_end(const CaseDescriptor& descriptor, const CaseResult& result,
                               std::optional<Duration> duration, std::string_view output) {
  // Five arguments select the overload below; with both durations equal, a target's CaseTimes
  // makes no difference.
  case_end(descriptor, result, duration, duration, output);
}

void FanOutFormatter::case_end(const CaseDescriptor& descriptor, const CaseResult& result,
                               std::optional<Duration> reported, std::optional<Duration> measured,
                               std::string_view output) {
  each([&](ReportFormatter& f, CaseTimes times) {
    // With `reported` empty and `measured` 5ns, a Reported target gets no duration and a Measured
    // one gets 5ns.
    f.case_end(descriptor, result, times == CaseTimes::Measured ? measured : reported, output);
  });
}

void FanOutFormatter::run_end(const RunTally& tally) {
  each([&](ReportFormatter& f, CaseTimes) { f.run_end(tally); });
}

}  // namespace runner
