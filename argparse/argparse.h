// A small declarative command-line parser.
//
// A program declares a command tree (commands, subcommands, arguments) and
// hands an argument vector to `match`, which answers either the matches
// (typed values by argument id, plus the matched subcommand with its own
// matches) or a categorised, already formatted `Error`.
//
// Design contract (performance and lifetime):
//   * Every text in a declaration (names, about and help texts, ids, value
//     names, defaults) is a view. The viewed text must outlive the tree;
//     declarations normally use string literals, so building a tree copies
//     no text and allocates only the tree's few flat arrays.
//   * A whole block of arguments given with `CommandBuilder::args`, or of
//     groups given with `CommandBuilder::groups`, is referenced, not copied,
//     on the same terms: a static constant array costs nothing per tree.
//   * A tree declared as static data (`CommandDeclaration`) can be laid out
//     at compile time (`TreeImage`): a tree made from the image is one copy
//     of its commands, into room inside the tree when it fits, so building
//     it allocates nothing. Every such tree is still a tree of its own.
//   * Text values in `Matches` are views into the argument vector given to
//     `match`; the vector must outlive the matches. Extraction copies them
//     into owned strings.
//   * Nothing here keeps global state: trees, matches and errors are plain
//     values, safe to build and use on many threads at once.
//
// Every command implicitly accepts `-h`/`--help`, and every command with
// subcommands implicitly has a `help` subcommand (`prog help`, `prog help
// sub`, `prog sub help subsub`). Neither is stored in the tree.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "argparse/inline_vector.h"
#include "argparse/result.h"

namespace argparse {

// ---------------------------------------------------------------------------
// Declarations

enum class ValueType : std::uint8_t {
  Text,  // any well-formed UTF-8 word
  U64,   // decimal 0..=18446744073709551615
  U32,   // decimal 0..=4294967295
  Path,  // any non-empty word, bytes kept as they are (need not be UTF-8)
  Flag,  // no value; true when present, false when absent
};

enum class ArgForm : std::uint8_t {
  Positional,  // filled from non-option words in declaration order
  Option,      // --long VALUE, --long=VALUE, -s VALUE, -sVALUE, -s=VALUE
  Flag,        // --long, -s
};

// One argument. A cheap literal value; build it with the factories and the
// chained setters, e.g.
//   Arg::option("timeout", "timeout", "TIMEOUT").type(ValueType::U64).default_value("500")
struct Arg {
  std::string_view id;
  ArgForm form = ArgForm::Positional;
  std::string_view long_name;     // options and flags; without the leading "--"
  char short_name = '\0';         // '\0' when there is none
  std::string_view value_name;    // shown in usage and help ("ID", "SESSION_ID")
  std::string_view help_text;     // empty when there is none
  std::string_view default_text;  // converted by `value_type` when the argument is absent
  bool has_default = false;
  bool is_required = false;
  bool is_trailing = false;  // last positional; collects every remaining word
  ValueType value_type = ValueType::Text;

  static constexpr Arg positional(std::string_view id, std::string_view value_name) {
    Arg arg;
    arg.id = id;
    arg.form = ArgForm::Positional;
    arg.value_name = value_name;
    return arg;
  }
  static constexpr Arg option(std::string_view id, std::string_view long_name,
                              std::string_view value_name) {
    Arg arg;
    arg.id = id;
    arg.form = ArgForm::Option;
    arg.long_name = long_name;
    arg.value_name = value_name;
    return arg;
  }
  static constexpr Arg flag(std::string_view id, std::string_view long_name) {
    Arg arg;
    arg.id = id;
    arg.form = ArgForm::Flag;
    arg.long_name = long_name;
    arg.value_type = ValueType::Flag;
    return arg;
  }

