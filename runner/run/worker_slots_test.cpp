#include "runner/run/worker_slots.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <optional>
#include <string>
#include <variant>
#include <vector>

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

using namespace worker_end;
using EndCause = worker::EndCause;

// Every end's note, word for word: reports and their goldens show them.
TEST(WorkerEnd, EachEndHasItsNote) {
  const struct Row {
    WorkerEnd end;
    std::string note;
  } rows[] = {
      {Exited{3}, "the case's process exited with status 3"},
      {Exited{0}, "the case's process exited with status 0"},
      {Crashed{{SIGSEGV, false}},
       "the case's process was ended by SIGSEGV: invalid memory reference"},
      {Crashed{{SIGKILL, false}}, "the case's process was ended by SIGKILL: killed"},
      {Crashed{{SIGSEGV, true}}, "the case's process was ended by SIGSEGV: stack overflow"},
      {Crashed{{SIGFPE, false}},
       "the case's process was ended by SIGFPE: erroneous arithmetic operation"},
      {OverTimeLimit{2s}, "the case was still running after its time limit of 2s"},
      {LostPipe{PipeLoss::Closed, 1021},
       "the case closed descriptor 1021, its process's pipe to the run"},
      {LostPipe{PipeLoss::Replaced, 1021},
       "the case replaced descriptor 1021, its process's pipe to the run"},
      {LostPipe{PipeLoss::WrittenTo, 7},
       "the case wrote to descriptor 7, its process's pipe to the run"},
      {RanAnotherProgram{"/usr/bin/true"},
       "the case's process ran another program (exec): /usr/bin/true"},
  };
  for (const Row& row : rows)
    EXPECT_EQ(end_note(row.end), row.note);
}

// A reaped worker's end: its status, unless it left a cause in its memory.
TEST(WorkerEnd, AReapedWorkerShowsItsCauseElseItsStatus) {
  const struct Row {
    int status;
    EndCause cause;
    WorkerEnd end;
  } rows[] = {
      {exited(3), {}, Exited{3}},
      {exited(0), {}, Exited{0}},
      {killed_by(SIGSEGV), {}, Crashed{{SIGSEGV, false}}},
      {killed_by(SIGKILL), {}, Crashed{{SIGKILL, false}}},
      // What the worker said before it died wins: the overflow, and the
      // signal a sanitizer's handler turned into an exit.
      {killed_by(SIGSEGV),
       {EndCause::Kind::Crashed, {SIGSEGV, true}, -1},
       Crashed{{SIGSEGV, true}}},
      {exited(1), {EndCause::Kind::Crashed, {SIGFPE, false}, -1}, Crashed{{SIGFPE, false}}},
      // A pipe its case closed or replaced, which the worker found as the
      // case ended.
      {exited(0), {EndCause::Kind::PipeClosed, {}, 1021}, LostPipe{PipeLoss::Closed, 1021}},
      {exited(0), {EndCause::Kind::PipeReplaced, {}, 1021}, LostPipe{PipeLoss::Replaced, 1021}},
  };
  for (const Row& row : rows)
    EXPECT_EQ(reaped_end(row.status, row.cause), row.end) << end_note(row.end);
}

worker::Done passed_in(Duration duration) {
  worker::Done done;
  done.duration = duration;
  return done;
}

using Tail = worker::WorkerOutput::Tail;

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
  EXPECT_EQ(slots.ended(0, Crashed{{SIGKILL, false}}, Tail{5, "sent in full"})->output,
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
  EXPECT_EQ(slots.ended(0, Exited{0}, {}), std::nullopt);
  EXPECT_EQ(slots.free_slot()->slot, 0u);  // empty again
}

// A worker that ends fails the case it ran, with what it wrote and the
// note of its end: the first one the run found before it reaped it (the
// time limit's kill among them), else the one it shows once reaped.
TEST(WorkerSlots, AnEndFailsTheCaseWithTheNoteOfTheEndFoundFirst) {
  const struct Row {
    std::vector<WorkerEnd> found;
    WorkerEnd reaped;
    WorkerEnd end;
  } rows[] = {
      {{}, Exited{3}, Exited{3}},
      {{}, Crashed{{SIGSEGV, true}}, Crashed{{SIGSEGV, true}}},
      {{}, LostPipe{PipeLoss::Closed, 1021}, LostPipe{PipeLoss::Closed, 1021}},
      // What the run saw wins over a signal it sent itself.
      {{RanAnotherProgram{"/usr/bin/true"}},
       Crashed{{SIGKILL, false}},
       RanAnotherProgram{"/usr/bin/true"}},
      {{LostPipe{PipeLoss::WrittenTo, 1021}},
       Crashed{{SIGKILL, false}},
       LostPipe{PipeLoss::WrittenTo, 1021}},
      {{LostPipe{PipeLoss::Replaced, 1021}}, Exited{0}, LostPipe{PipeLoss::Replaced, 1021}},
      {{OverTimeLimit{2s}}, Crashed{{SIGKILL, false}}, OverTimeLimit{2s}},
      // The first end found is the case's.
      {{OverTimeLimit{2s}, RanAnotherProgram{"/usr/bin/sleep"}},
       Crashed{{SIGKILL, false}},
       OverTimeLimit{2s}},
      {{LostPipe{PipeLoss::WrittenTo, 1021}, OverTimeLimit{2s}},
       Crashed{{SIGKILL, false}},
       LostPipe{PipeLoss::WrittenTo, 1021}},
  };
  for (const Row& row : rows) {
    WorkerSlots slots(1);
    slots.started(0, 100);
    slots.assign(0, 3, test_case("a"));
    slots.output(0, 1, "unfinished ");
    for (const WorkerEnd& found : row.found) {
      if (const auto* over = std::get_if<OverTimeLimit>(&found)) {
        EXPECT_EQ(slots.over_time_limit(3, over->limit), 100);
      } else {
        slots.found_end(0, found);
      }
    }
    const std::optional<CaseReport> report = slots.ended(0, row.reaped, Tail{2, "line"});
    ASSERT_TRUE(report);
    EXPECT_EQ(report->sequence, 3u);
    EXPECT_EQ(report->result.kind, CaseResult::Kind::FailedWithNote);
    EXPECT_EQ(report->result.note, end_note(row.end));
    EXPECT_EQ(report->output, "unfinished line\n");
    // The slot is empty: a worker may start there.
    EXPECT_EQ(slots.pid(0), 0);
    EXPECT_EQ(slots.free_slot()->state, Free::State::Empty);
  }
  // An idle worker that ends leaves no report, whatever was found of it.
  WorkerSlots slots(1);
  slots.started(0, 100);
  slots.found_end(0, LostPipe{PipeLoss::WrittenTo, 1021});
  EXPECT_EQ(slots.ended(0, Crashed{{SIGABRT, false}}, {}), std::nullopt);
  // An end found of a worker's case is not the next one's.
  slots.started(0, 101);
  slots.assign(0, 1, test_case("a"));
  slots.found_end(0, RanAnotherProgram{"/usr/bin/true"});
  ASSERT_TRUE(slots.done(0, {}, {}));
  slots.assign(0, 2, test_case("b"));
  EXPECT_EQ(slots.ended(0, Exited{2}, {})->result.note, "the case's process exited with status 2");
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
