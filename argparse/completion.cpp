// Completion scripts: one fixed engine per shell, written in that shell's
// language, and the tree's commands as data it reads.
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

namespace argparse {

namespace {

// ---------------------------------------------------------------------------
// The engines. "@FN@" stands for the program's name as an identifier,
// "@PROGRAM@" for the program's name as a shell word and "@SPECS@" for the
// cases of the data function.

constexpr std::string_view kBashEngine =
    R"SH(# Bash completion for @PROGRAM@, generated from its command declarations.

# Sets the caller's subs, shown, opts and pos to the data of command $1.
_@FN@_spec() {
  case $1 in
@SPECS@  esac
}

_@FN@() {
  local -a words=() subs=() shown=() opts=() pos=() cands=()
  local cur w name kind='' value prefix='' i j k last glue=0 joined=0
  local ended=0 list=0 help=0 pending='' npos=0 seen=' '
  # Bash splits "--name=value" at "=": join the pieces again.
  for ((i = 1; i <= COMP_CWORD; i++)); do
    w=${COMP_WORDS[i]}
    last=$((${#words[@]} - 1))
    if ((glue)); then
      words[last]+=$w
      glue=0
      joined=1
    elif [[ $w == = ]] && ((last >= 0)) && [[ ${words[last]} == --?* && ${words[last]} != *=* ]]; then
      words[last]+='='
      glue=1
      joined=1
    else
      words+=("$w")
      joined=0
    fi
  done
  cur=${words[${#words[@]} - 1]}
  _@FN@_spec 0
  for w in "${words[@]:0:${#words[@]} - 1}"; do
    if [[ -n $pending ]]; then
      pending=
      continue
    fi
    ((list)) && continue
    if ((help)); then
      for ((k = 0; k < ${#subs[@]}; k += 2)); do
        if [[ ${subs[k]} == "$w" ]]; then
          _@FN@_spec "${subs[k + 1]}"
          break
        fi
      done
      continue
    fi
    if ((!ended)) && [[ $w == -- ]]; then
      ended=1
      continue
    fi
    if ((!ended)) && [[ $w == -?* ]]; then
      if [[ $w == --* ]]; then
        name=${w#--}
        name=${name%%=*}
        for ((k = 0; k < ${#opts[@]}; k += 3)); do
          if [[ ${opts[k + 2]} == "$name" ]]; then
            seen+="$k "
            if [[ ${opts[k]} != f && $w != *=* ]]; then
              pending=$k
            fi
            break
          fi
        done
      else
        for ((j = 1; j < ${#w}; j++)); do
          for ((k = 0; k < ${#opts[@]}; k += 3)); do
            [[ ${opts[k + 1]} == "${w:j:1}" ]] && break
          done
          ((k < ${#opts[@]})) || break
          seen+="$k "
          if [[ ${opts[k]} != f ]]; then
            if ((j + 1 == ${#w})); then
              pending=$k
            fi
            break
          fi
        done
      fi
      continue
    fi
    if ((!ended && ${#subs[@]})); then
      for ((k = 0; k < ${#subs[@]}; k += 2)); do
        [[ ${subs[k]} == "$w" ]] && break
      done
      if ((k < ${#subs[@]})); then
        _@FN@_spec "${subs[k + 1]}"
        seen=' '
        npos=0
        continue
      fi
      if [[ $w == help ]]; then
        help=1
        continue
      fi
    fi
    if ((npos < ${#pos[@]})); then
      if [[ ${pos[npos]} == *+ ]]; then
        list=1
      else
        npos=$((npos + 1))
      fi
    fi
  done

  if [[ -n $pending ]]; then
    kind=${opts[pending]}
    value=$cur
  elif ((help)); then
    for w in "${shown[@]}"; do
      [[ $w == help ]] || cands+=("$w")
    done
  elif ((list)); then
    kind=${pos[npos]%+}
    value=$cur
  elif ((!ended)) && [[ $cur == --*=* ]]; then
    name=${cur#--}
    name=${name%%=*}
    for ((k = 0; k < ${#opts[@]}; k += 3)); do
      if [[ ${opts[k + 2]} == "$name" ]]; then
        kind=${opts[k]}
      fi
    done
    value=${cur#*=}
    if ((!joined)); then
      prefix=${cur%%=*}=
    fi
  elif ((!ended)) && [[ $cur == -* ]]; then
    for ((k = 0; k < ${#opts[@]}; k += 3)); do
      [[ $seen == *" $k "* ]] && continue
      [[ -n ${opts[k + 1]} ]] && cands+=("-${opts[k + 1]}")
      [[ -n ${opts[k + 2]} ]] && cands+=("--${opts[k + 2]}")
    done
  elif ((!ended && ${#subs[@]})); then
    cands=("${shown[@]}")
  elif ((npos < ${#pos[@]})); then
    kind=${pos[npos]%+}
    value=$cur
  fi

  COMPREPLY=()
  if [[ $kind == p ]]; then
    compopt -o filenames 2>/dev/null
    while IFS= read -r w; do
      COMPREPLY+=("$prefix$w")
    done < <(compgen -f -- "$value")
  else
    for w in "${cands[@]}"; do
      [[ $w == "$cur"* ]] && COMPREPLY+=("$w")
    done
  fi
  return 0
}

complete -F _@FN@ @PROGRAM@
)SH";

constexpr std::string_view kZshEngine = R"SH(#compdef @PROGRAM@
# Zsh completion for @PROGRAM@, generated from its command declarations.

# Sets the caller's subs, shown, opts and pos to the data of command $1.
_@FN@_spec() {
  case $1 in
@SPECS@  esac
}

_@FN@() {
  local -a args subs shown opts pos cands
  local w name kind value j k
  local ended=0 list=0 help=0 pending=0 npos=1 seen=' '
  args=("${(@Q)words[2,CURRENT-1]}")
  _@FN@_spec 0
  for w in "${args[@]}"; do
    if (( pending )); then
      pending=0
      continue
    fi
    (( list )) && continue
    if (( help )); then
      for (( k = 1; k < $#subs; k += 2 )); do
        if [[ $subs[k] == "$w" ]]; then
          _@FN@_spec "$subs[k+1]"
          break
        fi
      done
      continue
    fi
    if (( !ended )) && [[ $w == -- ]]; then
      ended=1
      continue
    fi
    if (( !ended )) && [[ $w == -?* ]]; then
      if [[ $w == --* ]]; then
        name=${${w#--}%%=*}
        for (( k = 1; k < $#opts; k += 4 )); do
          if [[ $opts[k+2] == "$name" ]]; then
            seen+="$k "
            if [[ $opts[k] != f && $w != *=* ]]; then
              pending=$k
            fi
            break
          fi
        done
      else
        for (( j = 2; j <= $#w; j++ )); do
          for (( k = 1; k < $#opts; k += 4 )); do
            [[ $opts[k+1] == "$w[j]" ]] && break
          done
          (( k < $#opts )) || break
          seen+="$k "
          if [[ $opts[k] != f ]]; then
            if (( j == $#w )); then
              pending=$k
            fi
            break
          fi
        done
      fi
      continue
    fi
    if (( !ended && $#subs )); then
      for (( k = 1; k < $#subs; k += 2 )); do
        [[ $subs[k] == "$w" ]] && break
      done
      if (( k < $#subs )); then
        _@FN@_spec "$subs[k+1]"
        seen=' '
        npos=1
        continue
      fi
      if [[ $w == help ]]; then
        help=1
        continue
      fi
    fi
    if (( npos <= $#pos )); then
      if [[ $pos[npos] == *+ ]]; then
        list=1
      else
        (( npos++ ))
      fi
    fi
  done

  if (( pending )); then
    kind=$opts[pending]
  elif (( help )); then
    cands=(${shown:#help:*})
    _describe -t commands command cands
    return
  elif (( list )); then
    kind=${pos[npos]%+}
  elif (( !ended )) && [[ $PREFIX == --*=* ]]; then
    name=${${PREFIX#--}%%=*}
    for (( k = 1; k < $#opts; k += 4 )); do
      if [[ $opts[k+2] == "$name" ]]; then
        kind=$opts[k]
      fi
    done
    compset -P 1 '*='
  elif (( !ended )) && [[ $PREFIX == -* ]]; then
    for (( k = 1; k < $#opts; k += 4 )); do
      [[ $seen == *" $k "* ]] && continue
      [[ -n $opts[k+1] ]] && cands+=("-$opts[k+1]${opts[k+3]:+:$opts[k+3]}")
      [[ -n $opts[k+2] ]] && cands+=("--${opts[k+2]//:/\\:}${opts[k+3]:+:$opts[k+3]}")
    done
    _describe -t options option cands
    return
  elif (( !ended && $#subs )); then
    _describe -t commands command shown
    return
  elif (( npos <= $#pos )); then
    kind=${pos[npos]%+}
  fi
  if [[ $kind == p ]]; then
    _files
    return
  fi
  return 1
}

if [[ $zsh_eval_context[-1] == loadautofunc ]]; then
  _@FN@ "$@"
else
  compdef _@FN@ @PROGRAM@
fi
)SH";

constexpr std::string_view kFishEngine =
    R"SH(# Fish completion for @PROGRAM@, generated from its command declarations.

# Sets the caller's subs, shown, opts and pos to the data of command $argv[1].
function __@FN@_spec --no-scope-shadowing
    switch $argv[1]
@SPECS@    end
end

function __@FN@_complete
    set -l args (commandline -opc)
    set -e args[1]
    set -l cur (commandline -ct)
    set -l subs
    set -l shown
    set -l opts
    set -l pos
    set -l seen
    set -l ended 0
    set -l list 0
    set -l help 0
    set -l pending 0
    set -l npos 1
    __@FN@_spec 0
    for w in $args
        if test $pending -ne 0
            set pending 0
            continue
        end
        test $list -eq 1; and continue
        if test $help -eq 1
            for k in (seq 1 2 (count $subs))
                if test "x$subs[$k]" = "x$w"
                    __@FN@_spec $subs[(math $k + 1)]
                    break
                end
            end
            continue
        end
        if test $ended -eq 0; and test "x$w" = x--
            set ended 1
            continue
        end
        if test $ended -eq 0; and string match -q -- '-?*' "$w"
            if string match -q -- '--*' "$w"
                set -l name (string replace -r -- '^--([^=]*).*$' '$1' "$w")
                for k in (seq 1 4 (count $opts))
                    set -l long (math $k + 2)
                    if test "x$opts[$long]" = "x$name"
                        set -a seen $k
                        if test $opts[$k] != f; and not string match -q -- '*=*' "$w"
                            set pending $k
                        end
                        break
                    end
                end
            else
                set -l chars (string split '' -- (string sub -s 2 -- "$w"))
                for j in (seq (count $chars))
                    set -l found 0
                    for k in (seq 1 4 (count $opts))
                        set -l short (math $k + 1)
                        if test "x$opts[$short]" = "x$chars[$j]"
                            set found $k
                            break
                        end
                    end
                    test $found -eq 0; and break
                    set -a seen $found
                    if test $opts[$found] != f
                        test $j -eq (count $chars); and set pending $found
                        break
                    end
                end
            end
            continue
        end
        if test $ended -eq 0; and test (count $subs) -gt 0
            set -l target
            for k in (seq 1 2 (count $subs))
                if test "x$subs[$k]" = "x$w"
                    set target $subs[(math $k + 1)]
                    break
                end
            end
            if test -n "$target"
                __@FN@_spec $target
                set seen
                set npos 1
                continue
            end
            if test "x$w" = xhelp
                set help 1
                continue
            end
        end
        if test $npos -le (count $pos)
            if string match -q -- '*+' $pos[$npos]
                set list 1
            else
                set npos (math $npos + 1)
            end
        end
    end

    set -l kind
    set -l value "$cur"
    set -l prefix ''
    if test $pending -ne 0
        set kind $opts[$pending]
    else if test $help -eq 1
        for k in (seq 1 2 (count $shown))
            set -l about (math $k + 1)
            test "x$shown[$k]" = xhelp; or printf '%s\t%s\n' $shown[$k] "$shown[$about]"
        end
    else if test $list -eq 1
        set kind (string sub -l 1 -- $pos[$npos])
    else if test $ended -eq 0; and string match -q -- '--*=*' "$cur"
        set -l name (string replace -r -- '^--([^=]*)=.*$' '$1' "$cur")
        for k in (seq 1 4 (count $opts))
            set -l long (math $k + 2)
            test "x$opts[$long]" = "x$name"; and set kind $opts[$k]
        end
        set prefix (string replace -r -- '=.*$' '=' "$cur")
        set value (string replace -r -- '^[^=]*=' '' "$cur")
    else if test $ended -eq 0; and string match -q -- '-*' "$cur"
        for k in (seq 1 4 (count $opts))
            contains -- $k $seen; and continue
            set -l short (math $k + 1)
            set -l long (math $k + 2)
            set -l about (math $k + 3)
            test -n "$opts[$short]"; and printf '%s\t%s\n' "-$opts[$short]" "$opts[$about]"
            test -n "$opts[$long]"; and printf '%s\t%s\n' "--$opts[$long]" "$opts[$about]"
        end
    else if test $ended -eq 0; and test (count $subs) -gt 0
        printf '%s\t%s\n' $shown
    else if test $npos -le (count $pos)
        set kind (string sub -l 1 -- $pos[$npos])
    end
    if test "x$kind" = xp
        for path in (__fish_complete_path "$value")
            printf '%s\n' "$prefix$path"
        end
    end
end

complete -c @PROGRAM@ -f -a '(__@FN@_complete)'
)SH";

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

}  // namespace

std::string completion_script(const CommandTree& tree, Shell shell) {
  std::string_view engine;
  switch (shell) {
    case Shell::Bash:
      engine = kBashEngine;
      break;
    case Shell::Zsh:
      engine = kZshEngine;
      break;
    case Shell::Fish:
      engine = kFishEngine;
      break;
  }
  const std::string_view program = tree.command(0).name;
  const std::string function = identifier(program);
  std::string word;
  append_shell_word(word, program, shell);
  std::string specs;
  DataWriter(specs, shell).append(tree);

  std::string out;
  out.reserve(engine.size() + specs.size() + 256);
  std::size_t at = 0;
  while (at < engine.size()) {
    const std::size_t mark = engine.find('@', at);
    if (mark == std::string_view::npos) {
      out += engine.substr(at);
      break;
    }
    out += engine.substr(at, mark - at);
    const std::string_view rest = engine.substr(mark);
    if (rest.starts_with("@FN@")) {
      out += function;
      at = mark + 4;
    } else if (rest.starts_with("@PROGRAM@")) {
      out += word;
      at = mark + 9;
    } else if (rest.starts_with("@SPECS@")) {
      out += specs;
      at = mark + 7;
    } else {
      out += '@';
      at = mark + 1;
    }
  }
  return out;
}

}  // namespace argparse
