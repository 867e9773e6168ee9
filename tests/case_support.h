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

// A registry entry as written: the case's descriptor, whose line is the one
// the entry states, and the line the case's TC declaration is really on.
struct Entry {
  runner::CaseDescriptor descriptor;
  std::uint32_t declared_line = 0;
};

constexpr Entry entry(std::string_view name, void (*body)(), std::uint32_t declared_line,
                      std::uint32_t stated_line) {
  runner::CaseDescriptor descriptor;
  descriptor.name = name;
  descriptor.source_path = kSourcePath;
  descriptor.start_line = stated_line;
  descriptor.start_col = 4;
  descriptor.end_line = stated_line;
  descriptor.end_col = static_cast<std::uint32_t>(4 + name.size());
  descriptor.kind = runner::CaseKind::Integration;
  descriptor.body = body;
  return {descriptor, declared_line};
}

// The drifted case declared first: the lines added or removed are just
// above it, and every case after it has drifted with it.
struct Drift {
  void (*body)() = nullptr;  // none when every case is on its stated line
  std::uint32_t declared_line = 0;
  std::uint32_t stated_line = 0;
};

template <std::size_t N>
constexpr Drift first_drift(const std::array<Entry, N>& entries) {
  Drift first;
  for (const Entry& entry : entries) {
    const std::uint32_t stated = entry.descriptor.start_line;
    if (entry.declared_line != stated &&
        (first.body == nullptr || entry.declared_line < first.declared_line))
      first = {entry.descriptor.body, entry.declared_line, stated};
  }
  return first;
}

// Instantiated once, with the first drifted case: the compiler's message
// names the case and both lines in the template arguments.
template <void (*Case)(), std::uint32_t DeclaredOnLine, std::uint32_t EntryStatesLine>
constexpr bool declared_on_the_line_its_entry_states() {
  static_assert(DeclaredOnLine == EntryStatesLine,
                "a case is not declared on the line its registry entry states; this "
                "instantiation names the case, its declaration line and the stated line");
  return true;
}

// The registry: the descriptors of `Entries`, in their order, as many as
// there are entries.
template <const auto& Entries>
constexpr auto registry() {
  constexpr Drift drift = first_drift(Entries);
  static_assert(
      declared_on_the_line_its_entry_states<drift.body, drift.declared_line, drift.stated_line>());
  std::array<runner::CaseDescriptor, Entries.size()> descriptors;
  for (std::size_t i = 0; i < descriptors.size(); ++i)
    descriptors[i] = Entries[i].descriptor;
  return descriptors;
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
#define TC_ENTRY(name, line) ::cases::entry(#name, &name, line_of_##name, line)