  constexpr Arg& short_form(char c) {
    short_name = c;
    return *this;
  }
  constexpr Arg& help(std::string_view text) {
    help_text = text;
    return *this;
  }
  constexpr Arg& required(bool yes = true) {
    is_required = yes;
    return *this;
  }
  constexpr Arg& default_value(std::string_view text) {
    default_text = text;
    has_default = true;
    return *this;
  }
  constexpr Arg& type(ValueType t) {
    value_type = t;
    return *this;
  }
  // Marks the last positional as a list that takes every remaining word.
  constexpr Arg& trailing(bool yes = true) {
    is_trailing = yes;
    return *this;
  }
};

// An argument group. Groups here add no constraint: they are never required
// and allow several members together; they reserve `id` (an argument of the
// same command must not share it).
struct ArgGroup {
  std::string_view id;
  std::span<const std::string_view> members;
};

// A command declared as one static description: everything the builder's
// calls would set, with its arguments, groups and subcommands as static
// blocks that a tree references. Add it with `CommandBuilder::subcommand`,
// or lay out a whole tree of them at compile time with `TreeImage`.
struct CommandDeclaration {
  std::string_view name;
  std::string_view about;
  std::string_view alias;  // a hidden alternative name; empty when none
  bool hidden = false;
  bool subcommand_required = false;
  bool help_when_empty = false;
  std::span<const Arg> args;
  std::span<const ArgGroup> groups;
  std::span<const CommandDeclaration> subcommands;
};

// The rules every command's arguments and groups keep: the broken rule's
// text, or nullptr. Checked by debug builds while a tree is built, and at
// compile time for a `TreeImage`.
constexpr const char* arg_problem(const Arg& arg, std::span<const Arg> earlier,
                                  std::span<const ArgGroup> groups) {
  for (const ArgGroup& group : groups) {
    if (group.id == arg.id) {
      return "an argument id must not equal a group id";
    }
  }
  if (arg.is_trailing && arg.form != ArgForm::Positional) {
    return "only a positional can be trailing";
  }
  if (arg.form == ArgForm::Positional) {
    for (const Arg& before : earlier) {
      if (before.is_trailing) {
        return "a trailing positional must be the last positional";
      }
    }
  }
  return nullptr;
}
constexpr const char* group_problem(std::string_view id, std::span<const Arg> args) {
  for (const Arg& arg : args) {
    if (arg.id == id) {
      return "a group id must not equal an argument id";
    }
  }
  return nullptr;
}

// Index of a command inside its tree. The root is always 0.
using CommandIndex = std::uint16_t;

template <std::size_t Count>
class TreeImage;

class CommandTree;

// Fluent handle used to declare one command of a tree. Valid as long as the
// tree is alive (handles are indices, so the tree may grow while they exist).
class CommandBuilder {
 public:
  CommandBuilder(CommandTree& tree, CommandIndex index) : tree_(&tree), index_(index) {}

  CommandBuilder& about(std::string_view text);
  CommandBuilder& hidden(bool yes = true);       // left out of the parent's help listing
  CommandBuilder& alias(std::string_view name);  // a hidden alternative name
  CommandBuilder& arg(const Arg& arg);
  // Declares a whole block of arguments, in order. The block is referenced,
  // not copied, and must outlive the tree, like every declaration text
  // (typically a static constant array). Declaring more arguments on the
  // same command, before or after, copies the block into the tree first.
  CommandBuilder& args(std::span<const Arg> block);
  // Declares an argument group (see `ArgGroup`). `members` must outlive the
  // tree.
  CommandBuilder& group(std::string_view id, std::span<const std::string_view> members = {});
  // Declares a whole block of groups, referenced like a block of arguments.
  CommandBuilder& groups(std::span<const ArgGroup> block);
  CommandBuilder& subcommand_required(bool yes = true);
  // An empty command line after this command's name is answered with this
  // command's help (ErrorKind::DisplayHelpOnMissingArgumentOrSubcommand).
  CommandBuilder& help_when_empty(bool yes = true);
  // Appends a subcommand after the existing ones and returns its builder.
  CommandBuilder subcommand(std::string_view name);
  // Appends a declared subcommand, its own subcommands with it.
  CommandBuilder subcommand(const CommandDeclaration& declared);

  CommandTree& tree() const { return *tree_; }
  CommandIndex index() const { return index_; }

 private:
  CommandTree* tree_;
  CommandIndex index_;
};

// A whole command tree, stored flat. Build it through `root()`, or make it
// from a `TreeImage`.
class CommandTree {
 public:
  // Room for the flat arrays inside the tree: a tree of a few dozen commands
  // (its arguments and groups referenced as static blocks) allocates
  // nothing; a bigger one moves its arrays to the heap.
  static constexpr std::size_t kInlineBytes = 4096;

  // `capacity_hint_*` size the flat arrays up front so building allocates
  // at most once. (Groups get room for one per command.)
  explicit CommandTree(std::string_view root_name, std::size_t capacity_hint_commands = 0,
                       std::size_t capacity_hint_args = 0);
  // A tree of its own, equal to the one the image was laid out from: one
  // copy of the image's commands.
  template <std::size_t Count>
  explicit CommandTree(const TreeImage<Count>& image) : CommandTree(image.commands()) {}

  CommandBuilder root() { return CommandBuilder(*this, 0); }

