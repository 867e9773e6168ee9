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

using Tail = worker::WorkerOutput::Tail;
using EndCause = worker::EndCause;

TEST(PipeLossNote, NamesWhatTheCaseDidToWhichDescriptor) {
  EXPECT_EQ(pipe_loss_note(PipeLoss::Closed, 1021),
            "the case closed descriptor 1021, its process's pipe to the run");
  EXPECT_EQ(pipe_loss_note(PipeLoss::Replaced, 1021),
            "the case replaced descriptor 1021, its process's pipe to the run");
  EXPECT_EQ(pipe_loss_note(PipeLoss::WrittenTo, 7),
            "the case wrote to descriptor 7, its process's pipe to the run");
  EXPECT_EQ(exec_note("/usr/bin/true"),
            "the case's process ran another program (exec): /usr/bin/true");
}

TEST(WorkerSlots, AnIdleWorkerFirstThenAnEmptySlot) {
  WorkerSlots slots(3);
  EXPECT_EQ(slots.free_slot()->state, Free::State::Empty);
  EXPECT_EQ(slots.free_slot()->slot, 0u);
  slots.started(1, 101);
  EXPECT_EQ(slots.free_slot()->slot, 1u);
  EXPECT_EQ(slots.free_slot()->state, Free::State::Idle);
  slots.assign(1, 7, test_case("a"));
  EXPECT_TRUE(slots.busy(1));
  EXPECT_EQ(slots.free_slot()->slot, 0u);
  EXPECT_EQ(slots.free_slot()->state, Free::State::Empty);
  slots.started(0, 100);
  slots.started(2, 102);
  slots.assign(0, 8, test_case("b"));
  slots.assign(2, 9, test_case("c"));
  EXPECT_EQ(slots.free_slot(), std::nullopt);
  EXPECT_EQ(slots.running(), (std::vector<pid_t>{100, 101, 102}));
  EXPECT_EQ(slots.slot_running(9), 2u);
  EXPECT_EQ(slots.slot_running(6), std::nullopt);
}

// A case's report holds what came in full, then what is in its worker's
// memory; the worker then waits for the next one.
TEST(WorkerSlots, DoneReportsWhatCameAndTheTail) {
  WorkerSlots slots(1);
  slots.started(0, 100);
  slots.assign(0, 4, test_case("a"));
  slots.output(0, 1, "first ");
  EXPECT_EQ(slots.output_so_far(0, Tail{2, "li"}), "first li");
  const std::optional<CaseReport> report = slots.done(0, passed_in(3ms), Tail{2, "line\n"});
  ASSERT_TRUE(report);
  EXPECT_EQ(report->sequence, 4u);
  EXPECT_EQ(report->descriptor.name, "a");
  EXPECT_EQ(report->output, "first line\n");
  EXPECT_EQ(report->result.kind, CaseResult::Kind::Passed);
  EXPECT_EQ(report->duration, Duration(3ms));
  // Its report is on its way: nothing more of it here.
  EXPECT_EQ(slots.slot_running(4), std::nullopt);
  EXPECT_EQ(slots.over_time_limit(4, 1s), std::nullopt);
  EXPECT_EQ(slots.free_slot()->state, Free::State::Idle);
  // The next case starts with nothing of the last one.
  slots.assign(0, 5, test_case("b"));
  EXPECT_EQ(slots.output_so_far(0, Tail{3, ""}), "");
  EXPECT_EQ(slots.done(0, {}, Tail{3, ""})->output, "");
  // Nothing runs: nothing is done, what comes is dropped.
  slots.output(0, 4, "stray");
  EXPECT_EQ(slots.done(0, {}, Tail{4, ""}), std::nullopt);
}

// The tail of the generation that last came in full came with it: a
// worker that died between sending and starting over sent it already.
TEST(WorkerSlots, ATailOfTheLastFlushIsNoNews) {
  WorkerSlots slots(1);
  slots.started(0, 100);
  slots.assign(0, 1, test_case("a"));
  slots.output(0, 5, "sent in full");
  EXPECT_EQ(slots.output_so_far(0, Tail{5, "sent in full"}), "sent in full");
  EXPECT_EQ(slots.ended(0, killed_by(SIGKILL), Tail{5, "sent in full"}, {})->output,
            "sent in full\n");  // its note on a line of its own
}

