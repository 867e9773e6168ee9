// A small message codec, the code under test: frames (a decimal length, a
// colon, the payload and a comma) and an escaping that keeps a payload on
// one line.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace codec {

// `payload` as one frame: "5:hello,".
std::string encode_frame(std::string_view payload);

// The payloads of `wire`, in order; nothing when it is not whole frames.
std::optional<std::vector<std::string>> decode_frames(std::string_view wire);

// Line feeds as `\n`, backslashes as `\\`; every other byte as it is.
std::string escape(std::string_view text);

// The text `escape` was given; nothing for an escape it never writes.
std::optional<std::string> unescape(std::string_view escaped);

}  // namespace codec
