// What the grammar cases share: the parse-and-unwrap steps every case
// starts with, the variant expectations with their fallback messages, and
// the registry entry that pins each case to its declaration line.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "grammar/cli.h"
#include "runner/case.h"
#include "runner/check.h"
#include "runner/runner.h"

namespace cases {

// The case source as the registry names it.
inline constexpr std::string_view kSourcePath = "tests\\cli_parse.cpp";

// Parses `argv` and takes the command out of the record: a parse error fails
// with the Result unwrap message, a record without a command with the Option
// unwrap message, both at the caller's line.
inline quorl::Commands parse(std::initializer_list<std::string_view> argv,
                             runner::SourceLocation where = runner::SourceLocation::current()) {
  quorl::Cli cli = runner::unwrap(quorl::Cli::parse_argv(argv), where);
  return runner::unwrap(std::move(cli.command), where);
}

// The command as the variant `V`, or a failure with `fallback` followed by
// the command's debug text.
template <class V>
const V& expect(const quorl::Commands& command, std::string_view fallback,
                runner::SourceLocation where = runner::SourceLocation::current()) {
  if (const V* found = command.get_if<V>())
    return *found;
  runner::fail(std::string(fallback) + command.debug_text(), where);
}

// The command as `Live` holding the live variant `V`, or the fallback
// failure with the whole top-level command's debug text.
template <class V>
const V& expect_live(const quorl::Commands& command, std::string_view fallback,
                     runner::SourceLocation where = runner::SourceLocation::current()) {
  if (const auto* live = command.get_if<quorl::Commands::Live>()) {
    if (const V* found = live->command.get_if<V>())
      return *found;
  }
  runner::fail(std::string(fallback) + command.debug_text(), where);
}

// A registry entry. `Declared` is the line the case was declared on,
// `Registered` the line the registry states: they must agree.
template <std::uint32_t Declared, std::uint32_t Registered>
constexpr runner::CaseDescriptor case_at(std::string_view name, void (*body)()) {
  static_assert(Declared == Registered,
                "a case declaration moved away from the line its registry entry states");
  runner::CaseDescriptor descriptor;
  descriptor.name = name;
  descriptor.source_path = kSourcePath;
  descriptor.start_line = Registered;
  descriptor.start_col = 4;
  descriptor.end_line = Registered;
  descriptor.end_col = static_cast<std::uint32_t>(4 + name.size());
  descriptor.kind = runner::CaseKind::Integration;
  descriptor.body = body;
  return descriptor;
}

template <std::size_t N>
constexpr bool sorted_by_name(const std::array<runner::CaseDescriptor, N>& registry) {
  for (std::size_t i = 1; i < N; ++i) {
    if (!(registry[i - 1].name < registry[i].name))
      return false;
  }
  return true;
}

}  // namespace cases

// Declares a case. Written at the start of a line, so the case name starts
// at column 4; records the line for the registry's check.
#define TC(name)                                     \
  constexpr std::uint32_t line_of_##name = __LINE__; \
  void name()

// The registry entry of a case declared with TC on line `line`.
#define TC_ENTRY(name, line) ::cases::case_at<line_of_##name, line>(#name, &name)
