// The runner's option table and its help text. Internal to the runner; the
// option parser and its tests use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace runner::detail {

enum class OptionKind : std::uint8_t {
  Flag,    // no value, at most once
  Single,  // one value, at most once
  Multi,   // one value per occurrence, repeatable
};

// Every option, in help-text order; the hidden ones last.
enum class OptionId : std::uint8_t {
  IncludeIgnored,
  Ignored,
  ForceRunInProcess,
  ExcludeShouldPanic,
  Test,
  Bench,
  List,
  FailFast,
  Help,
  Logfile,
  NoCapture,
  TestThreads,
  Skip,
  Quiet,
  Exact,
  Color,
  Format,
  ShowOutput,
  Z,
  ReportTime,
  EnsureTime,
  Shuffle,
  ShuffleSeed,
  NoCaptureHidden,  // "nocapture", not listed in the help text
};
inline constexpr std::size_t kOptionCount = static_cast<std::size_t>(OptionId::NoCaptureHidden) + 1;

struct OptionRow {
  OptionId id;
  char short_name;             // '\0' when none
  std::string_view long_name;  // empty when none
  std::string_view hint;       // value hint, for options that take a value
  OptionKind kind;
  std::string_view description;
  bool hidden;
};

// The whole table, indexed by OptionId.
std::span<const OptionRow> option_table() noexcept;
const OptionRow& option_row(OptionId id) noexcept;

// Re-fills a description: trimmed, split into lines, the words of each line
// packed into lines of at most `width` characters, lines without words
// dropped, lines joined by a line feed and `indent`.
std::string refill_description(std::string_view description, std::size_t width,
                               std::string_view indent);

// The complete help text for `program`.
std::string help_text(std::string_view program);

}  // namespace runner::detail
