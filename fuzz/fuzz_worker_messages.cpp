// Fuzzes the run's reading of what a worker process sends it: the bytes on
// its report pipe, which a case in the worker may have written over, and
// the memory the worker shares with the run (runner/run/worker_protocol.h,
// worker_output.h).
//
// Input: a byte that chooses how the rest is cut into reads, then the bytes
// the pipe carried, whose messages carry the nonce 0x5eed5eed5eed5eed. The
// same bytes are also read as the fields of messages the worker's writers
// make, as a RunSetup and a RunCase, and as the head of the shared memory.
//
// Properties: the pipe's bytes are taken as the same messages, with the
// same answer at the end, whether they come at once, a byte at a time or in
// pieces; each message taken is the bytes at the front of the inbox, within
// its kind's bounds, and reads back the same once written again; an answer
// other than Taken leaves the inbox as it was, and Garbled stays Garbled
// whatever follows; messages the writers make are read back equal, however
// cut; a decoded RunSetup or RunCase is written back the same; the shared
// memory's tail and end cause stay within their bounds.
#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "runner/run/crash_cause.h"
#include "runner/run/worker_output.h"
#include "runner/run/worker_protocol.h"

namespace {

using runner::CaseResult;
using runner::Duration;
using runner::worker::Done;
using runner::worker::Message;
using runner::worker::MessageKind;
using runner::worker::Taking;
using runner::worker::WorkerOutput;

constexpr std::uint64_t kNonce = 0x5eed5eed5eed5eed;

bool same_done(const Done& a, const Done& b) {
  return a.result.kind == b.result.kind && a.result.note == b.result.note &&
         a.result.bench.median_ns == b.result.bench.median_ns &&
         a.result.bench.deviation_ns == b.result.bench.deviation_ns &&
         a.result.bench.mib_per_second == b.result.bench.mib_per_second &&
         a.duration == b.duration && a.spawn_error == b.spawn_error && a.last == b.last;
}

// Only the fields of the message's kind: the others keep what an earlier
// message left in them.
bool same_message(const Message& a, const Message& b) {
  if (a.kind != b.kind)
    return false;
  if (a.kind == MessageKind::Output)
    return a.generation == b.generation && a.output == b.output;
  return same_done(a.done, b.done);
}

std::string output_message(std::uint64_t generation, std::string_view bytes) {
  return std::string(runner::worker::output_head(kNonce, generation, bytes.size()).view()) +
         std::string(bytes);
}

// A message taken: `bytes` were the front of the inbox, what the pipe carried.
void check_taken(std::string_view bytes, const Message& message) {
  FUZZ_CHECK(bytes.size() >= runner::worker::kHeaderSize);
  if (message.kind == MessageKind::Output) {
    FUZZ_CHECK(message.output.size() <= WorkerOutput::kCapacity);
    FUZZ_CHECK(output_message(message.generation, message.output) == bytes);
    return;
  }
  FUZZ_CHECK(message.kind == MessageKind::Done);
  const Done& done = message.done;
  FUZZ_CHECK(done.result.kind <= CaseResult::kLastKind);
  FUZZ_CHECK(done.result.note.size() <= runner::worker::kMaxNote);
  // Written again, it is as long and reads back the same (the duration of
  // an untimed case is not kept, so the bytes may differ there).
  std::string again = runner::worker::done_message(kNonce, done);
  FUZZ_CHECK(again.size() == bytes.size());
  Message back;
  FUZZ_CHECK(runner::worker::take_message(again, kNonce, back) == Taking::Taken);
  FUZZ_CHECK(again.empty());
  FUZZ_CHECK(same_message(back, message));
}

// What a reading of the pipe yielded.
struct Reading {
  std::vector<Message> messages;
  Taking end = Taking::Incomplete;
  std::string left;  // the inbox at the end
};

// Reads `stream` in reads of the sizes `next_size` gives, taking every
// whole message after each, until it is all read or the inbox is Garbled.
// The inbox is always the stream's bytes from the first not taken to the
// last read: each answer is checked to keep it so by its size, and the
// bytes at the end (a copy per answer would make long messages read in
// small pieces too slow to fuzz).
template <class Sizes>
Reading read_in_pieces(std::string_view stream, Sizes next_size) {
  Reading reading;
  std::string inbox;
  std::size_t taken = 0;
  std::size_t fed = 0;
  Message message;
  for (;;) {
    for (;;) {
      reading.end = runner::worker::take_message(inbox, kNonce, message);
      if (reading.end != Taking::Taken) {
        FUZZ_CHECK(inbox.size() == fed - taken);
        break;
      }
      FUZZ_CHECK(inbox.size() < fed - taken);
      const std::size_t length = fed - taken - inbox.size();
      check_taken(stream.substr(taken, length), message);
      taken += length;
      reading.messages.push_back(message);
    }
    if (reading.end == Taking::Garbled) {
      // Whatever follows, the front stays no message.
      std::string more = inbox + std::string(stream.substr(fed)) + std::string(64, '\0');
      const std::string expected = more;
      Message ignored;
      FUZZ_CHECK(runner::worker::take_message(more, kNonce, ignored) == Taking::Garbled);
      FUZZ_CHECK(more == expected);
      break;
    }
    if (fed == stream.size())
      break;
    const std::size_t size = std::min<std::size_t>(next_size(), stream.size() - fed);
    inbox.append(stream.substr(fed, size));
    fed += size;
  }
  FUZZ_CHECK(inbox == stream.substr(taken, fed - taken));
  reading.left = std::move(inbox);
  return reading;
}

// Read sizes from 1 to 64, from `seed`.
class PieceSizes {
 public:
  explicit PieceSizes(std::uint8_t seed) : state_(0x9e3779b97f4a7c15u ^ seed) {}
  std::size_t operator()() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return 1 + static_cast<std::size_t>(state_ % 64);
  }

