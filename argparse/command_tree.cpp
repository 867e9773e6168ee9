// The flat command tree and the builder that fills it.
#include <cassert>
#include <limits>

#include "argparse/argparse.h"

namespace argparse {

namespace {

constexpr std::size_t kMaxIndex = std::numeric_limits<std::uint16_t>::max();

// Makes room for one more entry in the block [first, first + count) of
// `items`, keeping the block contiguous: a block that is not at the end of
// the array is copied to the end first (its old slots stay unused).
template <class T>
void grow_block(std::vector<T>& items, std::uint16_t& first, std::uint16_t count) {
  const std::size_t end = std::size_t{first} + count;
  if (count == 0) {
    first = static_cast<std::uint16_t>(items.size());
    return;
  }
  if (end == items.size()) {
    return;
  }
  const std::size_t old_first = first;
  items.reserve(items.size() + count + 1);  // no reallocation while copying from itself
  first = static_cast<std::uint16_t>(items.size());
  for (std::size_t i = 0; i < count; ++i) {
    items.push_back(items[old_first + i]);
  }
}

}  // namespace

CommandTree::CommandTree(std::string_view root_name, std::size_t capacity_hint_commands,
                         std::size_t capacity_hint_args) {
  commands_.reserve(capacity_hint_commands == 0 ? 1 : capacity_hint_commands);
  if (capacity_hint_args != 0) {
    args_.reserve(capacity_hint_args);
  }
  if (capacity_hint_commands != 0) {
    groups_.reserve(capacity_hint_commands);
  }
  Command root;
  root.name = root_name;
  commands_.push_back(root);
}

std::span<const Arg> CommandTree::args_of(CommandIndex index) const {
  const Command& command = commands_[index];
  return std::span<const Arg>(args_.data() + command.first_arg, command.arg_count);
}

std::span<const CommandTree::Group> CommandTree::groups_of(CommandIndex index) const {
  const Command& command = commands_[index];
  return std::span<const Group>(groups_.data() + command.first_group, command.group_count);
}

CommandIndex CommandTree::find_subcommand(CommandIndex parent, std::string_view name) const {
  for (CommandIndex child = commands_[parent].first_child; child != 0;
       child = commands_[child].next_sibling) {
    const Command& command = commands_[child];
    if (command.name == name || (!command.alias.empty() && command.alias == name)) {
      return child;
    }
  }
  return 0;
}

CommandBuilder& CommandBuilder::about(std::string_view text) {
  tree_->commands_[index_].about = text;
  return *this;
}

CommandBuilder& CommandBuilder::hidden(bool yes) {
  tree_->commands_[index_].hidden = yes;
  return *this;
}

CommandBuilder& CommandBuilder::alias(std::string_view name) {
  tree_->commands_[index_].alias = name;
  return *this;
}

CommandBuilder& CommandBuilder::arg(const Arg& arg) {
  CommandTree::Command& command = tree_->commands_[index_];
#ifndef NDEBUG
  for (const CommandTree::Group& group : tree_->groups_of(index_)) {
    assert(group.id != arg.id && "an argument id must not equal a group id");
  }
  assert((!arg.is_trailing || arg.form == ArgForm::Positional) &&
         "only a positional can be trailing");
  if (arg.form == ArgForm::Positional) {
    for (const Arg& earlier : tree_->args_of(index_)) {
      assert(!earlier.is_trailing && "a trailing positional must be the last positional");
    }
  }
#endif
  grow_block(tree_->args_, command.first_arg, command.arg_count);
  assert(tree_->args_.size() < kMaxIndex);
  tree_->args_.push_back(arg);
  ++command.arg_count;
  return *this;
}

CommandBuilder& CommandBuilder::group(std::string_view id,
                                      std::span<const std::string_view> members) {
  CommandTree::Command& command = tree_->commands_[index_];
#ifndef NDEBUG
  for (const Arg& arg : tree_->args_of(index_)) {
    assert(arg.id != id && "a group id must not equal an argument id");
  }
#endif
  grow_block(tree_->groups_, command.first_group, command.group_count);
  assert(tree_->groups_.size() < kMaxIndex);
  tree_->groups_.push_back(CommandTree::Group{id, members});
  ++command.group_count;
  return *this;
}

CommandBuilder& CommandBuilder::subcommand_required(bool yes) {
  tree_->commands_[index_].subcommand_required = yes;
  return *this;
}

CommandBuilder& CommandBuilder::help_when_empty(bool yes) {
  tree_->commands_[index_].help_when_empty = yes;
  return *this;
}

CommandBuilder CommandBuilder::subcommand(std::string_view name) {
  std::vector<CommandTree::Command>& commands = tree_->commands_;
  assert(commands.size() < kMaxIndex);
  const auto child = static_cast<CommandIndex>(commands.size());
  CommandTree::Command command;
  command.name = name;
  command.parent = index_;
  commands.push_back(command);
  CommandTree::Command& parent = commands[index_];
  if (parent.first_child == 0) {
    parent.first_child = child;
  } else {
    commands[parent.last_child].next_sibling = child;
  }
  parent.last_child = child;
  return CommandBuilder(*tree_, child);
}

}  // namespace argparse