  // Read access, used by the matcher, help rendering and tests.
  struct Command {
    std::string_view name;
    std::string_view about;
    std::string_view alias;  // empty when there is none
    bool hidden = false;
    bool subcommand_required = false;
    bool help_when_empty = false;
    CommandIndex parent = 0;
    CommandIndex first_child = 0;  // 0: no children (the root is never a child)
    CommandIndex last_child = 0;
    CommandIndex next_sibling = 0;  // 0: last child
    std::uint16_t first_arg = 0;    // a command's args are one contiguous block of the arg array
    std::uint16_t arg_count = 0;
    const Arg* external_args = nullptr;  // a block given to `args`, used instead of the array
    std::uint16_t first_group = 0;       // groups are kept like args
    std::uint16_t group_count = 0;
    const ArgGroup* external_groups = nullptr;
  };
  using Group = ArgGroup;

  std::size_t command_count() const { return commands_.size; }
  const Command& command(CommandIndex index) const { return commands_.data[index]; }
  // The arguments of a command in declaration order.
  std::span<const Arg> args_of(CommandIndex index) const;
  std::span<const Group> groups_of(CommandIndex index) const;
  // Children in declaration order: iterate with first_child / next_sibling.
  // Finds a direct subcommand by name or alias; returns 0 when there is none.
  CommandIndex find_subcommand(CommandIndex parent, std::string_view name) const;
  // True once the arrays have outgrown the tree's own room.
  bool uses_heap() const noexcept { return storage_ != nullptr && storage_ != inline_room_; }

  CommandTree(const CommandTree& other);
  CommandTree(CommandTree&& other) noexcept;
  CommandTree& operator=(const CommandTree& other);
  CommandTree& operator=(CommandTree&& other) noexcept;
  ~CommandTree();

 private:
  friend class CommandBuilder;
  template <std::size_t Count>
  friend class TreeImage;

  // One of the three flat arrays: a slice of the tree's storage.
  template <class T>
  struct Slice {
    T* data = nullptr;
    std::uint32_t size = 0;
    std::uint32_t capacity = 0;
  };

  explicit CommandTree(std::span<const Command> image);

  // What a declaration sets on its command's record (the links aside).
  static constexpr void describe(Command& record, const CommandDeclaration& declared) {
    record.name = declared.name;
    record.about = declared.about;
    record.alias = declared.alias;
    record.hidden = declared.hidden;
    record.subcommand_required = declared.subcommand_required;
    record.help_when_empty = declared.help_when_empty;
    record.external_args = declared.args.empty() ? nullptr : declared.args.data();
    record.arg_count = static_cast<std::uint16_t>(declared.args.size());
    record.external_groups = declared.groups.empty() ? nullptr : declared.groups.data();
    record.group_count = static_cast<std::uint16_t>(declared.groups.size());
  }
  // Makes `child` the last child of `parent`.
  static constexpr void link_child(Command* commands, CommandIndex parent, CommandIndex child) {
    commands[child].parent = parent;
    Command& above = commands[parent];
    if (above.first_child == 0) {
      above.first_child = child;
    } else {
      commands[above.last_child].next_sibling = child;
    }
    above.last_child = child;
  }

  // Gives the arrays the given capacities, never less than they have: in
  // the tree's own room while they fit, on the heap otherwise.
  void reallocate(std::size_t commands, std::size_t args, std::size_t groups);
  void copy_from(const CommandTree& other);
  void release() noexcept;
  // Slow paths of the inline builder, kept out of line so that the common
  // path stays short: growing a full array, or moving a block that is no
  // longer last to the end of its array, then appending.
  void append_arg_slow(CommandIndex index, const Arg& arg);
  void append_group_slow(CommandIndex index, const Group& group);
  CommandBuilder append_command_slow(CommandIndex parent, std::string_view name);
  // Declaration checks of debug builds: a broken rule stops the process.
  static void check(const char* problem);
  void check_new_arg(CommandIndex index, const Arg& arg) const;
  void check_new_args(CommandIndex index, std::span<const Arg> block) const;
  void check_new_group(CommandIndex index, std::string_view id) const;
  void check_new_groups(CommandIndex index, std::span<const Group> block) const;

