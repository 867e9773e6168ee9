/*
 * Turns the messages between a run and its workers into fixed-width little-endian bytes and back.
 * Each encoder appends its fields with put in the order in which its decoder reads them through
 * Reading, so the two must change together, along with the size constants in the header. The
 * decoders read all their fields first and then ask whole() once whether they fitted. take_message
 * works on a stream: each call takes at most one message off the front of the inbox, and leaves
 * the inbox as it is when it answers Incomplete or Garbled.
 */
#include "runner/run/worker_protocol.h"

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace runner::worker {

namespace {

// Little-endian integers, each a fixed number of bytes.
template <class Text>
void put(Text& text, std::uint64_t value, std::size_t bytes) {
  // A shift of 64 or more is undefined, so bytes is at most 8. 258 in 8 bytes becomes 02 01 and
  // then six zero bytes.
  for (std::size_t i = 0; i < bytes; ++i) {
    const char byte = static_cast<char>((value >> (8 * i)) & 0xFF);
    text += std::string_view(&byte, 1);
  }
}

template <class Text>
void put_duration(Text& text, Duration duration) {
  put(text, static_cast<std::uint64_t>(duration.count()), 8);
}

// Reads the fields of a message in order; any read past its end fails the
// whole reading.
class Reading {
 public:
  explicit Reading(std::string_view bytes) : rest_(bytes) {}

  std::uint64_t number(std::size_t bytes) {
    // A short read consumes nothing and leaves ok_ false for good, so a decoder can read on and
    // ask whole() once at the end.
    if (rest_.size() < bytes) {
      ok_ = false;
      return 0;
    }
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < bytes; ++i)
      value |= std::uint64_t{static_cast<unsigned char>(rest_[i])} << (8 * i);
    rest_.remove_prefix(bytes);
    return value;
  }
  Duration duration() { return Duration(static_cast<Duration::rep>(number(8))); }
  std::string_view rest() { return std::exchange(rest_, {}); }
  // Whether every read was in bounds and nothing is left.
  bool whole() const { return ok_ && rest_.empty(); }

 private:
  std::string_view rest_;
  bool ok_ = true;
};

// RunSetup's flags.
constexpr unsigned kCapture = 1;
constexpr unsigned kTimed = 2;
constexpr unsigned kTimeOptions = 4;
constexpr unsigned kErrorOnExcess = 8;
constexpr unsigned kNotePage = 16;

// The order here is the order of the thresholds in a RunSetup message. Encoder and decoder both
// walk it, so moving an entry moves its bytes.
TimeThreshold* thresholds(TimeThresholds& options, std::size_t kind) {
  TimeThreshold* const all[] = {&options.unit, &options.integration, &options.doc_test,
                                &options.other};
  return all[kind];
}
// One per entry in thresholds(); a kind of 4 would index past its array. Each entry takes 16 bytes
// of a RunSetup, which makes 22 + 4 * 16 = 86, kRunSetupSize.
constexpr std::size_t kThresholdKinds = 4;

Header header(MessageKind kind, std::size_t length, std::uint64_t nonce) {
  Header text;
  put(text, static_cast<std::uint8_t>(kind), 1);
  put(text, length, 4);
  put(text, nonce, 8);
  return text;
}

// The descriptors' numbers end below this, whatever the open-file limit.
constexpr rlim_t kDescriptorsBelow = 1024;

}  // namespace

Descriptors worker_descriptors() noexcept {
  rlimit limit{};
  rlim_t below = kDescriptorsBelow;
  // If the call fails, 1024 stands; a higher or unlimited limit is lowered to it. With a limit of
  // 256 the four are 252 to 255.
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0)
    below = std::min(below, limit.rlim_cur);
  // Never on the standard ones: a limit that low has no room for both.
  const int first = std::max(3, static_cast<int>(below) - 4);
  return {first, first + 1, first + 2, first + 3};
}

RunSetupBytes encode_run_setup(const RunSetup& setup) {
  RunSetupBytes bytes;
  put(bytes, static_cast<std::uint32_t>(setup.parent), 4);
  put(bytes, setup.nonce, 8);
  unsigned flags = (setup.capture ? kCapture : 0) | (setup.timed ? kTimed : 0) |
                   (setup.note_page ? kNotePage : 0);
  // Without time options the thresholds still go out, with their default values, so that the
  // message keeps its size. The decoder drops them because kTimeOptions is not set.
  TimeThresholds options;
  if (setup.time_options) {
    options = *setup.time_options;
    flags |= kTimeOptions | (options.error_on_excess ? kErrorOnExcess : 0);
  }
  put(bytes, flags, 1);
  put(bytes, static_cast<std::uint8_t>(setup.backtrace), 1);
  put(bytes, setup.stack_size, 8);
  for (std::size_t kind = 0; kind < kThresholdKinds; ++kind) {
    put_duration(bytes, thresholds(options, kind)->warn);
    put_duration(bytes, thresholds(options, kind)->critical);
  }
  return bytes;
}

