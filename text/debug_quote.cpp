/*
 * Renders text in quotes in a single pass over its bytes, appending to the caller's string. Bytes
 * with a short escape are settled first; the UTF-8 helpers then measure and decode what is left,
 * and `is_printable` decides between copying a character and writing its code point in hex. A byte
 * that starts no well-formed sequence is written alone in hex.
 */
#include "text/debug_quote.h"

#include "text/utf8.h"

namespace text {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

void append_unicode_escape(std::string& out, char32_t code_point) {
  out += "\\u{";
  bool started = false;
  // Six hex digits, highest first, cover code points up to 0x10FFFF. Zeros are skipped until a
  // digit has been written, and the last digit is written in any case: 0x200B skips two zeros and
  // gives `200b`.
  for (int shift = 20; shift >= 0; shift -= 4) {
    const auto digit = static_cast<unsigned>((code_point >> shift) & 0xF);
    if (digit != 0 || started || shift == 0) {
      out += kHexDigits[digit];
      started = true;
    }
  }
  out += '}';
}

}  // namespace

bool is_printable(char32_t c) noexcept {
  if (c < 0x20 || c == 0x7F)
    return false;  // C0 controls, DEL
  if (c >= 0x80 && c <= 0x9F)
    return false;  // C1 controls
  if (c == 0xAD)
    return false;  // soft hyphen
  if (c >= 0x200B && c <= 0x200F)
    return false;  // zero-width and direction marks
  if (c >= 0x2028 && c <= 0x202E)
    return false;  // line/paragraph separators, embeddings
  if (c >= 0x2060 && c <= 0x206F)
    return false;  // invisible operators, deprecated format
  if (c == 0xFEFF)
    return false;  // byte order mark
  if (c >= 0xFFF0 && c <= 0xFFFB)
    return false;  // unassigned specials, annotations
  // The mask drops the plane and the lowest bit, so one test covers both endings in each plane:
  // 0x1FFFF gives 0xFFFE.
  if ((c & 0xFFFE) == 0xFFFE)
    return false;  // noncharacters U+xxFFFE, U+xxFFFF
  if (c >= 0xFDD0 && c <= 0xFDEF)
    return false;  // noncharacters
  if (c >= 0xE000 && c <= 0xF8FF)
    return false;  // private use
  if (c >= 0xF0000)
    return false;  // supplementary private use planes
  if (c >= 0xE0000 && c <= 0xE0FFF)
    return false;  // tags and variation selectors supplement
  return true;
}

void append_debug_quoted(std::string& out, std::string_view value) {
  out += '"';
  std::size_t i = 0;
  while (i < value.size()) {
    const char byte = value[i];
    switch (byte) {
      case '"':
        out += "\\\"";
        ++i;
        continue;
      case '\\':
        out += "\\\\";
        ++i;
        continue;
      case '\t':
        out += "\\t";
        ++i;
        continue;
      case '\r':
        out += "\\r";
        ++i;
        continue;
      case '\n':
        out += "\\n";
        ++i;
        continue;
      case '\0':
        out += "\\0";
        ++i;
        continue;
      default:
        break;
    }
    const std::size_t length = utf8_sequence_length(value.substr(i));
    if (length == 0) {
      // `char` may be signed; without this conversion a byte such as 0xFF could give a negative
      // index.
      const auto raw = static_cast<unsigned char>(byte);
      out += "\\x";
      out += kHexDigits[raw >> 4];
      out += kHexDigits[raw & 0xF];
      // Moves on by one byte only, so the bytes after a bad one are judged afresh.
      ++i;
      continue;
    }
    const char32_t code_point = decode_utf8(value.substr(i), length);
    if (is_printable(code_point)) {
      out.append(value.substr(i, length));
    } else {
      append_unicode_escape(out, code_point);
    }
    i += length;
  }
  out += '"';
}

std::string debug_quoted(std::string_view value) {
  std::string out;
  out.reserve(value.size() + 2);
  append_debug_quoted(out, value);
  return out;
}

}  // namespace text