  std::byte* storage_ = nullptr;  // commands, then args, then groups
  Slice<Command> commands_;
  Slice<Arg> args_;
  Slice<Group> groups_;
  alignas(Command) std::byte inline_room_[kInlineBytes];
};

// The number of commands `root` declares, itself included.
constexpr std::size_t command_count(const CommandDeclaration& root) {
  std::size_t count = 1;
  for (const CommandDeclaration& sub : root.subcommands) {
    count += command_count(sub);
  }
  return count;
}

// The first broken rule of a declared command (see `arg_problem`), or nullptr.
constexpr const char* declaration_problem(const CommandDeclaration& declared) {
  for (std::size_t i = 0; i < declared.args.size(); ++i) {
    if (const char* problem =
            arg_problem(declared.args[i], declared.args.first(i), declared.groups)) {
      return problem;
    }
  }
  return nullptr;
}

// Not a constant expression: a compile-time layout that reaches it stops the
// build at the malformed declaration.
inline void malformed_declaration(const char* /*problem*/) {}

// A whole tree laid out at compile time from its declaration, with the
// commands in the order and with the links that declaring them one by one
// gives; `CommandTree(image)` copies it. `Count` is `command_count(root)`:
//   constexpr CommandDeclaration kTool = {...};
//   constexpr TreeImage<command_count(kTool)> kToolImage(kTool);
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

  constexpr std::span<const CommandTree::Command> commands() const { return commands_; }

 private:
  consteval void place(const CommandDeclaration& declared, CommandIndex parent, std::size_t& next) {
    if (const char* problem = declaration_problem(declared)) {
      malformed_declaration(problem);
    }
    const auto index = static_cast<CommandIndex>(next++);
    CommandTree::describe(commands_[index], declared);
    if (index != 0) {
      CommandTree::link_child(commands_.data(), parent, index);
    }
    for (const CommandDeclaration& sub : declared.subcommands) {
      place(sub, index, next);
    }
  }

  std::array<CommandTree::Command, Count> commands_{};
};

// The builder is inline: a tree is declared through a few hundred of these
// calls, and while the arrays have room each one is a handful of stores.

inline CommandBuilder& CommandBuilder::about(std::string_view text) {
  tree_->commands_.data[index_].about = text;
  return *this;
}

inline CommandBuilder& CommandBuilder::hidden(bool yes) {
  tree_->commands_.data[index_].hidden = yes;
  return *this;
}

inline CommandBuilder& CommandBuilder::alias(std::string_view name) {
  tree_->commands_.data[index_].alias = name;
  return *this;
}

inline CommandBuilder& CommandBuilder::subcommand_required(bool yes) {
  tree_->commands_.data[index_].subcommand_required = yes;
  return *this;
}

inline CommandBuilder& CommandBuilder::help_when_empty(bool yes) {
  tree_->commands_.data[index_].help_when_empty = yes;
  return *this;
}

inline CommandBuilder& CommandBuilder::arg(const Arg& arg) {
  CommandTree& tree = *tree_;
#ifndef NDEBUG
  tree.check_new_arg(index_, arg);
#endif
  CommandTree::Slice<Arg>& args = tree.args_;
  CommandTree::Command& command = tree.commands_.data[index_];
  if (command.arg_count == 0) {
    command.first_arg = static_cast<std::uint16_t>(args.size);
  }
  if (std::uint32_t{command.first_arg} + command.arg_count != args.size ||
      args.size == args.capacity || command.external_args != nullptr) [[unlikely]] {
    tree.append_arg_slow(index_, arg);
    return *this;
  }
  ::new (static_cast<void*>(args.data + args.size)) Arg(arg);
  ++args.size;
  ++command.arg_count;
  return *this;
}

inline CommandBuilder& CommandBuilder::args(std::span<const Arg> block) {
  CommandTree::Command& command = tree_->commands_.data[index_];
  if (command.arg_count != 0 || block.size() > UINT16_MAX) [[unlikely]] {
    for (const Arg& each : block) {
      arg(each);
    }
    return *this;
  }
#ifndef NDEBUG
  tree_->check_new_args(index_, block);
#endif
  if (!block.empty()) {
    command.external_args = block.data();
    command.arg_count = static_cast<std::uint16_t>(block.size());
  }
  return *this;
}

inline CommandBuilder& CommandBuilder::group(std::string_view id,
                                             std::span<const std::string_view> members) {
  CommandTree& tree = *tree_;
#ifndef NDEBUG
  tree.check_new_group(index_, id);
#endif
  CommandTree::Slice<CommandTree::Group>& groups = tree.groups_;
  CommandTree::Command& command = tree.commands_.data[index_];
  if (command.group_count == 0) {
    command.first_group = static_cast<std::uint16_t>(groups.size);
  }
  if (std::uint32_t{command.first_group} + command.group_count != groups.size ||
      groups.size == groups.capacity || command.external_groups != nullptr) [[unlikely]] {
    tree.append_group_slow(index_, CommandTree::Group{id, members});
    return *this;
  }
  ::new (static_cast<void*>(groups.data + groups.size)) CommandTree::Group{id, members};
  ++groups.size;
  ++command.group_count;
  return *this;
}

