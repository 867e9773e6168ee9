// The machinery behind the grammar's single source of truth: each record
// variant has one declaration (`declaration<V>`: variant name, subcommand
// name, about text, alias, visibility and its fields), and everything else
// follows from it generically:
//   * `declare_variant<V>` adds the subcommand and its arguments to a tree;
//   * `convert_variant<V>` fills the record from the parser's matches;
//   * `append_variant_debug<V>` renders the one-line debug text.
//
// A field declaration names the member and its id once (QUORL_FIELD); the
// argument's form, value type, requiredness, value name ("SESSION_ID") and
// long name ("--session-id") are derived from the member's type and the id.
// All derived texts live in static storage, so building a tree copies no text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "argparse/argparse.h"
#include "grammar/cli.h"
#include "text/debug_quote.h"

namespace quorl::schema {

// A string literal usable as a template argument.
template <std::size_t N>
struct FixedString {
  char chars[N]{};
  constexpr FixedString(const char (&literal)[N]) {  // NOLINT: implicit for literals
    for (std::size_t i = 0; i < N; ++i)
      chars[i] = literal[i];
  }
  constexpr std::string_view view() const { return {chars, N - 1}; }
};

// Names derived from an argument id, in static storage.
template <FixedString Id>
struct DerivedNames {
  static constexpr auto value_name = [] {
    auto upper = Id;
    for (char& c : upper.chars) {
      if (c >= 'a' && c <= 'z')
        c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
  }();
  static constexpr auto long_name = [] {
    auto kebab = Id;
    for (char& c : kebab.chars) {
      if (c == '_')
        c = '-';
    }
    return kebab;
  }();
};

// How a member's type maps onto an argument.
enum class Shape : std::uint8_t {
  Text,          // std::string: required unless defaulted
  OptionalText,  // std::optional<std::string>
  Flag,          // bool
  U64,           // std::uint64_t: required unless defaulted
  OptionalU64,   // std::optional<std::uint64_t>
  U32,           // std::uint32_t: required unless defaulted
  TextList,      // std::vector<std::string>: trailing positional
  OptionalPath,  // std::optional<std::filesystem::path>
  Nested,        // LiveCommand: the field is filled by a subcommand
};

template <class T>
constexpr Shape shape_of() {
  if constexpr (std::is_same_v<T, std::string>)
    return Shape::Text;
  else if constexpr (std::is_same_v<T, std::optional<std::string>>)
    return Shape::OptionalText;
  else if constexpr (std::is_same_v<T, bool>)
    return Shape::Flag;
  else if constexpr (std::is_same_v<T, std::uint64_t>)
    return Shape::U64;
  else if constexpr (std::is_same_v<T, std::optional<std::uint64_t>>)
    return Shape::OptionalU64;
  else if constexpr (std::is_same_v<T, std::uint32_t>)
    return Shape::U32;
  else if constexpr (std::is_same_v<T, std::vector<std::string>>)
    return Shape::TextList;
  else if constexpr (std::is_same_v<T, std::optional<std::filesystem::path>>)
    return Shape::OptionalPath;
  else if constexpr (std::is_same_v<T, LiveCommand>)
    return Shape::Nested;
  else
    static_assert(sizeof(T) == 0, "record field of a type the grammar cannot declare");
}

// One field of a record variant and the argument that fills it.
template <class Owner, class T, FixedString Id>
struct Field {
  T Owner::*member;
  bool is_option = false;  // `--id VALUE` instead of a positional
  char short_name = '\0';
  std::string_view help_text;
  std::string_view default_text;
  bool has_default = false;

  static constexpr Shape shape = shape_of<T>();
  static constexpr std::string_view id = Id.view();

  constexpr Field option() const {
    Field copy = *this;
    copy.is_option = true;
    return copy;
  }
  constexpr Field short_form(char c) const {
    Field copy = *this;
    copy.short_name = c;
    return copy;
  }
  constexpr Field help(std::string_view text) const {
    Field copy = *this;
    copy.help_text = text;
    return copy;
  }
  constexpr Field default_value(std::string_view text) const {
    Field copy = *this;
    copy.default_text = text;
    copy.has_default = true;
    return copy;
  }

