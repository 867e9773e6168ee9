// Text helpers of the JSON and JUnit reports. Internal to the runner.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "runner/case.h"

namespace runner::detail {

// Appends `bytes` escaped for a JSON string body: `\"`, `\\`, `\b`, `\t`,
// `\n`, `\f`, `\r`, other bytes below 0x20 and 0x7F as `\u00XX`; every other
// byte (multi-byte UTF-8 included) unchanged.
void append_json_escaped(std::string& out, std::string_view bytes);
std::string json_escaped(std::string_view bytes);

// Appends `bytes` as characters an XML 1.0 document may hold: each
// maximal ill-formed UTF-8 subsequence as U+FFFD (as text::to_lossy_utf8),
// each C0 control U+00XX but tab, line feed and carriage return as its
// control picture U+2400+XX (NUL as U+2400, ESC as U+241B), U+FFFE and
// U+FFFF as U+FFFD; everything else unchanged. A case may write any byte,
// and one that XML forbids would make a parser drop the whole report.
void append_xml_chars(std::string& out, std::string_view bytes);
std::string xml_chars(std::string_view bytes);

// Appends `value` as an XML attribute value: its characters as
// append_xml_chars makes them, then &, <, >, ", ' as entities; line feed,
// carriage return and tab as character references, so the value stays on
// one line and reads back unchanged.
void append_xml_escaped(std::string& out, std::string_view value);
std::string xml_escaped(std::string_view value);

// Wraps output text, its characters as append_xml_chars makes them, in
// CDATA sections with every line feed written as "&#xA;" between sections,
// so the result holds no line feed.
std::string cdata_wrapped(std::string_view text);

// The JUnit class name used for unit-kind cases whose name has no "::".
inline constexpr std::string_view kUnitClassWithoutPath = "unit";
// The JUnit class name used for doc-test cases whose name has no " - ".
inline constexpr std::string_view kDocTestClassWithoutSplit = "doctest";

// The JUnit (class name, test name) of a case, by its kind.
std::pair<std::string, std::string> junit_names(std::string_view name, CaseKind kind);

}  // namespace runner::detail