 private:
  std::uint64_t state_;
};

// `piecewise` took the messages `whole` took, and stopped where it did; a
// Garbled front is found without waiting for what follows it.
void check_same_reading(const Reading& whole, const Reading& piecewise) {
  FUZZ_CHECK(piecewise.end == whole.end);
  FUZZ_CHECK(piecewise.messages.size() == whole.messages.size());
  for (std::size_t i = 0; i < whole.messages.size(); ++i)
    FUZZ_CHECK(same_message(piecewise.messages[i], whole.messages[i]));
  if (whole.end == Taking::Garbled)
    FUZZ_CHECK(whole.left.compare(0, piecewise.left.size(), piecewise.left) == 0);
  else
    FUZZ_CHECK(piecewise.left == whole.left);
}

// Numbers for the fields of messages, from the input's bytes; 0 past them.
class Fields {
 public:
  explicit Fields(std::string_view bytes) : bytes_(bytes) {}
  std::uint64_t number(std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width && next_ < bytes_.size(); ++i)
      value |= std::uint64_t{static_cast<unsigned char>(bytes_[next_++])} << (8 * i);
    return value;
  }
  std::string_view rest() { return bytes_.substr(std::min(next_, bytes_.size())); }

 private:
  std::string_view bytes_;
  std::size_t next_ = 0;
};

