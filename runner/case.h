// What the runner knows about one case: its descriptor, and how a case body
// reports a failed check (an exception carrying a message and a location).
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <version>
#if defined(__cpp_lib_source_location)
#include <source_location>
#endif

namespace runner {

// Where a check is written: line and column of the call. Taken from
// std::source_location where the standard library has it, and from compiler
// intrinsics otherwise (clang 14 with libstdc++ 12 lacks it). The column is
// the compiler's notion of the call's column: g++ points at the opening
// parenthesis, clang at the start of the call expression.
struct SourceLocation {
  std::uint32_t line = 0;
  std::uint32_t column = 0;

#if defined(__cpp_lib_source_location)
  static constexpr SourceLocation current(
      std::source_location where = std::source_location::current()) {
    return {where.line(), where.column()};
  }
#else
  static constexpr SourceLocation current(std::uint32_t line = __builtin_LINE(),
                                          std::uint32_t column = __builtin_COLUMN()) {
    return {line, column};
  }
#endif
};

enum class CaseKind : std::uint8_t { Unit, Integration, DocTest, Other };

// Whether a case passes only by failing.
struct ShouldPanic {
  enum class Mode : std::uint8_t { No, Yes, YesWithMessage };
  Mode mode = Mode::No;
  std::string_view expected;  // the message fragment, for YesWithMessage

  static constexpr ShouldPanic no() { return {}; }
  static constexpr ShouldPanic yes() { return {Mode::Yes, {}}; }
  static constexpr ShouldPanic with_message(std::string_view fragment) {
    return {Mode::YesWithMessage, fragment};
  }
};

class Bencher;

// One case as the runner receives it. A literal value over static text, so a
// registry of them can be a constant array.
struct CaseDescriptor {
  std::string_view name;
  bool ignore = false;
  std::optional<std::string_view> ignore_message;
  std::string_view source_path;
  std::uint32_t start_line = 0;
  std::uint32_t start_col = 0;
  std::uint32_t end_line = 0;
  std::uint32_t end_col = 0;
  ShouldPanic should_panic;
  CaseKind kind = CaseKind::Integration;
  void (*body)() = nullptr;           // a plain test: run once
  void (*bench)(Bencher&) = nullptr;  // set instead of `body` for a benchmark

  bool is_benchmark() const noexcept { return bench != nullptr; }
};

namespace detail {
// Records the current stack for the failure report's backtrace, when
// backtraces are asked for (defined by the runner).
void record_failure_site() noexcept;
}  // namespace detail

// Thrown by a failed check. Carries the message and the location of the
// check; the runner pairs the location with the descriptor's source_path.
class CaseFailure : public std::exception {
 public:
  CaseFailure(std::string message, SourceLocation location)
      : message_(std::move(message)), location_(location) {
    detail::record_failure_site();
  }
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& message() const noexcept { return message_; }
  SourceLocation location() const noexcept { return location_; }

 private:
  std::string message_;
  SourceLocation location_;
};

}  // namespace runner
