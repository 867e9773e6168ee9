// Conversion of one word into a typed value of an argument.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "argparse/error.h"
#include "argparse/matches.h"

namespace argparse::value {

// Why a word was refused: the error kind and its bare message.
struct Failure {
  ErrorKind kind;
  std::string message;
};

// Converts `word` by `arg.value_type` and records it under `arg.id`, at
// `level` (see `Matches::Value`).
std::optional<Failure> record(const Arg& arg, std::string_view word, Matches& matches,
                              std::uint16_t level = 0);

}  // namespace argparse::value
