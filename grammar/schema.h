// The machinery behind the grammar's single source of truth: each record
// variant has one declaration (`declaration<V>`: variant name, subcommand
// name, about text, alias, visibility and its fields), and everything else
// follows from it generically:
//   * `command_declaration<V>` is its subcommand's static declaration, from
//     which the tree is laid out at compile time;
//   * `convert_variant<V>` fills the record from the parser's matches;
//   * `append_alternative_debug<V>` renders the one-line debug text.
//
// A field declaration names the member and its id once (QUORL_FIELD); the
// argument's form, value type, requiredness, value name ("SESSION_ID") and
// long name ("--session-id") are derived from the member's type and the id.
// All derived texts live in static storage, so building a tree copies no text.
//
// Nothing here knows a particular grammar: a family of commands is any type
// that holds one alternative of its `Variant` in `value`, and a field that is
// itself such a family (`NestedFamily`) becomes a nested subcommand.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "argparse/declaration.h"
#include "argparse/error.h"
#include "argparse/matches.h"
#include "argparse/result.h"
#include "text/debug_text.h"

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

// A family of commands: a record holding one alternative of its `Variant`
// in `value`, each alternative with a declaration.
template <class F>
concept Family = std::default_initializable<F> && requires(F family) {
  typename F::Variant;
  requires std::same_as<decltype(family.value), typename F::Variant>;
};