  constexpr argparse::Arg to_arg() const {
    using Names = DerivedNames<Id>;
    argparse::Arg arg;
    if constexpr (shape == Shape::Flag) {
      arg = argparse::Arg::flag(id, Names::long_name.view());
      arg.value_name = Names::value_name.view();
    } else if (is_option) {
      arg = argparse::Arg::option(id, Names::long_name.view(), Names::value_name.view());
    } else {
      arg = argparse::Arg::positional(id, Names::value_name.view());
    }
    arg.short_form(short_name).help(help_text);
    if (has_default)
      arg.default_value(default_text);
    if constexpr (shape == Shape::U64 || shape == Shape::OptionalU64) {
      arg.type(argparse::ValueType::U64);
    } else if constexpr (shape == Shape::U32) {
      arg.type(argparse::ValueType::U32);
    } else if constexpr (shape == Shape::OptionalPath) {
      arg.type(argparse::ValueType::Path);
    } else if constexpr (shape == Shape::TextList) {
      arg.trailing();
    }
    constexpr bool plain_value = shape == Shape::Text || shape == Shape::U64 || shape == Shape::U32;
    arg.required(plain_value && !has_default);
    return arg;
  }
};

template <auto Member, FixedString Id>
struct FieldFor;
template <class Owner, class T, T Owner::*Member, FixedString Id>
struct FieldFor<Member, Id> {
  static constexpr Field<Owner, T, Id> make() {
    Field<Owner, T, Id> field{};
    field.member = Member;
    return field;
  }
};

// Declares the field `member` of the record variant `Self` (a local alias in
// each declaration); its argument id is the member's name.
#define QUORL_FIELD(member) ::quorl::schema::FieldFor<&Self::member, #member>::make()

// The declaration of one record variant.
template <class V, class... Fields>
struct VariantDeclaration {
  std::string_view variant_name;  // "CleanupSession": debug text and group id
  std::string_view command_name;  // "cleanup-session"
  std::string_view about;
  std::tuple<Fields...> fields;
  std::string_view alias_name;  // hidden alias, empty when none
  bool is_hidden = false;

