// UTF-8 validation and lossy decoding, shared by the argument parser (which
// receives raw bytes from the command line) and the runner (which prints
// captured case output as text).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace text {

// True when `bytes` is well-formed UTF-8: no overlong forms, no surrogates,
// nothing above U+10FFFF, no truncated sequences.
bool is_valid_utf8(std::string_view bytes) noexcept;

// Length of the well-formed UTF-8 sequence starting at `bytes[0]`, or 0 when
// the bytes there do not start one. `bytes` must not be empty.
std::size_t utf8_sequence_length(std::string_view bytes) noexcept;

// Appends `bytes` to `out`, replacing every maximal ill-formed subsequence
// with U+FFFD (the Unicode "maximal subpart" practice).
void append_lossy_utf8(std::string& out, std::string_view bytes);

// `bytes` with every ill-formed subsequence replaced by U+FFFD.
std::string to_lossy_utf8(std::string_view bytes);

// The first piece of `bytes` (not empty) as append_lossy_utf8 writes it:
// well-formed sequences (`size` bytes, kept as they are), or one maximal
// ill-formed subsequence (`size` bytes, written as one U+FFFD). Allocates
// nothing: for a writer that cannot (a signal handler's).
struct LossyPiece {
  std::size_t size = 0;
  bool replaced = false;
};
LossyPiece first_lossy_piece(std::string_view bytes) noexcept;

// Characters in `bytes` as they are shown, for aligning columns: one per
// well-formed sequence and one per maximal ill-formed subsequence (which
// append_lossy_utf8 shows as one U+FFFD).
std::size_t char_count(std::string_view bytes) noexcept;

// Decodes the code point of a well-formed sequence of `length` bytes.
char32_t decode_utf8(std::string_view bytes, std::size_t length) noexcept;

}  // namespace text
