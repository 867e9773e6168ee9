// Matching of an argument vector against a command tree.
//
// Words are read left to right, one command level at a time. A level ends
// at the end of the vector, or where a subcommand name starts the level
// below it; the level's closing checks (help when empty, missing required
// arguments, missing subcommand, defaults) run after the levels below it are
// done, so the first problem met from the left is the one reported.
//
// Names that are not UTF-8: an invalid word where a subcommand name is
// expected is answered with InvalidUtf8; an option word that is not UTF-8
// can never name a declared option and is reported as UnknownArgument,
// shown with its invalid bytes replaced.
#include "argparse/matcher.h"

#include <vector>

#include "argparse/help.h"
#include "argparse/layout.h"
#include "argparse/suggest.h"
#include "argparse/value.h"
#include "text/utf8.h"

namespace argparse {

namespace {

// "-x", "--name", "--name=value": a word read as an option. "-" alone is a
// plain word (by custom it names standard input).
bool looks_like_option(std::string_view word) noexcept {
  // This also accepts "--", so match_level has to test for the separator before it calls this.
  return word.size() >= 2 && word[0] == '-';
}

// Arguments without a long name are skipped, so a word such as "--=x", whose name is empty,
// matches none of them. The pointer returned lies inside `args`; mark_given relies on that to
// compute an index.
const Arg* find_long(std::span<const Arg> args, std::string_view name) noexcept {
  for (const Arg& arg : args) {
    if (arg.form != ArgForm::Positional && !arg.long_name.empty() && arg.long_name == name) {
      return &arg;
    }
  }
  return nullptr;
}

// A zero character marks an argument without a short name and is skipped, so a zero byte inside a
// word can't select such an argument.
const Arg* find_short(std::span<const Arg> args, char name) noexcept {
  for (const Arg& arg : args) {
    if (arg.form != ArgForm::Positional && arg.short_name != '\0' && arg.short_name == name) {
      return &arg;
    }
  }
  return nullptr;
}

void append_quoted_lossy(std::string& out, std::string_view word) {
  out += '\'';
  text::append_lossy_utf8(out, word);
  out += '\'';
}

void append_tip(std::string& out, std::string_view what, std::string_view suggestion) {
  out += "\n\n  tip: a similar ";
  out += what;
  out += " exists: '";
  out += suggestion;
  out += '\'';
}

// Options already given at one level: a bit per argument of the level for
// the first 64, the recorded values beyond that.
class SeenSet {
 public:
  // From index 64 on there is no bit to read, so an argument counts as given once a value with its
  // id is recorded at this level. This works because a word that is accepted also records a value
  // before the level reads on.
  bool has(std::size_t index, const Arg& arg, const Matches& matches, std::uint16_t level) const {
    return index < 64 ? ((bits_ >> index) & 1u) != 0 : matches.contains(arg.id, level);
  }
  void add(std::size_t index) {
    if (index < 64) {
      // The one must be 64 bits wide: shifting a plain int by 32 or more would be undefined.
      bits_ |= std::uint64_t{1} << index;
    }
  }

 private:
  std::uint64_t bits_ = 0;
};

// Holds what stays the same during one call of match; what changes from command to command is kept
// in Level. The tree, the words and the matches are held by reference or view and must outlive the
// matcher. Methods that return an optional error use an empty one for "go on", and callers hand a
// filled one straight up, so the first error ends the matching.
class Matcher {
 public:
  // Records what it matches into `matches`.
  Matcher(const CommandTree& tree, std::span<const std::string_view> words,
          std::string_view program_name, Matches& matches)
      : tree_(tree), words_(words), program_(program_name), matches_(matches) {}

  // Matches the words from `start` on against `command`, `depth` levels
  // below the top, and the levels below it.
  std::optional<Error> match_level(CommandIndex command, std::size_t start, std::uint16_t depth);

 private:
  // What is known about one command while its words are read. Each call of match_level has its
  // own, so options given to a parent don't count as given to its subcommand.
  struct Level {
    CommandIndex command;
    std::uint16_t depth;
    std::span<const Arg> args;
    SeenSet seen;
    std::size_t next_positional = 0;  // index into `args`
    // Set by "--". From then on words at this level are neither options nor subcommand names.
    bool options_ended = false;
    const Arg* list = nullptr;  // the trailing list, once its first word was read
  };

  Error fail(ErrorKind kind, std::string message, CommandIndex command) const;
  Error help(ErrorKind kind, CommandIndex command) const;

