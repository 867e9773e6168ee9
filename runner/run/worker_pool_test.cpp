#include "runner/run/worker_pool.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "runner/run/stop_cause.h"
#include "runner/test_support.h"

namespace runner {
namespace {

using namespace std::chrono_literals;
using test_support::test_case;
using Free = WorkerSlots::Free;

// Wait statuses as waitpid answers them on Linux.
constexpr int exited(int code) {
  return code << 8;
}
constexpr int killed_by(int signal) {
  return signal;
}

TEST(WorkerStatus, EncodingIsWaitpids) {
  EXPECT_TRUE(WIFEXITED(exited(3)));
  EXPECT_EQ(WEXITSTATUS(exited(3)), 3);
  EXPECT_TRUE(WIFSIGNALED(killed_by(SIGKILL)));
  EXPECT_EQ(WTERMSIG(killed_by(SIGKILL)), SIGKILL);
}

TEST(ProcessEndNote, NamesTheSignalOrTheStatus) {
  const struct Row {
    int status;
    std::optional<CrashCause> crash;
    std::string note;
  } rows[] = {
      {killed_by(SIGSEGV), std::nullopt,
       "the case's process was ended by SIGSEGV: invalid memory reference"},
      {killed_by(SIGKILL), std::nullopt, "the case's process was ended by SIGKILL: killed"},
      {exited(3), std::nullopt, "the case's process exited with status 3"},
      {exited(0), std::nullopt, "the case's process exited with status 0"},
      // What the worker said before it died wins: the overflow, and the
      // signal a sanitizer's handler turned into an exit.
      {killed_by(SIGSEGV), CrashCause{SIGSEGV, true},
       "the case's process was ended by SIGSEGV: stack overflow"},
      {exited(1), CrashCause{SIGFPE, false},
       "the case's process was ended by SIGFPE: erroneous arithmetic operation"},
  };
  for (const Row& row : rows)
    EXPECT_EQ(process_end_note(row.status, row.crash), row.note);
}

worker::Done passed_in(Duration duration) {
  worker::Done done;
  done.duration = duration;
  return done;
}

TEST(WorkerSlots, AnIdleWorkerFirstThenAnEmptySlot) {
  WorkerSlots slots(3);
  EXPECT_EQ(slots.free_slot()->state, Free::State::Empty);
  EXPECT_EQ(slots.free_slot()->slot, 0u);
  slots.started(1, 101);
  EXPECT_EQ(slots.free_slot()->slot, 1u);
  EXPECT_EQ(slots.free_slot()->state, Free::State::Idle);
  slots.assign(1, 7, test_case("a"));
  EXPECT_EQ(slots.free_slot()->slot, 0u);
  EXPECT_EQ(slots.free_slot()->state, Free::State::Empty);
  slots.started(0, 100);
  slots.started(2, 102);
  slots.assign(0, 8, test_case("b"));
  slots.assign(2, 9, test_case("c"));
  EXPECT_EQ(slots.free_slot(), std::nullopt);
  EXPECT_EQ(slots.running(), (std::vector<pid_t>{100, 101, 102}));
}

// A case's report holds what it streamed and what its worker judged; the
// worker then waits for the next one.
TEST(WorkerSlots, DoneReportsTheStreamedOutput) {
  WorkerSlots slots(1);
  slots.started(0, 100);
  slots.assign(0, 4, test_case("a"));
  slots.output(0, "first ");
  EXPECT_EQ(slots.output_so_far(4), "first ");
  slots.output(0, "line\n");
  const std::optional<CaseReport> report = slots.done(0, passed_in(3ms));
  ASSERT_TRUE(report);
  EXPECT_EQ(report->sequence, 4u);
  EXPECT_EQ(report->descriptor.name, "a");
  EXPECT_EQ(report->output, "first line\n");
  EXPECT_EQ(report->result.kind, CaseResult::Kind::Passed);
  EXPECT_EQ(report->duration, Duration(3ms));
  // Its report is on its way: nothing more of it here.
  EXPECT_EQ(slots.output_so_far(4), std::nullopt);
  EXPECT_EQ(slots.over_time_limit(4, 1s), std::nullopt);
  EXPECT_EQ(slots.free_slot()->state, Free::State::Idle);
  // The next case starts with nothing of the last one.
  slots.assign(0, 5, test_case("b"));
  EXPECT_EQ(slots.output_so_far(5), "");
  EXPECT_EQ(slots.done(0, {})->output, "");
  // Nothing runs: nothing is done, what comes is dropped.
  slots.output(0, "stray");
  EXPECT_EQ(slots.done(0, {}), std::nullopt);
}

// A worker that ends fails the case it ran, with what it wrote and why.
TEST(WorkerSlots, AnEndFailsTheCaseWithANote) {
  const struct Row {
    std::optional<CrashCause> crash;
    std::optional<std::chrono::seconds> over_limit;
    int status;
    std::string note;
  } rows[] = {
      {std::nullopt, std::nullopt, exited(3), "the case's process exited with status 3"},
      {CrashCause{SIGSEGV, true}, std::nullopt, killed_by(SIGSEGV),
       "the case's process was ended by SIGSEGV: stack overflow"},
      {std::nullopt, 2s, killed_by(SIGKILL), time_limit_note(2s)},
  };
  for (const Row& row : rows) {
    WorkerSlots slots(1);
    slots.started(0, 100);
    slots.assign(0, 3, test_case("a"));
    slots.output(0, "unfinished");
    if (row.crash)
      slots.crashed(0, *row.crash);
    if (row.over_limit) {
      EXPECT_EQ(slots.over_time_limit(3, *row.over_limit), 100);
    }
    const std::optional<CaseReport> report = slots.ended(0, row.status);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->sequence, 3u);
    EXPECT_EQ(report->result.kind, CaseResult::Kind::FailedWithNote);
    EXPECT_EQ(report->result.note, row.note);
    EXPECT_EQ(report->output, "unfinished\n");
    // The slot is empty: a worker may start there.
    EXPECT_EQ(slots.pid(0), 0);
    EXPECT_EQ(slots.free_slot()->state, Free::State::Empty);
  }
  // An idle worker that ends leaves no report, and the next one starts
  // with nothing of its crash.
  WorkerSlots slots(1);
  slots.started(0, 100);
  slots.crashed(0, {SIGABRT, false});
  EXPECT_EQ(slots.ended(0, exited(0)), std::nullopt);
  slots.started(0, 101);
  slots.assign(0, 1, test_case("a"));
  EXPECT_EQ(slots.ended(0, exited(2))->result.note, "the case's process exited with status 2");
}

TEST(WorkerSlots, ASpawnErrorIsTakenOnce) {
  WorkerSlots slots(1);
  slots.started(0, 100);
  slots.assign(0, 6, test_case("a"));
  worker::Done refused;
  refused.spawn_error = 22;
  EXPECT_TRUE(slots.done(0, std::move(refused)));
  EXPECT_EQ(slots.take_spawn_error(5), std::nullopt);
  EXPECT_EQ(slots.take_spawn_error(6), 22);
  EXPECT_EQ(slots.take_spawn_error(6), std::nullopt);
}

}  // namespace
}  // namespace runner
