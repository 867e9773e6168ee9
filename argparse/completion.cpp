// Completion scripts: one fixed engine per shell, written in that shell's
// language (argparse/completion/engine.bash, .zsh, .fish, built into the
// library), and the tree's commands as data it reads.
//
// Every engine follows the words before the cursor as the matcher reads
// them: "--" ends options; a word starting with "-" names options (a long one
// may carry "=VALUE", short ones may be clustered, "-mVALUE"); an option that
// takes a value takes the next word; a subcommand name or alias enters that
// subcommand; "help" starts a path of subcommand names; any other word fills
// the next positional, and from a trailing list's first word on every word
// belongs to the list. What the word under the cursor may be follows from
// where that leaves it:
//   after an option that takes a value   its value only
//   after "help"                         the listed subcommands
//   inside a trailing list               the list's values
//   "--name=..."                         the value of --name
//   a word starting with "-"             the options not yet given
//   at a command with subcommands        the listed subcommands and "help"
//   otherwise                            the next positional's value
// where a value is a file name when its type is a path, and nothing else:
// no guesses, and no falling back to file names.
//
// The data, per command (numbered as in the tree):
//   subs   name, command: every name and alias that enters a subcommand
//   shown  the names offered (with their about texts for zsh and fish)
//   opts   kind (f flag, v value, p path value), short name, long name,
//          help text (zsh and fish) per option, the help flag included
//   pos    kind (v or p) per positional, "+" marking a trailing list
#include "argparse/completion.h"

#include <utility>
#include <vector>

#include "argparse/layout.h"
#include "generated/completion_engines.h"

namespace argparse {

namespace {

// ---------------------------------------------------------------------------
// The data

struct Option {
  char kind;
  char short_name;
  std::string_view long_name;
  std::string_view help;
};

struct CommandData {
  std::vector<std::pair<std::string_view, CommandIndex>> subs;
  std::vector<std::pair<std::string_view, std::string_view>> shown;
  std::vector<Option> opts;
  std::vector<std::string_view> pos;
};

std::string_view positional_kind(const Arg& arg) {
  const bool path = arg.value_type == ValueType::Path;
  if (arg.is_trailing) {
    return path ? "p+" : "v+";
  }
  return path ? "p" : "v";
}

CommandData command_data(const CommandTree& tree, CommandIndex index) {
  CommandData data;
  const CommandDeclaration& command = tree.command(index);
  for (CommandIndex child = tree.first_child(index); child != 0; child = tree.next_sibling(child)) {
    const CommandDeclaration& sub = tree.command(child);
    data.subs.emplace_back(sub.name, child);
    if (!sub.alias.empty()) {
      data.subs.emplace_back(sub.alias, child);
    }
    if (!sub.hidden) {
      data.shown.emplace_back(sub.name, sub.about);
    }
  }
  if (!command.subcommands.empty()) {
    data.shown.emplace_back("help", layout::kHelpCommandAbout);
  }
  const std::span<const Arg> args = tree.command(index).args;
  for (const Arg& arg : args) {
    if (arg.form == ArgForm::Positional) {
      data.pos.push_back(positional_kind(arg));
      continue;
    }
    const char kind =
        arg.form == ArgForm::Flag ? 'f' : (arg.value_type == ValueType::Path ? 'p' : 'v');
    data.opts.push_back(Option{kind, arg.short_name, arg.long_name, arg.help_text});
  }
  // The help flag answers to the spellings no declared argument takes.
  const char help_short = layout::declares_short(args, 'h') ? '\0' : 'h';
  const std::string_view help_long = layout::declares_long(args, "help") ? "" : "help";
  if (help_short != '\0' || !help_long.empty()) {
    data.opts.push_back(Option{'f', help_short, help_long, layout::kHelpFlagAbout});
  }
  return data;
}

// ---------------------------------------------------------------------------
// Writing the data in each shell's syntax

bool is_plain_word(std::string_view text) {
  if (text.empty() || text.front() == '=' || text.front() == '~') {
    return false;
  }
  for (const char c : text) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '_' || c == '-' || c == '.' || c == '/' || c == '+' || c == ':' ||
                       c == '=' || c == '@' || c == ',';
    if (!plain) {
      return false;
    }
  }
  return true;
}

// A description shown beside a candidate: one line.
std::string one_line(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '\n' || c == '\t' || c == '\r') {
      c = ' ';
    }
  }
  return out;
}

// `text` as one word of the shell's language: as it is when that is safe,
// else single-quoted.
void append_shell_word(std::string& out, std::string_view text, Shell shell) {
  if (is_plain_word(text)) {
    out += text;
    return;
  }
  out += '\'';
  for (const char c : text) {
    if (c == '\'') {
      out += shell == Shell::Fish ? "\\'" : "'\\''";
    } else if (c == '\\' && shell == Shell::Fish) {
      out += "\\\\";
    } else {
      out += c;
    }
  }
  out += '\'';
}

