// What a run yields: the judgement of each case, the report a case's thread
// sends with the output it left, and the run's tally. Made by the run
// (runner/run/), read by the reports (runner/report/).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runner/bench.h"
#include "runner/case.h"
#include "runner/settings.h"

namespace runner {

// The judgement of one case.
struct CaseResult {
  enum class Kind : std::uint8_t {
    Passed,
    Failed,
    FailedWithNote,
    Ignored,
    Measured,
    // Passed, but took longer than --ensure-time lets a case of its kind.
    OverEnsuredTime
  };
  // The last kind: what a kind read as a number may be at most.
  static constexpr Kind kLastKind = Kind::OverEnsuredTime;
  Kind kind = Kind::Passed;
  std::string note;    // FailedWithNote
  BenchSummary bench;  // Measured

  static CaseResult passed() { return {}; }
  static CaseResult failed() { return {Kind::Failed, {}, {}}; }
  static CaseResult failed_with_note(std::string note) {
    return {Kind::FailedWithNote, std::move(note), {}};
  }
  static CaseResult ignored() { return {Kind::Ignored, {}, {}}; }
  static CaseResult measured(BenchSummary summary) { return {Kind::Measured, {}, summary}; }
  static CaseResult over_ensured_time() { return {Kind::OverEnsuredTime, {}, {}}; }

  // Whether it counts as a failure of the run.
  bool is_failure() const noexcept {
    return kind == Kind::Failed || kind == Kind::FailedWithNote || kind == Kind::OverEnsuredTime;
  }
};

// What a case's thread sends when its case ends.
struct CaseReport {
  std::size_t sequence = 0;  // position in the run order before shuffling
  CaseDescriptor descriptor;
  CaseResult result;
  // Present when the case was timed: with time options (--report-time,
  // --ensure-time), or for the JUnit file.
  std::optional<Duration> duration;
  std::string output;  // captured bytes

  // Fails the case with `note`, which then stands on a line of its own
  // after what the case wrote: for a case that never ended by itself.
  void fail_with_note(std::string note);
};

// A case with the output it left, as kept in the tally's lists.
struct CaseOutput {
  CaseDescriptor descriptor;
  std::string output;
};

struct RunTally {
  std::size_t total = 0;
  std::size_t passed = 0;
  std::size_t failed = 0;
  std::size_t ignored = 0;
  std::size_t measured = 0;
  std::size_t filtered_out = 0;
  std::optional<Duration> exec_time;  // the whole run, once it has ended
  std::vector<CaseOutput> successes;
  std::vector<CaseOutput> failures;
  std::vector<CaseOutput> ignores;
  std::vector<CaseOutput> time_failures;

  // Counts a case that is done and keeps its output in the list of its
  // result; a note is added to the output of a failure that has one.
  void record(CaseReport&& report);

  std::size_t current_test_count() const noexcept { return passed + failed + ignored + measured; }
  // Whether the run passed: the exit status and every format's verdict.
  bool succeeded() const noexcept { return failed == 0; }
};

}  // namespace runner
