// What the grammar cases share: the parse-and-unwrap steps every case
// starts with, the variant expectations with their fallback messages, and
// the registry entry that pins each case to its declaration line.
//
// The case file sees the grammar through this header alone: the records
// (grammar/records.h) and a parsed command whose layout only
// tests/case_support.cpp knows. So editing a case recompiles none of the
// grammar's templates, containers of paths or variants.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "grammar/records.h"
#include "runner/case.h"
#include "runner/check.h"
#include "runner/runner.h"

namespace cases {

// The case source as the registry names it.
inline constexpr std::string_view kSourcePath = "tests\\cli_parse.cpp";

// Stands for the record type V in a lookup: its address is the same in
// every file of the program.
template <class V>
inline constexpr char record_key = 0;

// The command a case parsed, kept in room inside this object; only
// tests/case_support.cpp knows what it holds. A case reads the records as the
// grammar declares them: quorl::CommandRecords, quorl::LiveRecords.
class ParsedCommand {
 public:
  // Room for the grammar's command; tests/case_support.cpp checks that it fits.
  static constexpr std::size_t kRoom = 152;

  ParsedCommand(const ParsedCommand&) = delete;
  ParsedCommand& operator=(const ParsedCommand&) = delete;
  ~ParsedCommand();

  // The command as the top-level record V, or null.
  template <class V>
  const V* get_if() const noexcept {
    return static_cast<const V*>(find(&record_key<V>));
  }
  // The record `key` (a `record_key`) stands for, if the command holds it at
  // the top, or as `live`'s record; else null.
  const void* find(const void* key) const noexcept;
  const void* find_live(const void* key) const noexcept;
  // The command's one-line debug text, as the grammar renders it.
  std::string debug_text() const;

 private:
  friend ParsedCommand parse(std::initializer_list<std::string_view> argv,
                             runner::SourceLocation where);
  ParsedCommand(std::initializer_list<std::string_view> argv, runner::SourceLocation where);

  alignas(8) unsigned char room_[kRoom];
};

// Parses `argv` and takes the command out of the record: a parse error fails
// with the Result unwrap message, a record without a command with the Option
// unwrap message, both at the caller's line.
ParsedCommand parse(std::initializer_list<std::string_view> argv,
                    runner::SourceLocation where = runner::SourceLocation::current());

// Whether the grammar rejects `argv` (with any error).
bool is_rejected(std::initializer_list<std::string_view> argv);

// Fails with `fallback` followed by the command's debug text.
[[noreturn]] void fail_expecting(const ParsedCommand& command, std::string_view fallback,
                                 runner::SourceLocation where);

// The command as the record `V`, or a failure with `fallback` followed by
// the command's debug text.
template <class V>
const V& expect(const ParsedCommand& command, std::string_view fallback,
                runner::SourceLocation where = runner::SourceLocation::current()) {
  if (const void* found = command.find(&record_key<V>))
    return *static_cast<const V*>(found);
  fail_expecting(command, fallback, where);
}

// The command as `Live` holding the live record `V`, or the fallback
// failure with the whole top-level command's debug text.
template <class V>
const V& expect_live(const ParsedCommand& command, std::string_view fallback,
                     runner::SourceLocation where = runner::SourceLocation::current()) {
  if (const void* found = command.find_live(&record_key<V>))
    return *static_cast<const V*>(found);
  fail_expecting(command, fallback, where);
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
