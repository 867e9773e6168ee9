// The quoted "debug" rendering of a text, used wherever a value is shown in a
// diagnostic: record dumps, assertion messages, error descriptions.
#pragma once

#include <string>
#include <string_view>

namespace text {

// Appends `value` in double quotes with these escapes: `\"`, `\\`, `\t`,
// `\r`, `\n`, `\0`; any other non-printable character as `\u{hex}` (lower
// case, no leading zeros). A single quote is left as it is. Bytes that are
// not well-formed UTF-8 are shown as `\x` and two lower-case hex digits, so
// the result is always valid UTF-8 on one line.
void append_debug_quoted(std::string& out, std::string_view value);

std::string debug_quoted(std::string_view value);

// True for code points shown as themselves in a debug rendering.
bool is_printable(char32_t code_point) noexcept;

}  // namespace text