// A family that can fill a field of another family's alternative: it
// gives the field's command its subcommands, converts that command's matches
// and appends its debug text.
template <class F>
concept NestedFamily = Family<F> &&
    requires(argparse::CommandDeclaration command, argparse::Matches& matches, F& filled,
             const F& family, std::string& out) {
  { F::add_subcommands(command) } -> std::same_as<argparse::CommandDeclaration>;
  { F::from_matches(matches, filled) } -> std::same_as<std::optional<argparse::Error>>;
  family.append_debug_text(out);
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
  Nested,        // a NestedFamily: the field is filled by a subcommand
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
  else if constexpr (NestedFamily<T>)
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

  using value_type = T;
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

// Declares the field `member` of the record variant `Self` (named by the
// declaration macro); its argument id is the member's name.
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

// What `declaration<V>` is for a variant that nobody declared: naming it
// stops the build with V in the diagnostic.
template <class V>
struct Undeclared {
  static_assert(sizeof(V) == 0, "this record variant has no declaration");
};

// Specialised once per record variant, in the grammar's declaration files.
template <class V>
inline constexpr auto declaration = Undeclared<V>{};

// Declares the record variant `Family::Type`, then its subcommand name, about
// text and fields: `QUORL_DECLARE(Commands, Send, "send", "Send a message",
// QUORL_FIELD(target)).alias("deliver");`. The variant name is the type's
// name. One whole expression, so that a slip is reported where it stands.
#define QUORL_DECLARE(Family, Type, ...)                 \
  template <>                                            \
  inline constexpr auto declaration<Family::Type> = [] { \
    using Self = Family::Type;                           \
    return describe<Self>(#Type, __VA_ARGS__);           \
  }()

template <class V>
constexpr std::size_t field_count() {
  return std::tuple_size_v<decltype(declaration<V>.fields)>;
}

template <class FieldT>
inline constexpr bool is_argument = FieldT::shape != Shape::Nested;

// `project(field)` for each field of V that is an argument (a nested
// subcommand field is not), in field order.
template <class V, class T, class Project>
constexpr auto map_argument_fields(Project project) {
  return std::apply(
      [&](const auto&... fields) {
        std::array<T, (std::size_t{is_argument<std::remove_cvref_t<decltype(fields)>>} + ... + 0)>
            out{};
        std::size_t next = 0;
        ((is_argument<std::remove_cvref_t<decltype(fields)>> ? void(out[next++] = project(fields))
                                                             : void()),
         ...);
        return out;
      },
      declaration<V>.fields);
}

// The ids of a variant's argument group.
template <class V>
inline constexpr auto group_members = map_argument_fields<V, std::string_view>(
    [](const auto& field) { return std::remove_cvref_t<decltype(field)>::id; });

// The arguments of a variant: compile-time constants that every tree
// references instead of copying.
template <class V>
inline constexpr auto variant_args = map_argument_fields<V, argparse::Arg>([](const auto& field) {
  return field.to_arg();
});

// ---------------------------------------------------------------------------
// Declaring

// The argument group of a variant with fields: the variant's name, the ids
// of its arguments.
template <class V>
inline constexpr argparse::ArgGroup variant_group[] = {
    {declaration<V>.variant_name, group_members<V>}};

// A field that is a family gives its command the family's subcommands.
template <class FieldT>
constexpr argparse::CommandDeclaration add_field_subcommands(argparse::CommandDeclaration command) {
  if constexpr (FieldT::shape == Shape::Nested) {
    return FieldT::value_type::add_subcommands(command);
  } else {
    return command;
  }
}

// A variant's subcommand as one static description: name, about text,
// alias, visibility, group, arguments and, for a field that is a family, the
// family's subcommands, which the command line must then name.
template <class V>
inline constexpr argparse::CommandDeclaration command_declaration = [] {
  constexpr auto& decl = declaration<V>;
  argparse::CommandDeclaration declared;
  declared.name = decl.command_name;
  declared.about = decl.about;
  declared.alias = decl.alias_name;
  declared.hidden = decl.is_hidden;
  declared.args = variant_args<V>;
  if constexpr (field_count<V>() > 0) {
    declared.groups = variant_group<V>;
  }
  std::apply(
      [&](const auto&... fields) {
        ((declared = add_field_subcommands<std::remove_cvref_t<decltype(fields)>>(declared)), ...);
      },
      decl.fields);
  declared.subcommand_required = !declared.subcommands.empty();
  declared.help_when_empty = !declared.subcommands.empty();
  return declared;
}();

// The static declarations of a family's subcommands, one per alternative of
// `Variant`, in order.
template <class Variant>
inline constexpr auto family_declarations = []<std::size_t... I>(std::index_sequence<I...>) {
  return std::array<argparse::CommandDeclaration, sizeof...(I)>{
      command_declaration<std::variant_alternative_t<I, Variant>>...};
}
(std::make_index_sequence<std::variant_size_v<Variant>>());

// ---------------------------------------------------------------------------
// Converting

inline argparse::Error missing_required(std::string_view id) {
  std::string message = "the following required argument was not provided: ";
  message += id;
  return argparse::Error(argparse::ErrorKind::MissingRequiredArgument, std::move(message));
}

// Fills one field from `matches`; on failure stores the error and answers false.
template <class V, class FieldT>
bool fill_field(V& record, const FieldT& field, argparse::Matches& matches,
                std::optional<argparse::Error>& error) {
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
    error = FieldT::value_type::from_matches(matches, slot);
    return !error;
  }
  return true;
}

// Makes the record's alternative a V and fills it in field order (the first
// failing field decides), in place: the record is never moved.
template <Family Record, class V>
std::optional<argparse::Error> convert_variant(Record& converted, argparse::Matches& matches) {
  [[maybe_unused]] V& record = converted.value.template emplace<V>();
  std::optional<argparse::Error> error;
  if constexpr (field_count<V>() > 0) {
    std::apply([&](const auto&... fields) { (fill_field(record, fields, matches, error) && ...); },
               declaration<V>.fields);
  }
  return error;
}

// Each alternative's subcommand name with its conversion, in variant order.
template <class Record>
using Converter = std::optional<argparse::Error> (*)(Record&, argparse::Matches&);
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
template <Family Record>
std::optional<argparse::Error> convert_named(Record& converted, std::string_view name,
                                             argparse::Matches& matches) {
  for (const NamedConverter<Record>& entry : converters<Record>) {
    if (entry.command_name == name)
      return entry.convert(converted, matches);
  }
  std::string message = "the subcommand '";
  message += name;
  message += "' wasn't recognized";
  return argparse::Error(argparse::ErrorKind::InvalidSubcommand, std::move(message));
}

// Takes the matched subcommand out of `matches` and converts it into
// `converted`.
template <Family Record>
std::optional<argparse::Error> convert_subcommand(Record& converted, argparse::Matches& matches) {
  auto entry = matches.take_subcommand();
  if (!entry) {
    return argparse::Error(argparse::ErrorKind::MissingSubcommand,
                           "a subcommand is required but one was not provided");
  }
  return convert_named(converted, entry->first, entry->second);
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

// `Name` or `Name { field: value, ... }`, each value by the shared debug rules.
template <class V>
void append_alternative_debug(std::string& out, const V& record) {
  constexpr auto& decl = declaration<V>;
  out += decl.variant_name;
  if constexpr (field_count<V>() > 0) {
    out += " { ";
    bool first = true;
    std::apply(
        [&](const auto&... fields) {
          ((out += first ? "" : ", ", first = false,
            out += std::remove_cvref_t<decltype(fields)>::id, out += ": ",
            text::append_debug(out, record.*(fields.member))),
           ...);
        },
        decl.fields);
    out += " }";
  }
}

template <class Variant>
void append_variant_debug(std::string& out, const Variant& value) {
  std::visit([&](const auto& record) { append_alternative_debug(out, record); }, value);
}

}  // namespace quorl::schema