  constexpr VariantDeclaration alias(std::string_view name) const {
    auto copy = *this;
    copy.alias_name = name;
    return copy;
  }
  constexpr VariantDeclaration hidden() const {
    auto copy = *this;
    copy.is_hidden = true;
    return copy;
  }
};

template <class V, class... Fields>
constexpr VariantDeclaration<V, Fields...> describe(std::string_view variant_name,
                                                    std::string_view command_name,
                                                    std::string_view about, Fields... fields) {
  return {variant_name, command_name, about, std::tuple<Fields...>(fields...), {}, false};
}

// Specialised once per record variant, in the grammar's declaration files.
template <class V>
inline constexpr auto declaration = nullptr;

// Opens the declaration of the record variant `Family::Type`: the body that
// follows names the variant `Self` and ends with `); }();`.
// clang-format off
#define QUORL_DECLARE(Family, Type)                      \
  template <>                                            \
  inline constexpr auto declaration<Family::Type> = [] { \
    using Self = Family::Type;                           \
    return
// clang-format on

template <class V>
constexpr std::size_t field_count() {
  return std::tuple_size_v<decltype(declaration<V>.fields)>;
}

// The ids of a variant's argument group: its fields, except a nested
// subcommand field, which is not an argument.
template <class V>
inline constexpr auto group_members = std::apply(
    [](const auto&... fields) {
      constexpr std::size_t count =
          ((std::remove_cvref_t<decltype(fields)>::shape != Shape::Nested ? 1 : 0) + ... + 0);
      std::array<std::string_view, count> ids{};
      std::size_t next = 0;
      ((std::remove_cvref_t<decltype(fields)>::shape != Shape::Nested
            ? void(ids[next++] = std::remove_cvref_t<decltype(fields)>::id)
            : void()),
       ...);
      return ids;
    },
    declaration<V>.fields);

// The arguments of a variant's fields, in field order (a nested subcommand
// field is not an argument): compile-time constants that every tree
// references instead of copying.
template <class V>
inline constexpr auto variant_args = std::apply(
    [](const auto&... fields) {
      constexpr std::size_t count =
          ((std::remove_cvref_t<decltype(fields)>::shape != Shape::Nested ? 1 : 0) + ... + 0);
      std::array<argparse::Arg, count> args{};
      std::size_t next = 0;
      ((std::remove_cvref_t<decltype(fields)>::shape != Shape::Nested
            ? void(args[next++] = fields.to_arg())
            : void()),
       ...);
      return args;
    },
    declaration<V>.fields);

// ---------------------------------------------------------------------------
// Declaring

template <class FieldT>
void declare_nested(argparse::CommandBuilder& command, const FieldT&) {
  if constexpr (FieldT::shape == Shape::Nested) {
    LiveCommand::add_subcommands(command);
    command.subcommand_required().help_when_empty();
  }
}

template <class V>
void declare_variant(argparse::CommandBuilder parent) {
  constexpr auto& decl = declaration<V>;
  argparse::CommandBuilder command = parent.subcommand(decl.command_name);
  if constexpr (field_count<V>() > 0) {
    command.group(decl.variant_name, group_members<V>);
  }
  if constexpr (!variant_args<V>.empty()) {
    command.args(variant_args<V>);
  }
  std::apply([&](const auto&... fields) { (declare_nested(command, fields), ...); }, decl.fields);
  command.about(decl.about);
  if (!decl.alias_name.empty())
    command.alias(decl.alias_name);
  if (decl.is_hidden)
    command.hidden();
}

// Declares every alternative of `Variant`, in order.
template <class Variant>
void declare_all(argparse::CommandBuilder parent) {
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (declare_variant<std::variant_alternative_t<I, Variant>>(parent), ...);
  }
  (std::make_index_sequence<std::variant_size_v<Variant>>());
}

// ---------------------------------------------------------------------------
// Converting

inline ParseError missing_required(std::string_view id) {
  std::string message = "the following required argument was not provided: ";
  message += id;
  return ParseError(ParseErrorKind::MissingRequiredArgument, std::move(message));
}

// Fills one field from `matches`; on failure stores the error and answers false.
template <class V, class FieldT>
bool fill_field(V& record, const FieldT& field, argparse::Matches& matches,
                std::optional<ParseError>& error) {
  auto& slot = record.*(field.member);
  const std::string_view id = FieldT::id;
  auto require = [&](auto taken) {
    if (!taken) {
      error = missing_required(id);
      return false;
    }
    slot = std::move(*taken);
    return true;
  };
  if constexpr (FieldT::shape == Shape::Text) {
    return require(matches.take_text(id));
  } else if constexpr (FieldT::shape == Shape::Flag) {
    return require(matches.take_flag(id));
  } else if constexpr (FieldT::shape == Shape::U64) {
    return require(matches.take_u64(id));
  } else if constexpr (FieldT::shape == Shape::U32) {
    return require(matches.take_u32(id));
  } else if constexpr (FieldT::shape == Shape::OptionalText) {
    slot = matches.take_text(id);
  } else if constexpr (FieldT::shape == Shape::OptionalU64) {
    slot = matches.take_u64(id);
  } else if constexpr (FieldT::shape == Shape::TextList) {
    slot = matches.take_texts(id);
  } else if constexpr (FieldT::shape == Shape::OptionalPath) {
    if (auto bytes = matches.take_path(id))
      slot = std::filesystem::path(std::move(*bytes));
  } else if constexpr (FieldT::shape == Shape::Nested) {
    auto nested = LiveCommand::from_matches(matches);
    if (!nested.ok()) {
      error = std::move(nested).error();
      return false;
    }
    slot = std::move(nested).value();
  }
  return true;
}

// Fills a whole variant in field order (the first failing field decides)
// and wraps it in its record, built in place in the result.
template <class Record, class V>
argparse::Result<Record, ParseError> convert_variant(argparse::Matches& matches) {
  V record{};
  if constexpr (field_count<V>() > 0) {
    std::optional<ParseError> error;
    std::apply([&](const auto&... fields) { (fill_field(record, fields, matches, error) && ...); },
               declaration<V>.fields);
    if (error)
      return std::move(*error);
  }
  return Record{typename Record::Variant(std::in_place_type<V>, std::move(record))};
}

// Each alternative's subcommand name with its conversion, in variant order.
template <class Record>
using Converter = argparse::Result<Record, ParseError> (*)(argparse::Matches&);
template <class Record>
struct NamedConverter {
  std::string_view command_name;
  Converter<Record> convert;
};
template <class Record>
inline constexpr auto converters = []<std::size_t... I>(std::index_sequence<I...>) {
  using Variant = typename Record::Variant;
  return std::array<NamedConverter<Record>, sizeof...(I)>{
      {{declaration<std::variant_alternative_t<I, Variant>>.command_name,
        &convert_variant<Record, std::variant_alternative_t<I, Variant>>}...}};
}
(std::make_index_sequence<std::variant_size_v<typename Record::Variant>>());

// Converts the subcommand `name` of `matches` into the first alternative of
// the record's variant whose subcommand name equals it.
template <class Record>
argparse::Result<Record, ParseError> convert_named(std::string_view name,
                                                   argparse::Matches& matches) {
  for (const NamedConverter<Record>& entry : converters<Record>) {
    if (entry.command_name == name)
      return entry.convert(matches);
  }
  std::string message = "the subcommand '";
  message += name;
  message += "' wasn't recognized";
  return ParseError(ParseErrorKind::InvalidSubcommand, std::move(message));
}

// Takes the matched subcommand out of `matches` and converts it.
template <class Record>
argparse::Result<Record, ParseError> convert_subcommand(argparse::Matches& matches) {
  auto entry = matches.take_subcommand();
  if (!entry) {
    return ParseError(ParseErrorKind::MissingSubcommand,
                      "a subcommand is required but one was not provided");
  }
  return convert_named<Record>(entry->first, entry->second);
}

template <class Variant>
bool is_command_name(std::string_view name) noexcept {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return ((declaration<std::variant_alternative_t<I, Variant>>.command_name == name) || ...);
  }
  (std::make_index_sequence<std::variant_size_v<Variant>>());
}

// ---------------------------------------------------------------------------
// Debug text

template <class T>
void append_value_debug(std::string& out, const T& value) {
  constexpr Shape shape = shape_of<T>();
  if constexpr (shape == Shape::Text) {
    text::append_debug_quoted(out, value);
  } else if constexpr (shape == Shape::Flag) {
    out += value ? "true" : "false";
  } else if constexpr (shape == Shape::U64 || shape == Shape::U32) {
    out += std::to_string(value);
  } else if constexpr (shape == Shape::TextList) {
    out += '[';
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (i != 0)
        out += ", ";
      text::append_debug_quoted(out, value[i]);
    }
    out += ']';
  } else if constexpr (shape == Shape::Nested) {
    value.append_debug_text(out);
  } else {  // the optional shapes
    if (!value) {
      out += "None";
      return;
    }
    out += "Some(";
    if constexpr (shape == Shape::OptionalPath) {
      text::append_debug_quoted(out, value->native());
    } else {
      append_value_debug(out, *value);
    }
    out += ')';
  }
}

template <class V>
void append_variant_debug(std::string& out, const V& record) {
  constexpr auto& decl = declaration<V>;
  out += decl.variant_name;
  if constexpr (field_count<V>() > 0) {
    out += " { ";
    bool first = true;
    std::apply(
        [&](const auto&... fields) {
          ((out += first ? "" : ", ", first = false,
            out += std::remove_cvref_t<decltype(fields)>::id, out += ": ",
            append_value_debug(out, record.*(fields.member))),
           ...);
        },
        decl.fields);
    out += " }";
  }
}

template <class Variant>
void append_debug(std::string& out, const Variant& value) {
  std::visit([&](const auto& record) { append_variant_debug(out, record); }, value);
}

}  // namespace quorl::schema
