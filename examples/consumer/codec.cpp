/*
 * Turns payloads into length-prefixed frames and back, and escapes text to one line and back. Both
 * decoders answer nothing at the first malformed byte, dropping what they had already read.
 */
#include "codec.h"

#include <cstddef>

namespace codec {

std::string encode_frame(std::string_view payload) {
  std::string frame = std::to_string(payload.size());
  frame += ':';
  frame += payload;
  frame += ',';
  return frame;
}

std::optional<std::vector<std::string>> decode_frames(std::string_view wire) {
  std::vector<std::string> payloads;
  while (!wire.empty()) {
    std::size_t length = 0;
    std::size_t at = 0;
    for (; at < wire.size() && wire[at] >= '0' && wire[at] <= '9'; ++at) {
      // Stops before the length can overflow: past this bound, one more digit makes it at least
      // the whole wire's size. With 22 bytes the bound is 2, so "99" fails at its second 9.
      if (length > (wire.size() - 1) / 10)
        return std::nullopt;
      length = length * 10 + static_cast<std::size_t>(wire[at] - '0');
    }
    // The bytes after the colon must outnumber the payload, leaving room for the comma: "5:hello"
    // has 5, not 6.
    if (at == 0 || at >= wire.size() || wire[at] != ':' || wire.size() - at - 1 <= length ||
        wire[at + 1 + length] != ',')
      return std::nullopt;
    payloads.emplace_back(wire.substr(at + 1, length));
    wire.remove_prefix(at + 2 + length);
  }
  return payloads;
}

std::string escape(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    if (c == '\n')
      escaped += "\\n";
    else if (c == '\\')
      escaped += "\\\\";
    else
      escaped += c;
  }
  return escaped;
}

std::optional<std::string> unescape(std::string_view escaped) {
  std::string text;
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    if (escaped[i] != '\\') {
      text += escaped[i];
      continue;
    }
    // A trailing backslash has no partner to read.
    if (++i == escaped.size())
      return std::nullopt;
    if (escaped[i] == 'n')
      text += '\n';
    else if (escaped[i] == '\\')
      text += '\\';
    else
      return std::nullopt;
  }
  return text;
}

}  // namespace codec
