// Recording and typed extraction of matched values.
#include "argparse/matches.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace argparse {

namespace {

std::string_view type_phrase(ValueType type) {
  switch (type) {
    case ValueType::Text:
      return "a text value";
    case ValueType::U64:
      return "an unsigned 64-bit value";
    case ValueType::U32:
      return "an unsigned 32-bit value";
    case ValueType::Path:
      return "a path value";
    case ValueType::Flag:
      return "a flag value";
  }
  return "a value of unknown type";
}

// Asking for an id with the wrong type is a bug in the program that declared
// the tree, never a user error: stop at once with a message naming the id.
[[noreturn]] void type_mismatch(std::string_view id, ValueType held, ValueType asked) {
  const std::string_view held_text = type_phrase(held);
  const std::string_view asked_text = type_phrase(asked);
  std::fprintf(stderr, "argparse: argument '%.*s' holds %.*s, not %.*s\n",
               static_cast<int>(id.size()), id.data(), static_cast<int>(held_text.size()),
               held_text.data(), static_cast<int>(asked_text.size()), asked_text.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace

void Matches::add_text(std::string_view id, std::string_view text) {
  add(Value{id, ValueType::Text, 0, text, 0});
}

void Matches::add_path(std::string_view id, std::string_view bytes) {
  add(Value{id, ValueType::Path, 0, bytes, 0});
}

void Matches::add_u64(std::string_view id, std::uint64_t value) {
  add(Value{id, ValueType::U64, 0, {}, value});
}

void Matches::add_u32(std::string_view id, std::uint32_t value) {
  add(Value{id, ValueType::U32, 0, {}, value});
}

void Matches::add_flag(std::string_view id, bool value) {
  add(Value{id, ValueType::Flag, 0, {}, value ? 1u : 0u});
}

void Matches::set_subcommand(std::string_view name, const Matches& matches) {
  values_.keep_if([](const Value& value) { return value.level == 0; });
  for (Value value : matches.values_) {
    ++value.level;
    values_.push_back(value);
  }
  subcommands_.clear();
  subcommands_.push_back(name);
  subcommands_.append(matches.subcommands_.data(), matches.subcommands_.size());
}

bool Matches::contains(std::string_view id, std::uint16_t level) const {
  return std::any_of(values_.begin(), values_.end(), [id, level](const Value& value) {
    return value.level == level && value.id == id;
  });
}

namespace {

// Removes and returns the first value of level 0 recorded under `id` after
// checking that it has the type asked for; nullopt when there is none.
template <class Values>
std::optional<Matches::Value> take_first(Values& values, std::string_view id, ValueType asked) {
  for (Matches::Value* found = values.begin(); found != values.end(); ++found) {
    if (found->level != 0 || found->id != id) {
      continue;
    }
    if (found->type != asked) {
      type_mismatch(id, found->type, asked);
    }
    const Matches::Value value = *found;
    values.erase(found);
    return value;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> Matches::take_text(std::string_view id) {
  if (auto value = take_first(values_, id, ValueType::Text)) {
    return std::string(value->text);
  }
  return std::nullopt;
}

std::optional<std::string> Matches::take_path(std::string_view id) {
  if (auto value = take_first(values_, id, ValueType::Path)) {
    return std::string(value->text);
  }
  return std::nullopt;
}

std::optional<std::uint64_t> Matches::take_u64(std::string_view id) {
  if (auto value = take_first(values_, id, ValueType::U64)) {
    return value->number;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> Matches::take_u32(std::string_view id) {
  if (auto value = take_first(values_, id, ValueType::U32)) {
    return static_cast<std::uint32_t>(value->number);
  }
  return std::nullopt;
}

std::optional<bool> Matches::take_flag(std::string_view id) {
  if (auto value = take_first(values_, id, ValueType::Flag)) {
    return value->number != 0;
  }
  return std::nullopt;
}

// A list may hold text or path words (a trailing list of either type); its
// values come back as they were given.
std::vector<std::string> Matches::take_texts(std::string_view id) {
  std::vector<std::string> texts;
  values_.keep_if([&](const Value& value) {
    if (value.level != 0 || value.id != id) {
      return true;
    }
    if (value.type != ValueType::Text && value.type != ValueType::Path) {
      type_mismatch(id, value.type, ValueType::Text);
    }
    texts.emplace_back(value.text);
    return false;
  });
  return texts;
}

// The levels below this one move into the matches returned, one level up.
std::optional<std::pair<std::string_view, Matches>> Matches::take_subcommand() {
  if (subcommands_.empty()) {
    return std::nullopt;
  }
  std::optional<std::pair<std::string_view, Matches>> taken(std::in_place, subcommands_[0],
                                                            Matches());
  Matches& below = taken->second;
  values_.keep_if([&below](const Value& value) {
    if (value.level == 0) {
      return true;
    }
    Value moved = value;
    --moved.level;
    below.values_.push_back(moved);
    return false;
  });
  below.subcommands_.append(subcommands_.data() + 1, subcommands_.size() - 1);
  subcommands_.clear();
  return taken;
}

std::string_view Matches::subcommand_name() const {
  return subcommands_.empty() ? std::string_view() : subcommands_[0];
}

bool operator==(const Matches& a, const Matches& b) {
  if (!std::equal(a.subcommands_.begin(), a.subcommands_.end(), b.subcommands_.begin(),
                  b.subcommands_.end()) ||
      a.values_.size() != b.values_.size()) {
    return false;
  }
  // Level by level: matching records a command's defaults after the values
  // of the levels below it.
  for (std::size_t level = 0; level <= a.subcommands_.size(); ++level) {
    auto at_level = [level](const Matches::Value& value) { return value.level == level; };
    auto same = [](const Matches::Value& x, const Matches::Value& y) {
      return x.id == y.id && x.type == y.type && x.text == y.text && x.number == y.number;
    };
    auto x = std::find_if(a.values_.begin(), a.values_.end(), at_level);
    auto y = std::find_if(b.values_.begin(), b.values_.end(), at_level);
    while (x != a.values_.end() && y != b.values_.end()) {
      if (!same(*x, *y)) {
        return false;
      }
      x = std::find_if(x + 1, a.values_.end(), at_level);
      y = std::find_if(y + 1, b.values_.end(), at_level);
    }
    if (x != a.values_.end() || y != b.values_.end()) {
      return false;
    }
  }
  return true;
}

}  // namespace argparse