// Messages the worker's writers make are read back as they were.
void check_written_messages(std::string_view input, std::uint8_t seed) {
  Fields fields(input);
  Done done;
  done.result.kind = static_cast<CaseResult::Kind>(
      fields.number(1) % (static_cast<unsigned>(CaseResult::kLastKind) + 1));
  const std::uint64_t flags = fields.number(1);
  const auto duration = Duration(static_cast<Duration::rep>(fields.number(8)));
  if ((flags & 1) != 0)
    done.duration = duration;
  done.last = (flags & 2) != 0;
  done.spawn_error = static_cast<int>(fields.number(4));
  done.result.bench = {fields.number(8), fields.number(8), fields.number(8)};
  const std::uint64_t generation = fields.number(8);
  done.result.note = fields.rest();
  if ((flags & 4) != 0) {
    // A note longer than a message holds, which is cut.
    while (done.result.note.size() <= runner::worker::kMaxNote)
      done.result.note += done.result.note.empty() ? std::string("n") : done.result.note;
  }

  const std::string_view output = input.substr(0, WorkerOutput::kCapacity);
  const std::string stream = output_message(generation, output) +
                             runner::worker::done_message(kNonce, done) +
                             output_message(generation + 1, {});
  const Reading reading = read_in_pieces(stream, PieceSizes(seed));
  FUZZ_CHECK(reading.end == Taking::Incomplete);
  FUZZ_CHECK(reading.left.empty());
  FUZZ_CHECK(reading.messages.size() == 3);
  FUZZ_CHECK(reading.messages[0].kind == MessageKind::Output);
  FUZZ_CHECK(reading.messages[0].generation == generation);
  FUZZ_CHECK(reading.messages[0].output == output);
  Done expected = done;
  expected.result.note.resize(std::min(expected.result.note.size(), runner::worker::kMaxNote));
  FUZZ_CHECK(reading.messages[1].kind == MessageKind::Done);
  FUZZ_CHECK(same_done(reading.messages[1].done, expected));
  FUZZ_CHECK(reading.messages[2].kind == MessageKind::Output);
  FUZZ_CHECK(reading.messages[2].generation == generation + 1);
  FUZZ_CHECK(reading.messages[2].output.empty());
}

// What the parent sends, decoded where the input has its size, is written
// back the same (a RunCase byte for byte; a RunSetup keeps no bits it has
// no field for, so it is decoded again).
void check_parent_messages(std::string_view input) {
  namespace worker = runner::worker;
  const std::string_view setup_bytes = input.substr(0, worker::kRunSetupSize);
  if (const auto setup = worker::decode_run_setup(setup_bytes)) {
    FUZZ_CHECK(setup_bytes.size() == worker::kRunSetupSize);
    FUZZ_CHECK(worker::decode_run_setup(worker::encode_run_setup(*setup).view()) == setup);
  }
  const std::string_view case_bytes = input.substr(0, worker::kRunCaseSize);
  if (const auto run = worker::decode_run_case(case_bytes)) {
    FUZZ_CHECK(case_bytes.size() == worker::kRunCaseSize);
    FUZZ_CHECK(worker::encode_run_case(*run).view() == case_bytes);
  }
}

// The memory a worker shares with the run, and a second view of it that
// writes over its head as a case in the worker could.
struct SharedOutput {
  std::unique_ptr<WorkerOutput> output = WorkerOutput::make();
  char* memory = nullptr;
  std::size_t size = 0;

  SharedOutput() {
    FUZZ_CHECK(output != nullptr);
    struct stat status {};
    FUZZ_CHECK(::fstat(output->fd(), &status) == 0);
    size = static_cast<std::size_t>(status.st_size);
    void* view = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, output->fd(), 0);
    FUZZ_CHECK(view != MAP_FAILED);
    memory = static_cast<char*>(view);
  }
};

// What the run reads of the shared memory, whatever its head holds.
void check_shared_output(std::string_view input) {
  static SharedOutput shared;
  // Every field before the bytes, whatever the layout: the whole head is
  // the input's, never what an earlier input left.
  constexpr std::size_t kHead = 64;
  std::memset(shared.memory, 0, kHead);
  std::memcpy(shared.memory, input.data(), std::min(input.size(), kHead));
  const WorkerOutput::Tail tail = shared.output->tail();
  FUZZ_CHECK(tail.bytes.size() <= WorkerOutput::kCapacity);
  const runner::worker::EndCause cause = shared.output->end_cause();
  FUZZ_CHECK(cause.kind <= runner::worker::EndCause::Kind::PipeReplaced);
  FUZZ_CHECK(!runner::crash_cause_text(cause.crash).view().empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  const std::uint8_t seed = data[0];
  const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);

  const Reading whole = read_in_pieces(stream, [&] { return stream.size(); });
  check_same_reading(whole, read_in_pieces(stream, [] { return std::size_t{1}; }));
  check_same_reading(whole, read_in_pieces(stream, PieceSizes(seed)));

  check_written_messages(stream, seed);
  check_parent_messages(stream);
  check_shared_output(stream);
  return 0;
}