inline CommandBuilder& CommandBuilder::groups(std::span<const ArgGroup> block) {
  CommandTree::Command& command = tree_->commands_.data[index_];
  if (command.group_count != 0 || block.size() > UINT16_MAX) [[unlikely]] {
    for (const ArgGroup& each : block) {
      group(each.id, each.members);
    }
    return *this;
  }
#ifndef NDEBUG
  tree_->check_new_groups(index_, block);
#endif
  if (!block.empty()) {
    command.external_groups = block.data();
    command.group_count = static_cast<std::uint16_t>(block.size());
  }
  return *this;
}

inline CommandBuilder CommandBuilder::subcommand(std::string_view name) {
  CommandTree& tree = *tree_;
  CommandTree::Slice<CommandTree::Command>& commands = tree.commands_;
  if (commands.size == commands.capacity) [[unlikely]] {
    return tree.append_command_slow(index_, name);
  }
  const auto child = static_cast<CommandIndex>(commands.size);
  CommandTree::Command* command =
      ::new (static_cast<void*>(commands.data + child)) CommandTree::Command();
  ++commands.size;
  command->name = name;
  CommandTree::link_child(commands.data, index_, child);
  return CommandBuilder(tree, child);
}

// ---------------------------------------------------------------------------
// Errors

enum class ErrorKind : std::uint8_t {
  DisplayHelp,
  DisplayHelpOnMissingArgumentOrSubcommand,
  InvalidSubcommand,
  UnknownArgument,
  MissingRequiredArgument,
  MissingSubcommand,
  ValueValidation,
  InvalidValue,
  TooManyValues,
  InvalidUtf8,
  ArgumentConflict,
};

// "InvalidSubcommand", ...: the kind's name as written in the enum.
std::string_view kind_name(ErrorKind kind) noexcept;

class Error {
 public:
  // An error that is not yet formatted against a tree (conversion errors).
  Error(ErrorKind kind, std::string message);

  ErrorKind kind() const noexcept { return kind_; }
  // The bare message ("the subcommand 'x' wasn't recognized"); for the two
  // help kinds, the help text.
  const std::string& message() const noexcept { return message_; }
  // The full text to show the user: for help kinds the help text; otherwise
  // "error: " + message, the usage line and a hint to use --help. Equal to
  // `message()` until the error is formatted.
  const std::string& rendered() const noexcept { return rendered_; }
  // The usage line of the command the error concerns (empty until formatted).
  const std::string& usage() const noexcept { return usage_; }
  bool is_formatted() const noexcept { return formatted_; }
  // Help requests are not failures: they go to standard output, status 0.
  bool is_help() const noexcept;
  int exit_code() const noexcept { return is_help() ? 0 : 2; }

  // Formats this error against the top-level command of `tree`, showing
  // `program_name` in the usage line.
  Error formatted(const CommandTree& tree, std::string_view program_name) const;

  // One-line description: Error { kind: K, message: "..." }.
  std::string debug_text() const;

  friend bool operator==(const Error& a, const Error& b) = default;

 private:
  friend class Matcher;
  ErrorKind kind_;
  bool formatted_ = false;
  std::string message_;
  std::string rendered_;
  std::string usage_;
};

// ---------------------------------------------------------------------------
// Matches

// What matching recorded for a command and the chain of subcommands matched
// below it, each value tagged with its level (0: this command, 1: its
// subcommand, and so on). Values sit in room inside the object while they
// fit, so matching a usual command line allocates nothing. Public setters
// exist so that conversions can be tested with hand-made matches.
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
  // view of the tree's text) and its matches; empty when none was matched
  // or it was taken already.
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

// Matches `argv` against `tree`. `argv[0]` is the program name: it is not
// matched; when it is valid UTF-8, its final path component is the name shown
// in usage and help, otherwise the root command's name is. An empty `argv`
// behaves like one holding only the program name.
Result<Matches, Error> match(const CommandTree& tree, std::span<const std::string_view> argv);

// The program name shown for `argv0`: its final path component, or
// `fallback` when it is empty or not valid UTF-8.
std::string_view display_name(std::string_view argv0, std::string_view fallback) noexcept;

// Help text of a command, as `-h`/`--help` shows it.
std::string render_help(const CommandTree& tree, CommandIndex command,
                        std::string_view program_name);

}  // namespace argparse
