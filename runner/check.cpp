/*
 * Compares values and turns a mismatch into a thrown CaseFailure. check_eq picks a typed
 * comparison at compile time; each returns quietly on equality and otherwise ends in
 * fail_equality, which writes both sides through Shown. Constructing the exception also records
 * the stack, while the failed check's frames are still on it.
 */
#include "runner/check.h"

#include <algorithm>

namespace runner {

void fail(std::string message, SourceLocation where) {
  throw CaseFailure(std::move(message), where);
}

namespace detail {

// Shown keeps only a pointer, so both values must live until their text is appended here.
void fail_equality(Shown left, Shown right, SourceLocation where) {
  std::string message = "assertion `left == right` failed\n  left: ";
  left.append_to(message);
  message += "\n right: ";
  right.append_to(message);
  throw CaseFailure(std::move(message), where);
}

void fail_with(std::string_view prefix, std::string_view text, SourceLocation where) {
  std::string message(prefix);
  message += text;
  throw CaseFailure(std::move(message), where);
}

void fail_unwrap_none(SourceLocation where) {
  throw CaseFailure("called `Option::unwrap()` on a `None` value", where);
}

void fail_unwrap_error(Shown error, SourceLocation where) {
  std::string message = "called `Result::unwrap()` on an `Err` value: ";
  error.append_to(message);
  throw CaseFailure(std::move(message), where);
}

namespace {

// Fails with the equality message unless `equal`; `left` and `right` are
// each a value and its debug text's function.
template <class L, class R>
void require_equal(bool equal, const L& left, const R& right, SourceLocation where) {
  if (!equal)
    fail_equality(Shown(left), Shown(right), where);
}

}  // namespace

void check_texts_equal(std::string_view left, std::string_view right, SourceLocation where) {
  require_equal(left == right, left, right, where);
}

void Integer::append_debug_text(std::string& out) const {
  if (negative)
    out += '-';
  out += std::to_string(magnitude);
}

// Comparing sign and magnitude keeps -1, held as {true, 1}, apart from the largest uint64, which a
// plain conversion would make equal.
void check_integers_equal(Integer left, Integer right, SourceLocation where) {
  require_equal(left.negative == right.negative && left.magnitude == right.magnitude, left, right,
                where);
}

void check_optional_texts_equal(const std::optional<std::string>& left,
                                std::optional<std::string_view> right, SourceLocation where) {
  require_equal(left == right, left, right, where);
}

void check_optional_numbers_equal(const std::optional<std::uint64_t>& left,
                                  const std::optional<std::uint64_t>& right, SourceLocation where) {
  require_equal(left == right, left, right, where);
}

void check_lists_equal(const std::vector<std::string>& left,
                       std::span<const std::string_view> right, SourceLocation where) {
  // Passing both ends compares lengths too, so a list that is only a prefix of the other fails.
  if (std::equal(left.begin(), left.end(), right.begin(), right.end()))
    return;
  // Copied only on failure, so that both sides print as the same type; the copy outlives the
  // message building.
  const std::vector<std::string> expected(right.begin(), right.end());
  fail_equality(Shown(left), Shown(expected), where);
}

}  // namespace detail
}  // namespace runner
