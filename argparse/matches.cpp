// Recording and typed extraction of matched values.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "argparse/argparse.h"
#include "argparse/same_text.h"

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

Matches::Matches() = default;
Matches::Matches(Matches&&) noexcept = default;
Matches& Matches::operator=(Matches&&) noexcept = default;
Matches::~Matches() = default;

void Matches::add_text(std::string_view id, std::string_view text) {
  values_.push_back(Value{id, ValueType::Text, text, 0});
}

void Matches::add_path(std::string_view id, std::string_view bytes) {
  values_.push_back(Value{id, ValueType::Path, bytes, 0});
}

void Matches::add_u64(std::string_view id, std::uint64_t value) {
  values_.push_back(Value{id, ValueType::U64, {}, value});
}

void Matches::add_u32(std::string_view id, std::uint32_t value) {
  values_.push_back(Value{id, ValueType::U32, {}, value});
}

void Matches::add_flag(std::string_view id, bool value) {
  values_.push_back(Value{id, ValueType::Flag, {}, value ? 1u : 0u});
}

void Matches::set_subcommand(std::string_view name, Matches matches) {
  subcommand_name_ = name;
  subcommand_ = std::make_unique<Matches>(std::move(matches));
}

bool Matches::contains(std::string_view id) const {
  return std::any_of(values_.begin(), values_.end(),
                     [id](const Value& value) { return same_text(value.id, id); });
}

namespace {

// Removes and returns the first value recorded under `id` after checking
// that it has the type asked for; nullopt when there is none.
std::optional<Matches::Value> take_first(std::vector<Matches::Value>& values, std::string_view id,
                                         ValueType asked) {
  const auto found = std::find_if(values.begin(), values.end(), [id](const Matches::Value& value) {
    return same_text(value.id, id);
  });
  if (found == values.end()) {
    return std::nullopt;
  }
  if (found->type != asked) {
    type_mismatch(id, found->type, asked);
  }
  Matches::Value value = *found;
  values.erase(found);
  return value;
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
  auto kept = values_.begin();
  for (auto it = values_.begin(); it != values_.end(); ++it) {
    if (!same_text(it->id, id)) {
      *kept++ = *it;
      continue;
    }
    if (it->type != ValueType::Text && it->type != ValueType::Path) {
      type_mismatch(id, it->type, ValueType::Text);
    }
    texts.emplace_back(it->text);
  }
  values_.erase(kept, values_.end());
  return texts;
}

std::optional<std::pair<std::string, Matches>> Matches::take_subcommand() {
  if (!subcommand_) {
    return std::nullopt;
  }
  std::optional<std::pair<std::string, Matches>> taken(std::in_place, std::string(subcommand_name_),
                                                       std::move(*subcommand_));
  subcommand_.reset();
  subcommand_name_ = {};
  return taken;
}

std::string_view Matches::subcommand_name() const {
  return subcommand_ ? subcommand_name_ : std::string_view();
}

bool operator==(const Matches& a, const Matches& b) {
  if (a.values_.size() != b.values_.size() || a.subcommand_name() != b.subcommand_name()) {
    return false;
  }
  for (std::size_t i = 0; i < a.values_.size(); ++i) {
    const Matches::Value& x = a.values_[i];
    const Matches::Value& y = b.values_[i];
    if (x.id != y.id || x.type != y.type || x.text != y.text || x.number != y.number) {
      return false;
    }
  }
  if (a.subcommand_ && b.subcommand_) {
    return *a.subcommand_ == *b.subcommand_;
  }
  return !a.subcommand_ && !b.subcommand_;
}

}  // namespace argparse