std::optional<RunSetup> decode_run_setup(std::string_view bytes) {
  Reading reading(bytes);
  RunSetup setup;
  setup.parent = static_cast<std::int32_t>(reading.number(4));
  setup.nonce = reading.number(8);
  const auto flags = static_cast<unsigned>(reading.number(1));
  const auto backtrace = reading.number(1);
  setup.stack_size = reading.number(8);
  TimeThresholds options;
  for (std::size_t kind = 0; kind < kThresholdKinds; ++kind) {
    thresholds(options, kind)->warn = reading.duration();
    thresholds(options, kind)->critical = reading.duration();
  }
  // The backtrace number is checked before the cast below, as a value past Full is refused rather
  // than turned into a style. Flag bits without a constant above are ignored.
  if (!reading.whole() || backtrace > static_cast<std::uint8_t>(BacktraceStyle::Full))
    return std::nullopt;
  setup.capture = (flags & kCapture) != 0;
  setup.timed = (flags & kTimed) != 0;
  setup.note_page = (flags & kNotePage) != 0;
  setup.backtrace = static_cast<BacktraceStyle>(backtrace);
  if ((flags & kTimeOptions) != 0) {
    options.error_on_excess = (flags & kErrorOnExcess) != 0;
    setup.time_options = options;
  }
  return setup;
}

RunCaseBytes encode_run_case(const RunCase& run) {
  RunCaseBytes bytes;
  put(bytes, run.index, 8);
  put(bytes, run.bench_mode ? 1 : 0, 1);
  return bytes;
}

std::optional<RunCase> decode_run_case(std::string_view bytes) {
  Reading reading(bytes);
  RunCase run;
  run.index = reading.number(8);
  const std::uint64_t bench_mode = reading.number(1);
  if (!reading.whole() || bench_mode > 1)
    return std::nullopt;
  run.bench_mode = bench_mode == 1;
  return run;
}

OutputHead output_head(std::uint64_t nonce, std::uint64_t generation,
                       std::size_t byte_count) noexcept {
  OutputHead head;
  // The length counts the generation as well as the bytes: 16 bytes of output give 24, and 37 with
  // the header.
  head += header(MessageKind::Output, 8 + byte_count, nonce).view();
  put(head, generation, 8);
  return head;
}

std::string done_message(std::uint64_t nonce, const Done& done) {
  const CaseResult& result = done.result;
  std::string content;
  put(content, static_cast<std::uint8_t>(result.kind), 1);
  // This byte tells a missing duration from one of zero, since both send eight zero bytes next.
  put(content, done.duration ? 1 : 0, 1);
  put_duration(content, done.duration.value_or(Duration{}));
  put(content, static_cast<std::uint32_t>(done.spawn_error), 4);
  put(content, done.last ? 1 : 0, 1);
  put(content, result.bench.median_ns, 8);
  put(content, result.bench.deviation_ns, 8);
  put(content, result.bench.mib_per_second, 8);
  // A longer note would push the length past kMaxDoneContent, and take_message would refuse the
  // whole message at its header.
  content += std::string_view(result.note).substr(0, kMaxNote);
  return std::string(header(MessageKind::Done, content.size(), nonce).view()) + content;
}

Taking take_message(std::string& inbox, std::uint64_t nonce, Message& message) {
  if (inbox.size() < kHeaderSize)
    return Taking::Incomplete;
  Reading head(std::string_view(inbox).substr(0, kHeaderSize));
  const auto kind = static_cast<MessageKind>(head.number(1));
  const std::uint64_t length = head.number(4);
  // Known at the header: waiting for the body would keep whatever follows.
  if (head.number(8) != nonce ||
      (kind == MessageKind::Output && (length < 8 || length > kMaxOutputContent)) ||
      (kind == MessageKind::Done && (length < kDoneFields || length > kMaxDoneContent)) ||
      (kind != MessageKind::Output && kind != MessageKind::Done)) {
    return Taking::Garbled;
  }
  if (inbox.size() - kHeaderSize < length)
    return Taking::Incomplete;
  // The reading looks into the inbox itself, so its texts have to be copied into message before
  // the erase below.
  Reading reading(std::string_view(inbox).substr(kHeaderSize, length));
  // From here on message is written to, even if the answer turns out to be Garbled. Fields of the
  // other kind keep what an earlier call left in them.
  message.kind = kind;
  if (kind == MessageKind::Output) {
    message.generation = reading.number(8);
    message.output = reading.rest();
  } else {
    Done& done = message.done;
    const std::uint64_t result = reading.number(1);
    const std::uint64_t timed = reading.number(1);
    const Duration duration = reading.duration();
    done.spawn_error = static_cast<int>(reading.number(4));
    const std::uint64_t last = reading.number(1);
    done.result.bench.median_ns = reading.number(8);
    done.result.bench.deviation_ns = reading.number(8);
    done.result.bench.mib_per_second = reading.number(8);
    if (result > static_cast<std::uint8_t>(CaseResult::kLastKind) || timed > 1 || last > 1) {
      return Taking::Garbled;
    }
    done.last = last == 1;
    done.result.kind = static_cast<CaseResult::Kind>(result);
    done.duration = timed == 1 ? std::optional<Duration>(duration) : std::nullopt;
    done.result.note = reading.rest();
  }
  if (!reading.whole())
    return Taking::Garbled;
  inbox.erase(0, kHeaderSize + length);
  return Taking::Taken;
}

}  // namespace runner::worker
