#include "runner/run/worker_protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace runner::worker {
namespace {

using namespace std::chrono_literals;

RunSetup every_field_set() {
  RunSetup setup;
  setup.parent = 4242;
  setup.nonce = 0x0123456789abcdef;
  setup.capture = false;
  setup.timed = true;
  setup.note_page = true;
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
  EXPECT_EQ(bytes.substr(4, 8), std::string("\xef\xcd\xab\x89\x67\x45\x23\x01", 8));
  EXPECT_EQ(bytes[12], '\x1e');  // timed, options, error, note page
  EXPECT_EQ(bytes[13], '\x02');  // full backtraces
  EXPECT_EQ(bytes.substr(14, 8), std::string("\x00\x00\x30\x00\x00\x00\x00\x00", 8));
}

TEST(WorkerRunSetup, RefusesWhatIsNoSetup) {
  const std::string bytes(encode_run_setup(RunSetup{}).view());
  EXPECT_FALSE(decode_run_setup(bytes.substr(0, kRunSetupSize - 1)));
  EXPECT_FALSE(decode_run_setup(bytes + "x"));
  std::string style = bytes;
  style[13] = '\x03';
  EXPECT_FALSE(decode_run_setup(style));
}

// The descriptors sit below the open-file limit (1024 at most), out of
// the way of those a case expects, never on the standard ones.
TEST(WorkerDescriptors, TheFourBelowTheLimit) {
  const Descriptors fds = worker_descriptors();
  EXPECT_GE(fds.command, 3);
  EXPECT_EQ(fds.report, fds.command + 1);
  EXPECT_EQ(fds.note_page, fds.command + 2);
  EXPECT_EQ(fds.output, fds.command + 3);
  EXPECT_LT(fds.output, 1024);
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

constexpr std::uint64_t kNonce = 0x5eed5eed5eed5eed;

// A message as the reader takes it out of what it has read so far.
Message taken(std::string bytes) {
  Message message;
  EXPECT_EQ(take_message(bytes, kNonce, message), Taking::Taken);
  EXPECT_EQ(bytes, "");
  return message;
}

std::string output_bytes(std::uint64_t generation, std::string_view bytes) {
  return std::string(output_head(kNonce, generation, bytes.size()).view()) + std::string(bytes);
}

TEST(WorkerMessages, OutputCarriesItsGenerationAndTheBytesAsWritten) {
  const std::string piece("a line\n\0\xff bytes", 16);
  const std::string bytes = output_bytes(7, piece);
  EXPECT_EQ(bytes.size(), kHeaderSize + 8 + piece.size());
  const Message message = taken(bytes);
  EXPECT_EQ(message.kind, MessageKind::Output);
  EXPECT_EQ(message.generation, 7u);
  EXPECT_EQ(message.output, piece);
  // As much as the shared memory holds.
  const std::string full(WorkerOutput::kCapacity, 'x');
  EXPECT_EQ(taken(output_bytes(8, full)).output, full);
}

TEST(WorkerMessages, DoneCarriesTheJudgement) {
  Done with_note;
  with_note.result = CaseResult::failed_with_note("panic did not contain expected string\n");
  with_note.duration = 1500ms;
  Done measured;
  measured.result = CaseResult::measured({12, 3, 450});
  Done spawn_failed;
  spawn_failed.spawn_error = 22;
  Done last;
  last.last = true;
  for (const Done& done : {Done{}, with_note, measured, spawn_failed, last}) {
    const Message message = taken(done_message(kNonce, done));
    EXPECT_EQ(message.kind, MessageKind::Done);
    EXPECT_EQ(message.done.result.kind, done.result.kind);
    EXPECT_EQ(message.done.result.note, done.result.note);
    EXPECT_EQ(message.done.result.bench.median_ns, done.result.bench.median_ns);
    EXPECT_EQ(message.done.result.bench.deviation_ns, done.result.bench.deviation_ns);
    EXPECT_EQ(message.done.result.bench.mib_per_second, done.result.bench.mib_per_second);
    EXPECT_EQ(message.done.duration, done.duration);
    EXPECT_EQ(message.done.spawn_error, done.spawn_error);
    EXPECT_EQ(message.done.last, done.last);
  }
  // A note is cut where a message would say too much.
  Done long_note;
  long_note.result = CaseResult::failed_with_note(std::string(kMaxNote + 10, 'n'));
  EXPECT_EQ(taken(done_message(kNonce, long_note)).done.result.note.size(), kMaxNote);
}

// Messages arrive in pieces cut anywhere, several in one read.
TEST(WorkerMessages, TakenOnceWholeAndInOrder) {
  Done done;
  done.result = CaseResult::failed();
  const std::string stream =
      output_bytes(1, "first\n") + output_bytes(2, "second") + done_message(kNonce, done);
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    std::string inbox = stream.substr(0, cut);
    std::vector<MessageKind> kinds;
    std::string output;
    Message message;
    const auto take_all = [&] {
      Taking taking;
      while ((taking = take_message(inbox, kNonce, message)) == Taking::Taken) {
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

// Told by the header alone, before a body that may never come: what a case
// writes to the pipe itself never passes for a message.
TEST(WorkerMessages, WhatIsNoMessageOfThisRunIsGarbled) {
  const auto garbled = [](std::string bytes) {
    Message message;
    return take_message(bytes, kNonce, message) == Taking::Garbled;
  };
  Done done;
  const std::string good_done = done_message(kNonce, done);
  EXPECT_TRUE(garbled(done_message(kNonce + 1, done)));  // another run's
  // A header a case could write, with a nonce it cannot know.
  EXPECT_TRUE(garbled(std::string("\x02\x00\x00\x00\x01", 5) + std::string(8, '\0')));
  std::string unknown = good_done;
  unknown[0] = '\x09';
  EXPECT_TRUE(garbled(unknown));
  std::string long_done = good_done.substr(0, kHeaderSize);
  long_done[4] = '\x7f';  // announces more than a Done holds
  EXPECT_TRUE(garbled(long_done));
  std::string short_done = good_done.substr(0, kHeaderSize);
  short_done[1] = static_cast<char>(kDoneFields - 1);  // less than a Done's fields
  EXPECT_TRUE(garbled(short_done));
  std::string long_output = output_bytes(1, "x").substr(0, kHeaderSize);
  long_output[3] = '\x7f';  // more than the shared memory holds
  EXPECT_TRUE(garbled(long_output));
  std::string result = good_done;
  result[kHeaderSize] = '\x7f';
  EXPECT_TRUE(garbled(result));
  // A header alone of a plausible message waits for its body.
  Message message;
  std::string head = good_done.substr(0, kHeaderSize);
  EXPECT_EQ(take_message(head, kNonce, message), Taking::Incomplete);
}

}  // namespace
}  // namespace runner::worker
