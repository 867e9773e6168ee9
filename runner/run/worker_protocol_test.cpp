#include "runner/run/worker_protocol.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

namespace runner::worker {
namespace {

using namespace std::chrono_literals;

RunSetup every_field_set() {
  RunSetup setup;
  setup.parent = 4242;
  setup.capture = false;
  setup.timed = true;
  TimeThresholds options;
  options.error_on_excess = true;
  options.unit = {1ms, 2ms};
  options.integration = {3ms, 4ms};
  options.doc_test = {5ms, 6ms};
  options.other = {7s, 8s};
  setup.time_options = options;
  setup.stack_size = 3 * 1024 * 1024;
  setup.backtrace = BacktraceStyle::Full;
  return setup;
}

TEST(WorkerRunSetup, ReadsBackWhatWasWritten) {
  for (const RunSetup& setup : {RunSetup{}, every_field_set()}) {
    const RunSetupBytes bytes = encode_run_setup(setup);
    ASSERT_EQ(bytes.view().size(), kRunSetupSize);
    EXPECT_EQ(decode_run_setup(bytes.view()), setup);
  }
  // Time options without their error flag, and the other backtrace styles.
  RunSetup setup = every_field_set();
  setup.time_options->error_on_excess = false;
  setup.backtrace = BacktraceStyle::Short;
  EXPECT_EQ(decode_run_setup(encode_run_setup(setup).view()), setup);
}

// Each field at its place and width, little-endian: the first bytes.
TEST(WorkerRunSetup, FieldsHaveFixedPlaces) {
  const std::string bytes(encode_run_setup(every_field_set()).view());
  EXPECT_EQ(bytes.substr(0, 4), std::string("\x92\x10\x00\x00", 4));  // 4242
  EXPECT_EQ(bytes[4], '\x0e');                                        // timed, options, error
  EXPECT_EQ(bytes[5], '\x02');                                        // full backtraces
  EXPECT_EQ(bytes.substr(6, 8), std::string("\x00\x00\x30\x00\x00\x00\x00\x00", 8));
}

TEST(WorkerRunSetup, RefusesWhatIsNoSetup) {
  const std::string bytes(encode_run_setup(RunSetup{}).view());
  EXPECT_FALSE(decode_run_setup(bytes.substr(0, kRunSetupSize - 1)));
  EXPECT_FALSE(decode_run_setup(bytes + "x"));
  std::string style = bytes;
  style[5] = '\x03';
  EXPECT_FALSE(decode_run_setup(style));
}

TEST(WorkerRunCase, ReadsBackWhatWasWritten) {
  for (const RunCase& run : {RunCase{0, false}, RunCase{42, true}, RunCase{~0ull, false}}) {
    const RunCaseBytes bytes = encode_run_case(run);
    ASSERT_EQ(bytes.view().size(), kRunCaseSize);
    EXPECT_EQ(decode_run_case(bytes.view()), run);
  }
  EXPECT_EQ(std::string(encode_run_case({258, true}).view()),
            std::string("\x02\x01\x00\x00\x00\x00\x00\x00\x01", 9));
  EXPECT_FALSE(decode_run_case(std::string("\x02\x01\x00\x00\x00\x00\x00\x00\x02", 9)));
  EXPECT_FALSE(decode_run_case("short"));
}

// A message as the reader takes it out of what it has read so far.
Message taken(std::string bytes) {
  Message message;
  EXPECT_EQ(take_message(bytes, message), Taking::Taken);
  EXPECT_EQ(bytes, "");
  return message;
}

TEST(WorkerMessages, OutputCarriesTheBytesAsWritten) {
  const std::string piece("a line\n\0\xff bytes", 16);
  const MessageBytes bytes = output_message(piece);
  EXPECT_EQ(bytes.view().size(), kHeaderSize + piece.size());
  const Message message = taken(std::string(bytes.view()));
  EXPECT_EQ(message.kind, MessageKind::Output);
  EXPECT_EQ(message.output, piece);
  // One message holds at most a piece that a pipe writes whole.
  const std::string long_text(kMaxOutputPiece + 10, 'x');
  EXPECT_EQ(output_message(long_text).view().size(), kMaxMessage);
  EXPECT_FALSE(output_message(long_text).cut());
}

TEST(WorkerMessages, CrashCarriesTheCause) {
  for (const CrashCause& cause : {CrashCause{SIGSEGV, true}, CrashCause{SIGABRT, false}}) {
    const Message message = taken(std::string(crash_message(cause).view()));
    EXPECT_EQ(message.kind, MessageKind::Crash);
    EXPECT_EQ(message.crash, cause);
  }
}

TEST(WorkerMessages, DoneCarriesTheJudgement) {
  Done with_note;
  with_note.result = CaseResult::failed_with_note("panic did not contain expected string\n");
  with_note.duration = 1500ms;
  Done measured;
  measured.result = CaseResult::measured({12, 3, 450});
  Done spawn_failed;
  spawn_failed.spawn_error = 22;
  for (const Done& done : {Done{}, with_note, measured, spawn_failed}) {
    const Message message = taken(done_message(done));
    EXPECT_EQ(message.kind, MessageKind::Done);
    EXPECT_EQ(message.done.result.kind, done.result.kind);
    EXPECT_EQ(message.done.result.note, done.result.note);
    EXPECT_EQ(message.done.result.bench.median_ns, done.result.bench.median_ns);
    EXPECT_EQ(message.done.result.bench.deviation_ns, done.result.bench.deviation_ns);
    EXPECT_EQ(message.done.result.bench.mib_per_second, done.result.bench.mib_per_second);
    EXPECT_EQ(message.done.duration, done.duration);
    EXPECT_EQ(message.done.spawn_error, done.spawn_error);
  }
}

// Messages arrive in pieces cut anywhere, several in one read.
TEST(WorkerMessages, TakenOnceWholeAndInOrder) {
  Done done;
  done.result = CaseResult::failed();
  const std::string stream = std::string(output_message("first\n").view()) +
                             std::string(output_message("second").view()) + done_message(done);
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    std::string inbox = stream.substr(0, cut);
    std::vector<MessageKind> kinds;
    std::string output;
    Message message;
    const auto take_all = [&] {
      Taking taking;
      while ((taking = take_message(inbox, message)) == Taking::Taken) {
        kinds.push_back(message.kind);
        output += message.output;
        message.output.clear();
      }
      EXPECT_EQ(taking, Taking::Incomplete);
    };
    take_all();
    inbox += stream.substr(cut);
    take_all();
    EXPECT_EQ(kinds, (std::vector<MessageKind>{MessageKind::Output, MessageKind::Output,
                                               MessageKind::Done}))
        << "cut at " << cut;
    EXPECT_EQ(output, "first\nsecond");
    EXPECT_EQ(inbox, "");
  }
}

TEST(WorkerMessages, WhatIsNoMessageIsGarbled) {
  Message message;
  std::string unknown("\x09\x00\x00\x00\x00", 5);
  EXPECT_EQ(take_message(unknown, message), Taking::Garbled);
  // Told by the header alone, before a body that may never come.
  std::string unknown_long("\x09\xff\xff\xff\x7f", 5);
  EXPECT_EQ(take_message(unknown_long, message), Taking::Garbled);
  std::string output_too_long("\x01\xff\xff\x00\x00", 5);
  EXPECT_EQ(take_message(output_too_long, message), Taking::Garbled);
  std::string crash(crash_message({SIGSEGV, false}).view());
  crash.back() = '\x02';  // neither overflow nor not
  EXPECT_EQ(take_message(crash, message), Taking::Garbled);
  std::string short_crash("\x03\x01\x00\x00\x00\x0b", 6);  // a Crash of one byte
  EXPECT_EQ(take_message(short_crash, message), Taking::Garbled);
  Done done;
  std::string result = done_message(done);
  result[kHeaderSize] = '\x7f';
  EXPECT_EQ(take_message(result, message), Taking::Garbled);
}

}  // namespace
}  // namespace runner::worker