// A case whose thread left the worker its last case: it takes no more.
TEST(WorkerSlots, ALastCaseRetiresItsWorker) {
  WorkerSlots slots(2);
  slots.started(0, 100);
  slots.assign(0, 1, test_case("a"));
  worker::Done last;
  last.last = true;
  ASSERT_TRUE(slots.done(0, std::move(last), {}));
  EXPECT_EQ(slots.free_slot()->slot, 1u);  // not the retired one
  EXPECT_EQ(slots.ended(0, exited(0), {}, {}), std::nullopt);
  EXPECT_EQ(slots.free_slot()->slot, 0u);  // empty again
}

// A worker that ends fails the case it ran, with what it wrote and why.
TEST(WorkerSlots, AnEndFailsTheCaseWithANote) {
  const struct Row {
    EndCause cause;
    std::optional<std::string> lost_link;
    std::optional<std::chrono::seconds> over_limit;
    int status;
    std::string note;
  } rows[] = {
      {{}, std::nullopt, std::nullopt, exited(3), "the case's process exited with status 3"},
      {{EndCause::Kind::Crashed, {SIGSEGV, true}, -1},
       std::nullopt,
       std::nullopt,
       killed_by(SIGSEGV),
       "the case's process was ended by SIGSEGV: stack overflow"},
      // What the worker said before it died wins over its status: the
      // signal a sanitizer's handler turned into an exit.
      {{EndCause::Kind::Crashed, {SIGFPE, false}, -1},
       std::nullopt,
       std::nullopt,
       exited(1),
       "the case's process was ended by SIGFPE: erroneous arithmetic operation"},
      {{EndCause::Kind::PipeClosed, {}, 1021},
       std::nullopt,
       std::nullopt,
       exited(0),
       pipe_loss_note(PipeLoss::Closed, 1021)},
      {{EndCause::Kind::PipeReplaced, {}, 1021},
       std::nullopt,
       std::nullopt,
       exited(0),
       pipe_loss_note(PipeLoss::Replaced, 1021)},
      // What the run saw wins over a signal it sent itself.
      {{},
       exec_note("/usr/bin/true"),
       std::nullopt,
       killed_by(SIGKILL),
       exec_note("/usr/bin/true")},
      {{},
       pipe_loss_note(PipeLoss::WrittenTo, 1021),
       std::nullopt,
       killed_by(SIGKILL),
       pipe_loss_note(PipeLoss::WrittenTo, 1021)},
      {{}, std::nullopt, 2s, killed_by(SIGKILL), time_limit_note(2s)},
  };
  for (const Row& row : rows) {
    WorkerSlots slots(1);
    slots.started(0, 100);
    slots.assign(0, 3, test_case("a"));
    slots.output(0, 1, "unfinished ");
    if (row.lost_link)
      slots.lost_link(0, *row.lost_link);
    if (row.over_limit) {
      EXPECT_EQ(slots.over_time_limit(3, *row.over_limit), 100);
    }
    const std::optional<CaseReport> report = slots.ended(0, row.status, Tail{2, "line"}, row.cause);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->sequence, 3u);
    EXPECT_EQ(report->result.kind, CaseResult::Kind::FailedWithNote);
    EXPECT_EQ(report->result.note, row.note);
    EXPECT_EQ(report->output, "unfinished line\n");
    // The slot is empty: a worker may start there.
    EXPECT_EQ(slots.pid(0), 0);
    EXPECT_EQ(slots.free_slot()->state, Free::State::Empty);
  }
  // An idle worker that ends leaves no report.
  WorkerSlots slots(1);
  slots.started(0, 100);
  EXPECT_EQ(slots.ended(0, exited(0), {}, {EndCause::Kind::Crashed, {SIGABRT, false}, -1}),
            std::nullopt);
  slots.started(0, 101);
  slots.assign(0, 1, test_case("a"));
  EXPECT_EQ(slots.ended(0, exited(2), {}, {})->result.note,
            "the case's process exited with status 2");
}

TEST(WorkerSlots, ASpawnErrorIsTakenOnce) {
  WorkerSlots slots(1);
  slots.started(0, 100);
  slots.assign(0, 6, test_case("a"));
  worker::Done refused;
  refused.spawn_error = 22;
  EXPECT_TRUE(slots.done(0, std::move(refused), {}));
  EXPECT_EQ(slots.take_spawn_error(5), std::nullopt);
  EXPECT_EQ(slots.take_spawn_error(6), 22);
  EXPECT_EQ(slots.take_spawn_error(6), std::nullopt);
}

}  // namespace
}  // namespace runner
