// Declaring the cases of a test executable, one line each, in any number of
// files:
//
//   #include "runner/test.h"
//
//   QUORL_TEST(decodes_an_empty_message) {
//     runner::check_eq(decode("").size(), std::size_t{0});
//   }
//   QUORL_TEST(reaches_the_server, runner::ignored("no network in CI")) { ... }
//   QUORL_TEST(rejects_a_bad_header, runner::should_fail("bad header")) { ... }
//   QUORL_BENCH(encodes_a_message) {
//     bencher.iter([] { encode(kMessage); });
//   }
//
// Each declaration registers its case as the program starts; the registry
// holds them in byte order of names, whatever order the files are linked
// in. A case's position is where the compiler places its declaration: its
// line, and the column of its name, written `QUORL_TEST(name` on one line.
// Two cases of one name are a compile error in one file, and a start-up
// error naming both places across files. Link QuorlTest::main for a main
// that runs them, or call run_registered_cases from a main of your own.
//
// A case whose file is in a static library is only registered when the
// linker keeps that file: link such a library whole, or compile the file
// into the executable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "runner/bench.h"
#include "runner/case.h"
#include "runner/check.h"

namespace runner {

// What a declaration may say of its case besides its name and body, after
// the name: QUORL_TEST(name, runner::ignored("why"), runner::kind(...)).
class CaseAttribute {
 public:
  constexpr void apply(CaseDescriptor& descriptor) const {
    switch (what_) {
      case What::Ignore:
        descriptor.ignore = true;
        if (!text_.empty())
          descriptor.ignore_message = text_;
        break;
      case What::ShouldFail:
        descriptor.should_panic = should_panic_;
        break;
      case What::Kind:
        descriptor.kind = kind_;
        break;
    }
  }

 private:
  enum class What : std::uint8_t { Ignore, ShouldFail, Kind };
  constexpr CaseAttribute(What what, std::string_view text, ShouldPanic should_panic, CaseKind kind)
      : what_(what), text_(text), should_panic_(should_panic), kind_(kind) {}

  friend constexpr CaseAttribute ignored(std::string_view reason);
  friend constexpr CaseAttribute should_fail();
  friend constexpr CaseAttribute should_fail(std::string_view fragment);
  friend constexpr CaseAttribute kind(CaseKind kind);

  What what_;
  std::string_view text_;
  ShouldPanic should_panic_;
  CaseKind kind_;
};

// Not run unless asked to (--ignored, --include-ignored); the report shows
// `reason` when it is not empty.
constexpr CaseAttribute ignored(std::string_view reason = {}) {
  return {CaseAttribute::What::Ignore, reason, {}, {}};
}
// Passes only by failing.
constexpr CaseAttribute should_fail() {
  return {CaseAttribute::What::ShouldFail, {}, ShouldPanic::yes(), {}};
}
// Passes only by failing with a message that holds `fragment`.
constexpr CaseAttribute should_fail(std::string_view fragment) {
  return {CaseAttribute::What::ShouldFail, {}, ShouldPanic::with_message(fragment), {}};
}
// The set of time thresholds that apply to it (integration by default).
constexpr CaseAttribute kind(CaseKind kind) {
  return {CaseAttribute::What::Kind, {}, {}, kind};
}

// The cases declared with QUORL_TEST and QUORL_BENCH, in byte order of
// names, or what is wrong with them: two of one name.
struct RegisteredCases {
  std::vector<CaseDescriptor> cases;
  std::string error;  // empty: none
};
RegisteredCases registered_cases();

// Lists or runs the registered cases as runner_main does with a registry
// (runner.h), and ends the process; two cases of one name are an "error: "
// line naming both places, with exit status 101.
[[noreturn]] void run_registered_cases(int argc, char** argv);

namespace detail {

// Where a compiler places a macro's expansion: g++ where it starts, clang
// (14) at its closing parenthesis.
#if defined(__clang__)
inline constexpr bool kExpansionAtItsEnd = true;
#else
inline constexpr bool kExpansionAtItsEnd = false;
#endif

// The column where a declaration's name starts: `opening` is the size of
// "QUORL_TEST(", `name` and `attributes` those of the name and of the text
// after it ("a, b" for ", a, b"), `where` the expansion's place.
constexpr std::uint32_t name_column(SourceLocation where, std::size_t opening, std::size_t name,
                                    std::size_t attributes) {
  if (!kExpansionAtItsEnd)
    return where.column + static_cast<std::uint32_t>(opening);
  const std::size_t after = name + (attributes == 0 ? 0 : attributes + 2);
  return where.column > after ? where.column - static_cast<std::uint32_t>(after) : 1;
}

// The descriptor of a declared case.
constexpr CaseDescriptor declared(std::string_view name, std::string_view path,
                                  SourceLocation where, std::uint32_t column) {
  CaseDescriptor descriptor;
  descriptor.name = name;
  descriptor.source_path = path;
  descriptor.start_line = where.line;
  descriptor.start_col = column;
  descriptor.end_line = where.line;
  descriptor.end_col = column + static_cast<std::uint32_t>(name.size());
  return descriptor;
}

// One declared case, linked into the list registered_cases reads as the
// program starts (no allocation: the list is of these).
class CaseRegistration {
 public:
  CaseRegistration(CaseDescriptor descriptor, void (*body)(),
                   std::initializer_list<CaseAttribute> attributes) noexcept;
  CaseRegistration(CaseDescriptor descriptor, void (*bench)(Bencher&),
                   std::initializer_list<CaseAttribute> attributes) noexcept;
  CaseRegistration(const CaseRegistration&) = delete;
  CaseRegistration& operator=(const CaseRegistration&) = delete;

  const CaseDescriptor& descriptor() const noexcept { return descriptor_; }
  const CaseRegistration* next() const noexcept { return next_; }

 private:
  void link(std::initializer_list<CaseAttribute> attributes) noexcept;

  CaseDescriptor descriptor_;
  const CaseRegistration* next_ = nullptr;
};

}  // namespace detail
}  // namespace runner

// The descriptor of the case `name` declared by the macro whose name and
// parenthesis are `opening` ("QUORL_TEST(").
#define QUORL_TEST_DECLARED_(opening, name, ...)                                              \
  ::runner::detail::declared(                                                                 \
      #name, __FILE__, ::runner::SourceLocation::current(),                                   \
      ::runner::detail::name_column(::runner::SourceLocation::current(), sizeof(opening) - 1, \
                                    sizeof(#name) - 1, sizeof(#__VA_ARGS__) - 1))

// QUORL_TEST(name[, attribute...]) { body }: a case, run once.
#define QUORL_TEST(name, ...)                                                          \
  static void quorl_test_body_##name();                                                \
  static const ::runner::detail::CaseRegistration quorl_test_registration_##name(      \
      QUORL_TEST_DECLARED_("QUORL_TEST(", name, __VA_ARGS__), &quorl_test_body_##name, \
      {__VA_ARGS__});                                                                  \
  static void quorl_test_body_##name()

// QUORL_BENCH(name[, attribute...]) { body using `bencher` }: a benchmark,
// measured with --bench (runner::Bencher), run once as a test otherwise.
#define QUORL_BENCH(name, ...)                                                           \
  static void quorl_bench_body_##name(::runner::Bencher& bencher);                       \
  static const ::runner::detail::CaseRegistration quorl_bench_registration_##name(       \
      QUORL_TEST_DECLARED_("QUORL_BENCH(", name, __VA_ARGS__), &quorl_bench_body_##name, \
      {__VA_ARGS__});                                                                    \
  static void quorl_bench_body_##name([[maybe_unused]] ::runner::Bencher& bencher)