  // The readers take `i` by reference because an option may use up the next word as its value.
  std::optional<Error> read_long(Level& level, std::size_t& i);
  std::optional<Error> read_shorts(Level& level, std::size_t& i);
  // An empty `attached` means that no value was written in the same word. It differs from an
  // attached empty string, as in "--out=", which is passed on as a value.
  std::optional<Error> read_option_value(Level& level, const Arg& arg, std::size_t& i,
                                         std::optional<std::string_view> attached);
  std::optional<Error> mark_given(Level& level, const Arg& arg);
  std::optional<Error> read_positional(Level& level, std::string_view word);
  std::optional<Error> record(Level& level, const Arg& arg, std::string_view word);
  void record_flag(const Level& level, const Arg& arg, bool value);
  bool given(const Level& level, std::size_t index) const;
  Error unknown_option(const Level& level, std::string_view shown, std::string_view long_name);
  Error unknown_subcommand(CommandIndex parent, std::string_view word) const;
  Error help_subcommand(CommandIndex command, std::size_t start) const;
  std::optional<Error> close_level(Level& level, std::size_t start, bool subcommand_given);

  const CommandTree& tree_;
  std::span<const std::string_view> words_;
  std::string_view program_;
  Matches& matches_;
};

Error Matcher::fail(ErrorKind kind, std::string message, CommandIndex command) const {
  return Error::formatted(kind, std::move(message), tree_, command, program_);
}

// Help travels the error path too: the rendered help text becomes the message, and the kind tells
// it apart from a failure.
Error Matcher::help(ErrorKind kind, CommandIndex command) const {
  return Error::formatted(kind, render_help(tree_, command, program_), tree_, command, program_);
}

std::optional<Error> Matcher::match_level(CommandIndex command, std::size_t start,
                                          std::uint16_t depth) {
  const CommandDeclaration& cmd = tree_.command(command);
  Level level{command, depth, tree_.command(command).args, SeenSet(), 0, false, nullptr};

  bool subcommand_given = false;
  for (std::size_t i = start; i < words_.size(); ++i) {
    const std::string_view word = words_[i];
    // This test comes before all others, so that after the first list word even "--", "--help" or
    // a subcommand name is stored as a list word.
    if (level.list != nullptr) {
      if (auto error = record(level, *level.list, word)) {
        return error;
      }
      continue;
    }
    if (!level.options_ended) {
      // Just the first "--" is dropped. In "note -- --" the second one finds options_ended set,
      // skips this block and becomes the positional.
      if (word == "--") {
        level.options_ended = true;
        continue;
      }
      if (looks_like_option(word)) {
        auto error = word[1] == '-' ? read_long(level, i) : read_shorts(level, i);
        if (error) {
          return error;
        }
        continue;
      }
      if (!cmd.subcommands.empty()) {
        // Index 0 is the root command, which is nobody's subcommand, so it can stand for "not
        // found".
        if (const CommandIndex sub = tree_.find_subcommand(command, word); sub != 0) {
          // The declared name is recorded and not the typed word, so an alias such as "mk" shows
          // up as "init". It goes in before the recursion, ahead of the values found at the level
          // below.
          matches_.add_subcommand(tree_.command(sub).name);
          if (auto error = match_level(sub, i + 1, static_cast<std::uint16_t>(depth + 1))) {
            return error;
          }
          subcommand_given = true;
          // The call above has read all remaining words, so this level has nothing left to read
          // and goes on to its closing checks.
          break;
        }
        // Reached after the lookup has failed, so a declared subcommand called "help" takes
        // precedence over the built-in one.
        if (word == "help") {
          return help_subcommand(command, i + 1);
        }
      }
    }
    if (auto error = read_positional(level, word)) {
      return error;
    }
  }
  return close_level(level, start, subcommand_given);
}

std::optional<Error> Matcher::read_long(Level& level, std::size_t& i) {
  const std::string_view word = words_[i];
  const std::string_view body = word.substr(2);
  const std::size_t equals = body.find('=');
  // Without an equals sign the position is npos and the name is the whole body. With several, the
  // first one splits: "--m=a=b" gives the name "m" and the value "a=b".
  const std::string_view name = body.substr(0, equals);
  std::optional<std::string_view> attached;
  if (equals != std::string_view::npos) {
    attached = body.substr(equals + 1);
  }

  const Arg* arg = find_long(level.args, name);
  if (arg == nullptr) {
    // The built-in help is a fallback: a command that declares its own long name "help" was
    // already served by find_long.
    if (name == "help") {
      if (attached) {
        std::string message = "unexpected value ";
        append_quoted_lossy(message, *attached);
        message += " for '--help' found; no more were expected";
        return fail(ErrorKind::TooManyValues, std::move(message), level.command);
      }
      return help(ErrorKind::DisplayHelp, level.command);
    }
    // The two hyphens were cut from `body`, so they are added to the position again. For
    // "--timeout=1" the sign is at 7 in the body, and the first 9 characters of the word give
    // "--timeout".
    return unknown_option(
        level, word.substr(0, equals == std::string_view::npos ? word.size() : equals + 2), name);
  }
  // The repetition check runs before the value is read, so "--timeout 1 --timeout" is reported as
  // a repeated option and not as a missing value.
  if (auto error = mark_given(level, *arg)) {
    return error;
  }
  if (arg->form == ArgForm::Flag) {
    if (attached) {
      std::string message = "unexpected value ";
      append_quoted_lossy(message, *attached);
      message += " for '";
      layout::append_arg_display(message, *arg);
      message += "' found; no more were expected";
      return fail(ErrorKind::TooManyValues, std::move(message), level.command);
    }
    record_flag(level, *arg, true);
    return std::nullopt;
  }
  return read_option_value(level, *arg, i, attached);
}

std::optional<Error> Matcher::read_shorts(Level& level, std::size_t& i) {
  const std::string_view word = words_[i];
  // Walks the cluster letter by letter. Flags let the walk go on, while an option that takes a
  // value ends it: "-qmhi" sets q and then gives m the value "hi".
  for (std::size_t j = 1; j < word.size(); ++j) {
    const char c = word[j];
    const Arg* arg = find_short(level.args, c);
    if (arg == nullptr) {
      if (c == 'h') {
        return help(ErrorKind::DisplayHelp, level.command);
      }
      // A byte from 0x80 up may be a piece of a longer character, so the whole word is shown
      // instead of a hyphen and half a character.
      const bool plain = static_cast<unsigned char>(c) < 0x80;
      const char shown[2] = {'-', c};
      return unknown_option(level, plain ? std::string_view(shown, 2) : word, {});
    }
    if (auto error = mark_given(level, *arg)) {
      return error;
    }
    if (arg->form == ArgForm::Flag) {
      // Without this test the "=" in "-v=yes" would be looked up as the next short name and
      // reported as an unknown option.
      if (j + 1 < word.size() && word[j + 1] == '=') {
        std::string message = "unexpected value ";
        append_quoted_lossy(message, word.substr(j + 2));
        message += " for '";
        layout::append_arg_display(message, *arg);
        message += "' found; no more were expected";
        return fail(ErrorKind::TooManyValues, std::move(message), level.command);
      }
      record_flag(level, *arg, true);
      continue;
    }
    // An option takes the rest of the cluster ("-mvalue", "-m=value") or,
    // when nothing is left, the next word.
    std::string_view rest = word.substr(j + 1);
    std::optional<std::string_view> attached;
    if (!rest.empty()) {
      // One leading equals sign is dropped and no more: "-m=" gives an empty value and "-m==x"
      // gives "=x".
      attached = rest.front() == '=' ? rest.substr(1) : rest;
    }
    return read_option_value(level, *arg, i, attached);
  }
  return std::nullopt;
}

std::optional<Error> Matcher::read_option_value(Level& level, const Arg& arg, std::size_t& i,
                                                std::optional<std::string_view> attached) {
  if (attached) {
    return record(level, arg, *attached);
  }
  // A word that looks like an option is not taken as a value, and this includes "--" and negative
  // numbers: "--limit -1" fails here, while "--limit=-1" reaches the value check.
  if (i + 1 < words_.size() && !looks_like_option(words_[i + 1])) {
    // Moves the caller's index onto the value, so that the loop in match_level steps past it.
    ++i;
    return record(level, arg, words_[i]);
  }
  std::string message = "a value is required for '";
  layout::append_arg_display(message, arg);
  message += "' but none was supplied";
  return fail(ErrorKind::InvalidValue, std::move(message), level.command);
}

std::optional<Error> Matcher::mark_given(Level& level, const Arg& arg) {
  // `arg` must be an element of level.args, not a copy, since its index is the distance from the
  // first element.
  const auto index = static_cast<std::size_t>(&arg - level.args.data());
  if (given(level, index)) {
    std::string message = "the argument '";
    layout::append_arg_display(message, arg);
    message += "' cannot be used multiple times";
    return fail(ErrorKind::ArgumentConflict, std::move(message), level.command);
  }
  level.seen.add(index);
  return std::nullopt;
}

std::optional<Error> Matcher::read_positional(Level& level, std::string_view word) {
  const std::span<const Arg> args = level.args;
  // Positionals are filled in declaration order, and options declared between them are stepped
  // over.
  while (level.next_positional < args.size() &&
         args[level.next_positional].form != ArgForm::Positional) {
    ++level.next_positional;
  }
  if (level.next_positional < args.size()) {
    const Arg& arg = args[level.next_positional];
    if (arg.is_trailing) {
      level.list = &arg;  // every later word belongs to the list
    } else {
      ++level.next_positional;
    }
    // Marks the positional as given, so that close_level neither reports it missing nor adds its
    // default.
    level.seen.add(static_cast<std::size_t>(&arg - args.data()));
    return record(level, arg, word);
  }
  // After "--" a word can't name a subcommand, so in "tool -- init x" the word "init" falls
  // through to the unexpected argument below.
  if (!tree_.command(level.command).subcommands.empty() && !level.options_ended) {
    if (!text::is_valid_utf8(word)) {
      return fail(ErrorKind::InvalidUtf8, "invalid UTF-8 was detected in a subcommand name",
                  level.command);
    }
    return unknown_subcommand(level.command, word);
  }
  std::string message = "unexpected argument ";
  append_quoted_lossy(message, word);
  message += " found";
  return fail(ErrorKind::UnknownArgument, std::move(message), level.command);
}

std::optional<Error> Matcher::record(Level& level, const Arg& arg, std::string_view word) {
  // A value that is refused comes back as a kind and a message, without knowledge of the command;
  // the usage of this level's command is added here.
  if (auto failure = value::record(arg, word, matches_, level.depth)) {
    return fail(failure->kind, std::move(failure->message), level.command);
  }
  return std::nullopt;
}

void Matcher::record_flag(const Level& level, const Arg& arg, bool value) {
  matches_.add(Matches::Value{arg.id, ValueType::Flag, level.depth, {}, value ? 1u : 0u});
}

bool Matcher::given(const Level& level, std::size_t index) const {
  return level.seen.has(index, level.args[index], matches_, level.depth);
}

Error Matcher::unknown_option(const Level& level, std::string_view shown,
                              std::string_view long_name) {
  std::string message = "unexpected argument ";
  append_quoted_lossy(message, shown);
  message += " found";
  std::string_view suggestion;
  // Short options pass an empty long name and so get no spelling suggestion.
  if (!long_name.empty()) {
    std::vector<std::string_view> names;
    names.reserve(level.args.size());
    for (const Arg& arg : level.args) {
      if (arg.form != ArgForm::Positional && !arg.long_name.empty()) {
        names.push_back(arg.long_name);
      }
    }
    suggestion = closest_or_help(long_name, names);
  }
  if (!suggestion.empty()) {
    std::string spelled = "--";
    spelled += suggestion;
    append_tip(message, "argument", spelled);
  } else {
    // The tip to use "--" makes sense while a positional can still take the word. "fetch --bogus"
    // gets it, but after "fetch a" the search starts behind the filled positional and finds none.
    bool free_positional = false;
    for (std::size_t k = level.next_positional; k < level.args.size(); ++k) {
      free_positional = free_positional || level.args[k].form == ArgForm::Positional;
    }
    if (free_positional || level.list != nullptr) {
      message += "\n\n  tip: to pass ";
      append_quoted_lossy(message, shown);
      message += " as a value, use '-- ";
      text::append_lossy_utf8(message, shown);
      message += '\'';
    }
  }
  return fail(ErrorKind::UnknownArgument, std::move(message), level.command);
}

Error Matcher::unknown_subcommand(CommandIndex parent, std::string_view word) const {
  std::string message = "unrecognized subcommand ";
  append_quoted_lossy(message, word);
  // Listed names first so that they win ties; hidden names and aliases may
  // still be proposed when they are clearly closer.
  std::vector<std::string_view> names;
  for (int pass = 0; pass < 2; ++pass) {
    for (CommandIndex child = tree_.first_child(parent); child != 0;
         child = tree_.next_sibling(child)) {
      const CommandDeclaration& sub = tree_.command(child);
      if (pass == 0 && !sub.hidden) {
        names.push_back(sub.name);
      } else if (pass == 1) {
        if (sub.hidden) {
          names.push_back(sub.name);
        }
        names.push_back(sub.alias);
      }
    }
  }
  const std::string_view suggestion = closest_or_help(word, names);
  if (!suggestion.empty()) {
    append_tip(message, "subcommand", suggestion);
  }
  return fail(ErrorKind::InvalidSubcommand, std::move(message), parent);
}

// `prog help`, `prog help sub`, `prog sub help subsub`: the words after
// "help" name a path of subcommands below `command`.
Error Matcher::help_subcommand(CommandIndex command, std::size_t start) const {
  // `target` moves down with each word, so an error names the command reached so far: in "help
  // group nope" the word is judged against the subcommands of "group". Options get no special
  // treatment here and are looked up as names.
  CommandIndex target = command;
  for (std::size_t i = start; i < words_.size(); ++i) {
    const std::string_view word = words_[i];
    if (!text::is_valid_utf8(word)) {
      return fail(ErrorKind::InvalidUtf8, "invalid UTF-8 was detected in a subcommand name",
                  target);
    }
    const CommandIndex sub = tree_.find_subcommand(target, word);
    if (sub == 0) {
      return unknown_subcommand(target, word);
    }
    target = sub;
  }
  return help(ErrorKind::DisplayHelp, target);
}

std::optional<Error> Matcher::close_level(Level& level, std::size_t start, bool subcommand_given) {
  const CommandDeclaration& cmd = tree_.command(level.command);
  // `start` is at most the number of words, because a level starts right behind its own name, so
  // the subtraction can't wrap.
  const std::size_t words_after = words_.size() - start;
  const bool nothing_followed = words_after == 0 || (words_after == 1 && words_[start] == "--");
  if (cmd.help_when_empty && nothing_followed) {
    return help(ErrorKind::DisplayHelpOnMissingArgumentOrSubcommand, level.command);
  }

  std::string missing;
  for (std::size_t k = 0; k < level.args.size(); ++k) {
    const Arg& arg = level.args[k];
    // A required argument that has a default isn't missing; the last loop of this method fills it
    // in.
    if (arg.is_required && !arg.has_default && !given(level, k)) {
      missing += "\n  ";
      layout::append_arg_display(missing, arg);
    }
  }
  if (!missing.empty()) {
    return fail(ErrorKind::MissingRequiredArgument,
                "the following required arguments were not provided:" + missing, level.command);
  }

  if (cmd.subcommand_required && !subcommand_given) {
    std::string message = "'";
    layout::append_command_path(message, tree_, level.command, program_);
    message += "' requires a subcommand but one was not provided\n  [subcommands: ";
    for (CommandIndex child = tree_.first_child(level.command); child != 0;
         child = tree_.next_sibling(child)) {
      // Hidden subcommands stay out of the list. The closing "help" is added in any case, so the
      // separator after the last name never dangles.
      if (!tree_.command(child).hidden) {
        message += tree_.command(child).name;
        message += ", ";
      }
    }
    message += "help]";
    return fail(ErrorKind::MissingSubcommand, std::move(message), level.command);
  }

  // Runs after the checks above, so defaults are recorded behind the given values and in
  // declaration order. An option that was not given and has no default leaves no value at all.
  for (std::size_t k = 0; k < level.args.size(); ++k) {
    const Arg& arg = level.args[k];
    if (given(level, k)) {
      continue;
    }
    if (arg.has_default) {
      // A default goes through the same conversion as a typed word, and one that doesn't convert
      // is returned as an error.
      if (auto error = record(level, arg, arg.default_text)) {
        return error;
      }
    } else if (arg.form == ArgForm::Flag) {
      // A flag that was not given is stored as false, so a reader finds a value for it either way.
      record_flag(level, arg, false);
    }
  }
  return std::nullopt;
}

}  // namespace

Result<Matches, Error> match(const CommandTree& tree, std::span<const std::string_view> argv) {
  const std::string_view root_name = tree.command(0).name;
  const std::string_view program = argv.empty() ? root_name : display_name(argv[0], root_name);
  // Calling subspan(1) on an empty span would be undefined, so the empty case is kept apart.
  const std::span<const std::string_view> words = argv.empty() ? argv : argv.subspan(1);
  // One result, returned by name, that matching records into.
  Result<Matches, Error> matched = Matches();
  Matcher matcher(tree, words, program, matched.value());
  // The matcher writes straight into the value inside `matched`. On failure the error replaces
  // that partly filled value, which the matcher no longer touches by then.
  if (auto error = matcher.match_level(0, 0, 0)) {
    matched = std::move(*error);
  }
  return matched;
}

// The result is a view into `argv0` or `fallback` and is valid as long as that text is. A path
// that ends in a slash, such as "dir/", has an empty last component and gives the fallback.
std::string_view display_name(std::string_view argv0, std::string_view fallback) noexcept {
  if (argv0.empty() || !text::is_valid_utf8(argv0)) {
    return fallback;
  }
  const std::size_t slash = argv0.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? argv0 : argv0.substr(slash + 1);
  return name.empty() ? fallback : name;
}

}  // namespace argparse
