// The flat command tree: storage, read access and the builder's slow paths.
#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

#include "argparse/argparse.h"
#include "argparse/same_text.h"

namespace argparse {

namespace {

// Indices and block offsets are 16 bits wide (checked by asserts only, so
// unused when NDEBUG is defined).
[[maybe_unused]] constexpr std::size_t kMaxEntries = std::numeric_limits<std::uint16_t>::max();

// The arrays are copied byte-wise when the storage moves.
static_assert(std::is_trivially_copyable_v<Arg>);
static_assert(std::is_trivially_copyable_v<CommandTree::Command>);
static_assert(std::is_trivially_copyable_v<CommandTree::Group>);
static_assert(alignof(Arg) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

// The slices lie back to back in one block of storage: every element size
// must keep the slice after it aligned.
template <class T>
constexpr std::size_t bytes_for(std::size_t count) {
  static_assert(alignof(T) <= 8 && sizeof(T) % 8 == 0);
  return count * sizeof(T);
}

std::size_t grown(std::size_t capacity, std::size_t needed) {
  return std::max({needed, 2 * capacity, std::size_t{4}});
}

template <class T>
void copy_entries(T* to, const T* from, std::size_t count) {
  if (count != 0) {
    std::memmove(static_cast<void*>(to), from, bytes_for<T>(count));
  }
}

// Puts a command's block of `count` entries (args or groups) at the end of
// `slice`, so that one more can follow it: copied there from the external
// array the command references, or from an earlier place in the slice (the
// old slots stay unused). The slice has room for it.
template <class Slice, class T>
void move_block_to_end(Slice& slice, const T*& external, std::uint16_t& first,
                       std::uint16_t count) {
  if (external == nullptr && std::uint32_t{first} + count == slice.size)
    return;
  copy_entries(slice.data + slice.size, external != nullptr ? external : slice.data + first, count);
  external = nullptr;
  first = static_cast<std::uint16_t>(slice.size);
  slice.size += count;
}

}  // namespace

CommandTree::CommandTree(std::string_view root_name, std::size_t capacity_hint_commands,
                         std::size_t capacity_hint_args) {
  reallocate(std::max<std::size_t>(capacity_hint_commands, 1), capacity_hint_args,
             capacity_hint_commands);
  ::new (static_cast<void*>(commands_.data)) Command();
  commands_.data[0].name = root_name;
  commands_.size = 1;
}

CommandTree::CommandTree(std::span<const Command> image) {
  reallocate(image.size(), 0, 0);
  copy_entries(commands_.data, image.data(), image.size());
  commands_.size = static_cast<std::uint32_t>(image.size());
}

CommandTree::CommandTree(const CommandTree& other) {
  copy_from(other);
}

// A tree in its own room is copied; one on the heap hands its storage over.
CommandTree::CommandTree(CommandTree&& other) noexcept {
  if (!other.uses_heap()) {
    copy_from(other);
    return;
  }
  storage_ = std::exchange(other.storage_, nullptr);
  commands_ = std::exchange(other.commands_, {});
  args_ = std::exchange(other.args_, {});
  groups_ = std::exchange(other.groups_, {});
}

CommandTree& CommandTree::operator=(const CommandTree& other) {
  if (this != &other) {
    release();
    copy_from(other);
  }
  return *this;
}

CommandTree& CommandTree::operator=(CommandTree&& other) noexcept {
  if (this != &other) {
    release();
    if (!other.uses_heap()) {
      copy_from(other);
      return *this;
    }
    storage_ = std::exchange(other.storage_, nullptr);
    commands_ = std::exchange(other.commands_, {});
    args_ = std::exchange(other.args_, {});
    groups_ = std::exchange(other.groups_, {});
  }
  return *this;
}

CommandTree::~CommandTree() {
  release();
}

void CommandTree::release() noexcept {
  if (uses_heap()) {
    delete[] storage_;
  }
  storage_ = nullptr;
  commands_ = {};
  args_ = {};
  groups_ = {};
}

// Expects a tree without storage (fresh or released).
void CommandTree::copy_from(const CommandTree& other) {
  reallocate(other.commands_.size, other.args_.size, other.groups_.size);
  copy_entries(commands_.data, other.commands_.data, other.commands_.size);
  copy_entries(args_.data, other.args_.data, other.args_.size);
  copy_entries(groups_.data, other.groups_.data, other.groups_.size);
  commands_.size = other.commands_.size;
  args_.size = other.args_.size;
  groups_.size = other.groups_.size;
}

void CommandTree::reallocate(std::size_t commands, std::size_t args, std::size_t groups) {
  assert(commands >= commands_.size && args >= args_.size && groups >= groups_.size);
  const std::size_t command_bytes = bytes_for<Command>(commands);
  const std::size_t arg_bytes = bytes_for<Arg>(args);
  const std::size_t total = command_bytes + arg_bytes + bytes_for<Group>(groups);
  const bool in_room = !uses_heap() && total <= kInlineBytes;
  std::byte* storage = in_room ? inline_room_ : new std::byte[total];
  auto* new_commands = reinterpret_cast<Command*>(storage);
  auto* new_args = reinterpret_cast<Arg*>(storage + command_bytes);
  auto* new_groups = reinterpret_cast<Group*>(storage + command_bytes + arg_bytes);
  // Within the room the arrays only move up, so the last one moves first.
  copy_entries(new_groups, groups_.data, groups_.size);
  copy_entries(new_args, args_.data, args_.size);
  copy_entries(new_commands, commands_.data, commands_.size);
  if (uses_heap()) {
    delete[] storage_;
  }
  storage_ = storage;
  commands_ = {new_commands, commands_.size, static_cast<std::uint32_t>(commands)};
  args_ = {new_args, args_.size, static_cast<std::uint32_t>(args)};
  groups_ = {new_groups, groups_.size, static_cast<std::uint32_t>(groups)};
}

std::span<const Arg> CommandTree::args_of(CommandIndex index) const {
  const Command& command = commands_.data[index];
  const Arg* first =
      command.external_args != nullptr ? command.external_args : args_.data + command.first_arg;
  return std::span<const Arg>(first, command.arg_count);
}

std::span<const CommandTree::Group> CommandTree::groups_of(CommandIndex index) const {
  const Command& command = commands_.data[index];
  const Group* first = command.external_groups != nullptr ? command.external_groups
                                                          : groups_.data + command.first_group;
  return std::span<const Group>(first, command.group_count);
}

CommandIndex CommandTree::find_subcommand(CommandIndex parent, std::string_view name) const {
  for (CommandIndex child = commands_.data[parent].first_child; child != 0;
       child = commands_.data[child].next_sibling) {
    const Command& command = commands_.data[child];
    if (same_text(command.name, name) ||
        (!command.alias.empty() && same_text(command.alias, name))) {
      return child;
    }
  }
  return 0;
}

CommandBuilder CommandBuilder::subcommand(const CommandDeclaration& declared) {
#ifndef NDEBUG
  CommandTree::check(declaration_problem(declared));
#endif
  const CommandIndex child = subcommand(declared.name).index();
  CommandTree::describe(tree_->commands_.data[child], declared);
  CommandBuilder command(*tree_, child);
  for (const CommandDeclaration& sub : declared.subcommands) {
    command.subcommand(sub);
  }
  return command;
}

// A block that is not at the end of its array, or a referenced block, is
// copied to the end (old slots stay unused); the array grows first when that
// or the new entry needs more room.
void CommandTree::append_arg_slow(CommandIndex index, const Arg& arg) {
  const std::uint16_t count = commands_.data[index].arg_count;
  const std::size_t needed = std::size_t{args_.size} + count + 1;
  if (needed > args_.capacity) {
    reallocate(commands_.capacity, grown(args_.capacity, needed), groups_.capacity);
  }
  Command& command = commands_.data[index];
  move_block_to_end(args_, command.external_args, command.first_arg, count);
  assert(args_.size < kMaxEntries && "too many arguments for 16-bit offsets");
  CommandBuilder(*this, index).arg(arg);  // now takes the common path
}

void CommandTree::append_group_slow(CommandIndex index, const Group& group) {
  const std::uint16_t count = commands_.data[index].group_count;
  const std::size_t needed = std::size_t{groups_.size} + count + 1;
  if (needed > groups_.capacity) {
    reallocate(commands_.capacity, args_.capacity, grown(groups_.capacity, needed));
  }
  Command& command = commands_.data[index];
  move_block_to_end(groups_, command.external_groups, command.first_group, count);
  assert(groups_.size < kMaxEntries && "too many groups for 16-bit offsets");
  CommandBuilder(*this, index).group(group.id, group.members);
}

CommandBuilder CommandTree::append_command_slow(CommandIndex parent, std::string_view name) {
  assert(commands_.size < kMaxEntries && "too many commands for 16-bit indices");
  reallocate(grown(commands_.capacity, commands_.size + 1), args_.capacity, groups_.capacity);
  return CommandBuilder(*this, parent).subcommand(name);
}

void CommandTree::check([[maybe_unused]] const char* problem) {
#ifndef NDEBUG
  if (problem != nullptr) {
    std::fprintf(stderr, "argparse: malformed declaration: %s\n", problem);
    std::abort();
  }
#endif
}

void CommandTree::check_new_arg([[maybe_unused]] CommandIndex index,
                                [[maybe_unused]] const Arg& arg) const {
#ifndef NDEBUG
  check(arg_problem(arg, args_of(index), groups_of(index)));
#endif
}

void CommandTree::check_new_args([[maybe_unused]] CommandIndex index,
                                 [[maybe_unused]] std::span<const Arg> block) const {
#ifndef NDEBUG
  for (std::size_t i = 0; i < block.size(); ++i) {
    check(arg_problem(block[i], block.first(i), groups_of(index)));
  }
#endif
}

void CommandTree::check_new_group([[maybe_unused]] CommandIndex index,
                                  [[maybe_unused]] std::string_view id) const {
#ifndef NDEBUG
  check(group_problem(id, args_of(index)));
#endif
}

void CommandTree::check_new_groups([[maybe_unused]] CommandIndex index,
                                   [[maybe_unused]] std::span<const Group> block) const {
#ifndef NDEBUG
  for (const Group& group : block) {
    check(group_problem(group.id, args_of(index)));
  }
#endif
}

}  // namespace argparse
