/*
 * Walks byte strings one UTF-8 sequence at a time to validate, repair, count and decode them.
 * Apart from decoding, the work rests on one scanner that reports how many bytes to consume and
 * whether they are complete. It consumes at least one byte even on failure, which keeps its
 * callers' loops advancing. Decoding checks nothing and relies on a length found beforehand.
 */
#include "text/utf8.h"

namespace text {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool is_continuation(unsigned char byte) noexcept {
  return (byte & 0xC0) == 0x80;
}

// Number of leading bytes of `bytes` that belong to a well-formed prefix of
// a sequence; used for the maximal-subpart rule when the sequence is broken.
// Returns the full length on success (`complete` set) or the length of the
// valid prefix (at least 1) otherwise.
std::size_t scan_sequence(std::string_view bytes, bool& complete) noexcept {
  complete = false;
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (lead < 0x80) {
    complete = true;
    return 1;
  }
  std::size_t length = 0;
  // These bounds apply to the second byte alone. Narrowing them shuts out overlong forms after E0
  // and F0, surrogates after ED and values above U+10FFFF after F4.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0)
      low = 0xA0;
    if (lead == 0xED)
      high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0)
      low = 0x90;
    if (lead == 0xF4)
      high = 0x8F;
  } else {
    // A stray continuation byte, C0, C1 or F5 to FF cannot start a sequence, so it is consumed
    // alone.
    return 1;
  }
  std::size_t i = 1;
  for (; i < length; ++i) {
    if (i >= bytes.size())
      return i;
    const auto byte = static_cast<unsigned char>(bytes[i]);
    // The offending byte is not counted, so the next scan can take it as a lead: E2 82 78 returns
    // 2, and 78, the letter x, survives.
    if (i == 1 ? (byte < low || byte > high) : !is_continuation(byte))
      return i;
  }
  complete = true;
  return length;
}

}  // namespace

std::size_t utf8_sequence_length(std::string_view bytes) noexcept {
  bool complete = false;
  const std::size_t length = scan_sequence(bytes, complete);
  return complete ? length : 0;
}

bool is_valid_utf8(std::string_view bytes) noexcept {
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Fast path for ASCII runs.
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t length = utf8_sequence_length(bytes.substr(i));
    if (length == 0)
      return false;
    i += length;
  }
  return true;
}

void append_lossy_utf8(std::string& out, std::string_view bytes) {
  std::size_t i = 0;
  std::size_t run_start = 0;
  while (i < bytes.size()) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    bool complete = false;
    const std::size_t length = scan_sequence(bytes.substr(i), complete);
    if (complete) {
      i += length;
      continue;
    }
    // Valid bytes are copied in runs, from run_start up to the broken part, and the next run
    // starts past it. The append after the loop copies what follows the last replacement, or the
    // whole input if there was none.
    out.append(bytes.substr(run_start, i - run_start));
    out.append(kReplacement);
    i += length;
    run_start = i;
  }
  out.append(bytes.substr(run_start));
}

std::string to_lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  append_lossy_utf8(out, bytes);
  return out;
}

LossyPiece first_lossy_piece(std::string_view bytes) noexcept {
  std::size_t i = 0;
  while (i < bytes.size()) {
    bool complete = false;
    const std::size_t length = scan_sequence(bytes.substr(i), complete);
    // Valid bytes ahead of a break are returned first; the broken part is reported once the caller
    // has dropped them and called again.
    if (!complete)
      return i > 0 ? LossyPiece{i, false} : LossyPiece{length, true};
    i += length;
  }
  return {i, false};
}

std::size_t char_count(std::string_view bytes) noexcept {
  std::size_t count = 0;
  for (std::size_t i = 0; i < bytes.size(); ++count) {
    bool complete = false;
    i += scan_sequence(bytes.substr(i), complete);
  }
  return count;
}

char32_t decode_utf8(std::string_view bytes, std::size_t length) noexcept {
  const auto byte = [&](std::size_t i) {
    return static_cast<char32_t>(static_cast<unsigned char>(bytes[i]));
  };
  switch (length) {
    case 1:
      return byte(0);
    case 2:
      return ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
    case 3:
      return ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    // Any length other than 1 to 3 reads four bytes, so the 0 that utf8_sequence_length returns on
    // failure must not be passed in.
    default:
      return ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) |
             (byte(3) & 0x3F);
  }
}

}  // namespace text