class DataWriter {
 public:
  DataWriter(std::string& out, Shell shell) : out_(out), shell_(shell) {}

  void append(const CommandTree& tree) {
    for (CommandIndex index = 0; index < tree.command_count(); ++index) {
      append_command(index, command_data(tree, index));
    }
  }

 private:
  bool fish() const { return shell_ == Shell::Fish; }
  bool described() const { return shell_ != Shell::Bash; }

  void append_command(CommandIndex index, const CommandData& data) {
    out_ += fish() ? "        case " : "  ";
    out_ += std::to_string(index);
    out_ += fish() ? "\n" : ")\n";

    open_list("subs");
    for (const auto& [name, child] : data.subs) {
      word(name);
      word(std::to_string(child));
    }
    close_list();

    open_list("shown");
    for (const auto& [name, about] : data.shown) {
      if (shell_ == Shell::Zsh) {
        // _describe takes "name:description"; a colon in the name is escaped.
        std::string entry;
        for (const char c : name) {
          entry += c == ':' ? "\\:" : std::string(1, c);
        }
        if (!about.empty()) {
          entry += ':';
          entry += one_line(about);
        }
        word(entry);
      } else {
        word(name);
        if (fish()) {
          word(one_line(about));
        }
      }
    }
    close_list();

    open_list("opts");
    for (const Option& option : data.opts) {
      word(std::string(1, option.kind));
      word(option.short_name == '\0' ? std::string() : std::string(1, option.short_name));
      word(option.long_name);
      if (described()) {
        word(one_line(option.help));
      }
    }
    close_list();

    open_list("pos");
    for (const std::string_view kind : data.pos) {
      word(kind);
    }
    close_list();

    if (!fish()) {
      out_ += "    ;;\n";
    }
  }

  void open_list(std::string_view name) {
    out_ += fish() ? "            set " : "    ";
    out_ += name;
    out_ += fish() ? "" : "=(";
    first_ = true;
  }

  void close_list() { out_ += fish() ? "\n" : ")\n"; }

  void word(std::string_view text) {
    if (fish() || !first_) {
      out_ += ' ';
    }
    first_ = false;
    append_shell_word(out_, text, shell_);
  }

  std::string& out_;
  Shell shell_;
  bool first_ = true;
};

// The program's name as part of a function name: "quorl-gen" gives "quorl_gen".
std::string identifier(std::string_view name) {
  std::string out;
  for (const char c : name) {
    const bool keep =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    out += keep ? c : '_';
  }
  return out.empty() ? std::string("program") : out;
}

// Each engine has the line its data replaces, ending in a line feed.
constexpr bool has_data_line(std::string_view engine) {
  const std::size_t mark = engine.find("@SPECS@");
  return mark != std::string_view::npos && engine.find('\n', mark) != std::string_view::npos;
}
static_assert(has_data_line(completion_engines::kBashEngine) &&
              has_data_line(completion_engines::kZshEngine) &&
              has_data_line(completion_engines::kFishEngine));

// `text` with "@FN@" replaced by `function` (the program's name as an
// identifier) and "@PROGRAM@" by `program` (its name as a shell word).
void append_named(std::string& out, std::string_view text, std::string_view function,
                  std::string_view program) {
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t mark = text.find('@', at);
    if (mark == std::string_view::npos) {
      out += text.substr(at);
      break;
    }
    out += text.substr(at, mark - at);
    const std::string_view rest = text.substr(mark);
    if (rest.starts_with("@FN@")) {
      out += function;
      at = mark + 4;
    } else if (rest.starts_with("@PROGRAM@")) {
      out += program;
      at = mark + 9;
    } else {
      out += '@';
      at = mark + 1;
    }
  }
}

}  // namespace

std::string completion_script(const CommandTree& tree, Shell shell) {
  std::string_view engine;
  switch (shell) {
    case Shell::Bash:
      engine = completion_engines::kBashEngine;
      break;
    case Shell::Zsh:
      engine = completion_engines::kZshEngine;
      break;
    case Shell::Fish:
      engine = completion_engines::kFishEngine;
      break;
  }
  const std::string_view program = tree.command(0).name;
  const std::string function = identifier(program);
  std::string word;
  append_shell_word(word, program, shell);
  std::string specs;
  DataWriter(specs, shell).append(tree);

  // The line that holds "@SPECS@" (a comment, so that the engine is a valid
  // script as it stands) is replaced by the data.
  const std::size_t mark = engine.find("@SPECS@");
  const std::size_t line_start = engine.rfind('\n', mark) + 1;
  const std::size_t line_end = engine.find('\n', mark) + 1;
  std::string out;
  out.reserve(engine.size() + specs.size() + 256);
  append_named(out, engine.substr(0, line_start), function, word);
  out += specs;
  append_named(out, engine.substr(line_end), function, word);
  return out;
}

}  // namespace argparse
