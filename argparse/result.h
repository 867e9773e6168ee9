// A minimal success-or-error value: the project's stand-in for an expected
// type, which not every supported standard library provides.
#pragma once

#include <cassert>
#include <optional>
#include <utility>
#include <variant>

namespace argparse {

template <class T, class E>
class Result {
 public:
  Result(T value)
      : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Result(E error)
      : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT: implicit by design

  // A value made where the result keeps it: `fill` fills a default-made T
  // and answers the error, if any, which then becomes the result.
  template <class Fill>
  static Result built_in_place(Fill fill) {
    Result result = T();
    if (std::optional<E> error = fill(result.value())) {
      result = std::move(*error);
    }
    return result;
  }

  bool ok() const noexcept { return state_.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }

  T& value() & {
    assert(ok());
    return std::get<0>(state_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(state_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(state_));
  }

  E& error() & {
    assert(!ok());
    return std::get<1>(state_);
  }
  const E& error() const& {
    assert(!ok());
    return std::get<1>(state_);
  }
  E&& error() && {
    assert(!ok());
    return std::get<1>(std::move(state_));
  }

 private:
  std::variant<T, E> state_;
};

}  // namespace argparse
