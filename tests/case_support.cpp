/*
 * Keeps a parsed quorl::Commands alive inside the raw bytes of a ParsedCommand and answers typed
 * lookups on it without showing its type to the cases. The constructor parses, unwraps twice and
 * builds the command in place; the destructor ends that same object. Lookups compare the address
 * of a per-type key with the alternative held, and their untyped pointers are cast back by the
 * templates in the header.
 */
#include "tests/case_support.h"

#include <memory>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "grammar/cli.h"

namespace cases {
namespace {

static_assert(sizeof(quorl::Commands) <= ParsedCommand::kRoom &&
                  alignof(quorl::Commands) <= alignof(ParsedCommand),
              "a quorl::Commands no longer fits in the room of a ParsedCommand: raise kRoom");

// The bytes were declared as unsigned char, so launder is needed to reach the object later built
// in them.
const quorl::Commands& held(const unsigned char* room) {
  return *std::launder(reinterpret_cast<const quorl::Commands*>(room));
}
quorl::Commands* held(unsigned char* room) {
  return std::launder(reinterpret_cast<quorl::Commands*>(room));
}

// The held alternative of `family` if `key` stands for its type, else null.
template <class Family>
const void* find_record(const Family& family, const void* key) {
  return std::visit(
      [key](const auto& record) -> const void* {
        // The generic lambda is instantiated per alternative; stripping const and reference makes
        // the key match the one callers name.
        return key == &record_key<std::remove_cvref_t<decltype(record)>> ? &record : nullptr;
      },
      family.value);
}

}  // namespace

ParsedCommand::ParsedCommand(std::initializer_list<std::string_view> argv,
                             runner::SourceLocation where) {
  quorl::Cli cli = runner::unwrap(quorl::Cli::parse_argv(argv), where);
  // Both unwraps finish before anything is built in room_.
  new (room_) quorl::Commands(runner::unwrap(std::move(cli.command), where));
}

ParsedCommand::~ParsedCommand() {
  std::destroy_at(held(room_));
}

const void* ParsedCommand::find(const void* key) const noexcept {
  return find_record(held(room_), key);
}

const void* ParsedCommand::find_live(const void* key) const noexcept {
  const auto* live = held(room_).get_if<quorl::Commands::Live>();
  // A command other than Live answers null here instead of being searched.
  return live == nullptr ? nullptr : find_record(live->command, key);
}

std::string ParsedCommand::debug_text() const {
  return held(room_).debug_text();
}

ParsedCommand parse(std::initializer_list<std::string_view> argv, runner::SourceLocation where) {
  return ParsedCommand(argv, where);
}

bool is_rejected(std::initializer_list<std::string_view> argv) {
  return !quorl::Cli::parse_argv(argv).ok();
}

void fail_expecting(const ParsedCommand& command, std::string_view fallback,
                    runner::SourceLocation where) {
  runner::fail(std::string(fallback) + command.debug_text(), where);
}

}  // namespace cases
