// What matching records: typed values by argument id, and the chain of
// matched subcommands, for a conversion to take out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "argparse/declaration.h"
#include "argparse/inline_vector.h"

namespace argparse {

// What matching recorded for a command and the chain of subcommands matched
// below it, each value tagged with its level (0: this command, 1: its
// subcommand, and so on). Values sit in room inside the object while they
// fit, so matching a usual command line allocates nothing. Text values are
// views into the argument vector given to `match`, which must outlive the
// matches; extraction copies them into owned strings. Public setters exist
// so that conversions can be tested with hand-made matches.
class Matches {
 public:
  struct Value {
    std::string_view id;
    ValueType type = ValueType::Text;
    std::uint16_t level = 0;   // 0 for this command's values
    std::string_view text;     // Text and Path (a view into the argument vector)
    std::uint64_t number = 0;  // U64, U32; Flag: 0 or 1
  };
  // Room for this many values before they move to the heap.
  static constexpr std::size_t kValuesInRoom = 12;

  // Recording, at level 0. Several values under one id form a list
  // (trailing positionals).
  void add_text(std::string_view id, std::string_view text);
  void add_path(std::string_view id, std::string_view bytes);
  void add_u64(std::string_view id, std::uint64_t value);
  void add_u32(std::string_view id, std::uint32_t value);
  void add_flag(std::string_view id, bool value);
  // Makes `matches` the matches of the subcommand `name`, replacing any.
  void set_subcommand(std::string_view name, const Matches& matches);
  // Recording as matching does it: a value at its level, and the subcommand
  // matched below the deepest command recorded so far.
  void add(const Value& value) { values_.push_back(value); }
  void add_subcommand(std::string_view name) { subcommands_.push_back(name); }

  bool contains(std::string_view id, std::uint16_t level = 0) const;

  // Typed extraction at level 0. An absent id answers nothing
  // (`std::nullopt`, or an empty list). An id recorded with another type
  // than the one asked for is a programming error: the process stops with a
  // message naming the id. `take_*` removes what it returns.
  std::optional<std::string> take_text(std::string_view id);
  std::optional<std::string> take_path(std::string_view id);  // raw bytes
  std::optional<std::uint64_t> take_u64(std::string_view id);
  std::optional<std::uint32_t> take_u32(std::string_view id);
  std::optional<bool> take_flag(std::string_view id);
  std::vector<std::string> take_texts(std::string_view id);  // all values, in order
  // The matched subcommand (its own name, also when an alias was typed; a
  // view of the declaration's text) and its matches; empty when none was
  // matched or it was taken already.
  std::optional<std::pair<std::string_view, Matches>> take_subcommand();
  std::string_view subcommand_name() const;  // empty when none

  // Every value, of this level and of the levels below, in recording order.
  std::span<const Value> values() const { return {values_.data(), values_.size()}; }
  bool uses_heap() const noexcept { return values_.uses_heap() || subcommands_.uses_heap(); }

  // Same values in the same order at each level, and the same subcommands.
  friend bool operator==(const Matches& a, const Matches& b);

 private:
  InlineVector<Value, kValuesInRoom> values_;
  // The chain of matched subcommands: [0] is this command's, [1] its own.
  InlineVector<std::string_view, 3> subcommands_;
};

}  // namespace argparse
