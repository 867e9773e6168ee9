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

// Appends `value` escaped for an XML attribute value: &, <, >, ", ' as
// entities; line feed, carriage return and tab as character references,
// so the value stays on one line and reads back unchanged.
void append_xml_escaped(std::string& out, std::string_view value);
std::string xml_escaped(std::string_view value);

// Wraps output text in CDATA sections with every line feed written as
// "&#xA;" between sections, so the result holds no line feed.
std::string cdata_wrapped(std::string_view text);

// The JUnit class name used for unit-kind cases whose name has no "::".
inline constexpr std::string_view kUnitClassWithoutPath = "unit";
// The JUnit class name used for doc-test cases whose name has no " - ".
inline constexpr std::string_view kDocTestClassWithoutSplit = "doctest";

// The JUnit (class name, test name) of a case, by its kind.
std::pair<std::string, std::string> junit_names(std::string_view name, CaseKind kind);

}  // namespace runner::detail
