// A declared command tree laid out for matching: every command numbered,
// depth first in declaration order, with the links matching and help follow.
// The layout is made at compile time, from a declaration that is a constant:
//   constexpr CommandDeclaration kTool = {...};
//   const CommandTree tree(tree_image<kTool>);
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "argparse/declaration.h"
#include "argparse/inline_vector.h"

namespace argparse {

// Index of a command inside its tree. The root is always 0.
using CommandIndex = std::uint16_t;

template <std::size_t Count>
class TreeImage;

// A tree of its own, a copy of an image's layout; it refers to the
// declaration's texts and blocks and copies none of them. Trees are plain
// values, safe to make and use on many threads at once.
class CommandTree {
 public:
  // One command's place in the tree.
  struct Node {
    const CommandDeclaration* declaration = nullptr;
    CommandIndex parent = 0;
    CommandIndex first_child = 0;   // 0: no children (the root is never a child)
    CommandIndex next_sibling = 0;  // 0: the last child
  };

  // Room for this many commands inside the tree: making a tree that fits
  // allocates nothing.
  static constexpr std::size_t kCommandsInRoom = 64;

  template <std::size_t Count>
  explicit CommandTree(const TreeImage<Count>& image) {
    nodes_.append(image.begin(), Count);
  }

  std::size_t command_count() const { return nodes_.size(); }
  const CommandDeclaration& command(CommandIndex index) const { return *nodes_[index].declaration; }
  CommandIndex parent(CommandIndex index) const { return nodes_[index].parent; }
  // Children in declaration order: from first_child, along next_sibling, to 0.
  CommandIndex first_child(CommandIndex index) const { return nodes_[index].first_child; }
  CommandIndex next_sibling(CommandIndex index) const { return nodes_[index].next_sibling; }
  // The direct subcommand `name` names, by its name or alias; 0 when none.
  CommandIndex find_subcommand(CommandIndex parent, std::string_view name) const;

 private:
  InlineVector<Node, kCommandsInRoom> nodes_;
};

// Not a constant expression: a compile-time layout that reaches it stops the
// build at the malformed declaration.
inline void malformed_declaration(const char* /*problem*/) {}

// The layout of a whole tree, made at compile time from its declaration
// (`Count` is `command_count(root)`). A malformed declaration (see
// `declaration_problem`) stops the build.
template <std::size_t Count>
class TreeImage {
 public:
  consteval explicit TreeImage(const CommandDeclaration& root) {
    std::size_t next = 0;
    place(root, 0, next);
    if (next != Count) {
      malformed_declaration("the image's size is not the declaration's command count");
    }
  }

  constexpr const CommandTree::Node* begin() const { return nodes_.data(); }
  constexpr const CommandTree::Node* end() const { return nodes_.data() + Count; }

 private:
  // Numbers `declared` and the commands below it, depth first.
  constexpr CommandIndex place(const CommandDeclaration& declared, CommandIndex parent,
                               std::size_t& next) {
    if (const char* problem = declaration_problem(declared)) {
      malformed_declaration(problem);
    }
    const auto index = static_cast<CommandIndex>(next++);
    nodes_[index] = {&declared, parent, 0, 0};
    CommandIndex previous = 0;
    for (const CommandDeclaration& sub : declared.subcommands) {
      const CommandIndex child = place(sub, index, next);
      (previous == 0 ? nodes_[index].first_child : nodes_[previous].next_sibling) = child;
      previous = child;
    }
    return index;
  }

  std::array<CommandTree::Node, Count> nodes_{};
};

// The image of `Root`, a declaration with static storage.
template <const CommandDeclaration& Root>
inline constexpr TreeImage<command_count(Root)> tree_image{Root};

}  // namespace argparse
