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

static_assert(sizeof(quorl::Commands) <= Commands::kRoom &&
                  alignof(quorl::Commands) <= alignof(Commands),
              "a quorl::Commands no longer fits in the room of cases::Commands: raise kRoom");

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
        return key == &record_key<std::remove_cvref_t<decltype(record)>> ? &record : nullptr;
      },
      family.value);
}

}  // namespace

Commands::Commands(std::initializer_list<std::string_view> argv, runner::SourceLocation where) {
  quorl::Cli cli = runner::unwrap(quorl::Cli::parse_argv(argv), where);
  new (room_) quorl::Commands(runner::unwrap(std::move(cli.command), where));
}

Commands::~Commands() {
  std::destroy_at(held(room_));
}

const void* Commands::find(const void* key) const noexcept {
  return find_record(held(room_), key);
}

const void* Commands::find_live(const void* key) const noexcept {
  const auto* live = held(room_).get_if<quorl::Commands::Live>();
  return live == nullptr ? nullptr : find_record(live->command, key);
}

std::string Commands::debug_text() const {
  return held(room_).debug_text();
}

Cli::Outcome Cli::parse_argv(std::initializer_list<std::string_view> argv) {
  return {quorl::Cli::parse_argv(argv).ok()};
}

Commands parse(std::initializer_list<std::string_view> argv, runner::SourceLocation where) {
  return Commands(argv, where);
}

void fail_expecting(const Commands& command, std::string_view fallback,
                    runner::SourceLocation where) {
  runner::fail(std::string(fallback) + command.debug_text(), where);
}

}  // namespace cases
