#!/usr/bin/env python3
"""End-to-end tests of quorl-gen: its command line, its completion scripts
in real bash, zsh and fish, the man page and the committed reference.

    test_quorl_gen.py --quorl-gen PATH --quorl-parse PATH [unittest args]

A shell, mandoc or man that is not installed skips its tests with a message
saying so (CI installs them all, and there a missing one fails).
"""
import fcntl
import functools
import os
import pty
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest

import harness
from harness import EXECUTABLES, needs_installed

DOCS = os.path.join(harness.PROJECT_DIR, "docs", "quorl.md")
TIMEOUT = 60  # a guard against hangs, not a measurement


def gen(*args, env=None, stdout=subprocess.PIPE):
    full_env = dict(os.environ)
    full_env.update(env or {})
    return subprocess.run([EXECUTABLES["quorl-gen"], *args], env=full_env, stdout=stdout,
                          stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, timeout=TIMEOUT,
                          text=True)


@functools.lru_cache(maxsize=None)
def listed(*path):
    """The subcommands that `quorl PATH --help` lists, "help" left out, with
    their about texts: (name, about) in help order."""
    out = subprocess.run([EXECUTABLES["quorl-parse"], *path, "--help"], capture_output=True, text=True,
                         timeout=TIMEOUT).stdout
    section = out.split("\nCommands:\n", 1)[1].split("\n\n", 1)[0]
    rows = [line.split(None, 1) for line in section.splitlines()]
    return tuple((row[0], row[1] if len(row) > 1 else "") for row in rows if row[0] != "help")


def listed_commands(*path):
    """The subcommands that `quorl PATH --help` lists, "help" left out."""
    return [name for name, _ in listed(*path)]


class CommandLine(unittest.TestCase):
    def test_help_and_usage_errors(self):
        cases = [
            # args, status, stream, text it holds
            (["--help"], 0, "out", "Usage: quorl-gen <COMMAND>"),
            ([], 0, "out", "  completion  Print a completion script for a shell"),
            # A missing shell is an error, lest `> file` save the help as a script.
            (["completion"], 2, "err", "error: 'quorl-gen completion' requires a subcommand "
                                       "but one was not provided\n  [subcommands: bash, zsh, "
                                       "fish, help]\n\nUsage: quorl-gen completion <COMMAND>"),
            (["completion", "--"], 2, "err", "error: 'quorl-gen completion' requires a subcommand"),
            (["completion", "--help"], 0, "out", "  fish  Completion script for fish"),
            (["help", "completion"], 0, "out", "Usage: quorl-gen completion <COMMAND>"),
            (["completion", "tcsh"], 2, "err", "error: unrecognized subcommand 'tcsh'"),
            (["completion", "bas"], 2, "err", "tip: a similar subcommand exists: 'bash'"),
            (["manual"], 2, "err", "error: unrecognized subcommand 'manual'"),
            (["man", "extra"], 2, "err", "error: unexpected argument 'extra' found"),
            (["markdown", "--width", "80"], 2, "err", "error: unexpected argument '--width'"),
        ]
        for args, status, stream, text in cases:
            with self.subTest(args=args):
                run = gen(*args)
                self.assertEqual(run.returncode, status, run)
                self.assertIn(text, run.stdout if stream == "out" else run.stderr)
                self.assertEqual(run.stderr if stream == "out" else run.stdout, "")

    def test_each_output_is_what_it_says(self):
        for args, start in ((["completion", "bash"], "# Bash completion for quorl,"),
                            (["completion", "zsh"], "#compdef quorl\n"),
                            (["completion", "fish"], "# Fish completion for quorl,"),
                            (["man"], ".TH QUORL 1 "), (["markdown"], "# quorl(1)\n")):
            with self.subTest(args=args):
                run = gen(*args)
                self.assertEqual((run.returncode, run.stderr), (0, ""))
                self.assertTrue(run.stdout.startswith(start), run.stdout[:100])

    def test_a_full_output_device_is_an_error(self):
        if not os.path.exists("/dev/full"):
            self.skipTest("no /dev/full")
        with open("/dev/full", "w") as full:
            run = gen("markdown", stdout=full)
        self.assertEqual(run.returncode, 1)
        self.assertEqual(run.stderr, "error: cannot write to standard output\n")


# --- completions --------------------------------------------------------------

HELP = ["-h", "--help"]
FILES = ["pulse.txt", "notes.md"]  # what the directory the shells run in holds


def starting(names, prefix):
    return [name for name in names if name.startswith(prefix)]


def common_cases():
    """(command line up to the cursor, expected candidates): the same in
    every shell. A candidate "name\tdescription" also checks the
    description, in the shells that show descriptions. The subcommands
    offered are those help lists, and "help": hidden subcommands (signoff,
    stash, reply, hook-*, _*) and aliases (deliver, ask) never are."""
    top, live = listed_commands(), listed_commands("live")
    offered, live_offered = top + ["help"], live + ["help"]
    return [
        ("quorl ", offered),
        ("quorl li", starting(offered, "li")),
        ("quorl -", HELP),
        ("quorl s", starting(offered, "s")),
        ("quorl h", starting(offered, "h")),
        ("quorl d", starting(offered, "d")),
        ("quorl r", starting(offered, "r")),
        ("quorl send target -", ["--reply-to", "--deferred"] + HELP),
        ("quorl deliver target -", ["--reply-to", "--deferred"] + HELP),  # as "send"
        ("quorl send target --deferred -", ["--reply-to"] + HELP),  # each is given once
        ("quorl send target --reply-to -", []),  # a value: no option names
        ("quorl send ", []),  # a text positional: no guess, no file names
        ("quorl poll myid --timeout ", []),  # an integer: no guess
        ("quorl poll myid --setup --timeout 9 -",
         ["--live", "--psyche", "--session-id", "--pulse-interval"] + HELP),
        ("quorl signoff myid -", HELP),  # hidden, followed all the same
        ("quorl ask target -", HELP),
        ("quorl _psyche-wrapper a 1 2 s -", HELP),
        ("quorl list --online -", HELP),
        ("quorl live ", live_offered),
        ("quorl live -", HELP),
        ("quorl live s", starting(live_offered, "s")),
        ("quorl live start waffle --period ", []),
        ("quorl live pulse-wait ", []),
        ("quorl live stop --all -", HELP),
        ("quorl live timed-pulse me 5m --message-file ", FILES),
        ("quorl live timed-pulse me 5m --message-file p", ["pulse.txt"]),
        ("quorl live timed-pulse me 5m -", ["--message-file"] + HELP),
        ("quorl live timed-pulse me 5m first -", []),  # the trailing list has begun
        ("quorl live amend-signoff doyle -- -", []),  # options have ended
        ("quorl live signoff myid -", ["-m", "--message"] + HELP),
        ("quorl live signoff myid -m ", []),
        ("quorl live signoff myid -m done -", HELP),
        ("quorl live signoff myid -mdone -", HELP),
        ("quorl help ", top),
        ("quorl help live s", starting(live, "s")),
    ]


def described_cases():
    """Cases whose candidates are checked with their descriptions: a
    subcommand's is its about text in help."""
    def described(path, prefix):
        return ["%s\t%s" % (name, about) for name, about in listed(*path)
                if name.startswith(prefix)]
    return [
        ("quorl li", described((), "li")),
        ("quorl send target --r", ["--reply-to\tReply to a sender (formerly standalone reply command)"]),
        ("quorl live t", described(("live",), "t")),
        ("quorl poll myid --pul",
         ["--pulse-interval\tPulse interval in seconds. Emit PULSE_TRIGGER and exit after this many "
          "seconds with no message"]),
    ]


# Where no name matches, fish matches fuzzily on its own (and takes "_" for
# "-"), so only bash and zsh show that no hidden "_..." name is offered.
UNFUZZY_CASES = [("quorl _", [])]


def bash_cases():
    # Bash splits "--name=value" at "=" and completes what follows it.
    return common_cases() + UNFUZZY_CASES + [
        ("quorl live timed-pulse me 5m --message-file=p", ["pulse.txt"]),
        ("quorl live timed-pulse me 5m --message-file=", FILES),
        ("quorl live start waffle --period=", []),
    ]


def zsh_cases():
    return common_cases() + UNFUZZY_CASES + described_cases() + [
        ("quorl live timed-pulse me 5m --message-file=p", ["pulse.txt"]),
        ("quorl live start waffle --period=", []),
    ]


def fish_cases():
    return common_cases() + described_cases() + [
        ("quorl live timed-pulse me 5m --message-file=p", ["--message-file=pulse.txt"]),
        ("quorl live start waffle --period=", []),
    ]


class CompletionTest(unittest.TestCase):
    """Runs a shell's table in a scratch directory holding FILES and the
    script; `answers` gives, per case, a list of (candidate, description)."""

    shell = None
    table = None  # the function that answers the shell's cases

    def setUp(self):
        self.cases = type(self).table()
        self.dir = tempfile.mkdtemp(prefix="quorl-gen-")
        self.addCleanup(shutil.rmtree, self.dir)
        self.files = os.path.join(self.dir, "files")
        os.mkdir(self.files)
        for name in FILES:
            open(os.path.join(self.files, name), "w").close()
        run = gen("completion", self.shell)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.script = os.path.join(self.dir, "quorl." + self.shell)
        with open(self.script, "w") as out:
            out.write(run.stdout)

    def check_table(self, answers):
        self.assertEqual(len(answers), len(self.cases))
        for (line, expected), got in zip(self.cases, answers):
            with self.subTest(line=line):
                names = sorted(candidate for candidate, _ in got)
                self.assertEqual(names, sorted(e.split("\t")[0] for e in expected),
                                 "completing %r" % line)
                descriptions = dict(got)
                for each in expected:
                    if "\t" in each:
                        name, description = each.split("\t")
                        self.assertEqual(descriptions.get(name), description, name)

    def run_shell(self, argv, script_text):
        driver = os.path.join(self.dir, "driver")
        with open(driver, "w") as out:
            out.write(script_text)
        run = subprocess.run(argv + [driver], cwd=self.files, capture_output=True, text=True,
                             stdin=subprocess.DEVNULL, timeout=TIMEOUT,
                             env=dict(os.environ, HOME=self.dir))
        self.assertEqual((run.returncode, run.stderr), (0, ""), run.stdout)
        return run.stdout


def read(directory, name):
    with open(os.path.join(directory, name)) as file:
        return file.read()


def sh_quote(text):
    return "'" + text.replace("'", "'\\''") + "'"


MARK = "--- next ---"


@needs_installed("bash")
class Bash(CompletionTest):
    shell = "bash"
    table = staticmethod(bash_cases)

    @staticmethod
    def comp_words(line):
        """COMP_WORDS as bash makes them: words at blanks, and "=" a word
        of its own (it is in COMP_WORDBREAKS)."""
        words = []
        for word in line.split():
            words += [piece for piece in re.split(r"(=)", word) if piece]
        return words + [""] if line.endswith((" ", "=")) else words

    def test_table(self):
        driver = ["source ../quorl.bash"]
        for line, _ in self.cases:
            words = self.comp_words(line)
            driver += [
                "COMP_WORDS=(%s)" % " ".join(sh_quote(w) for w in words),
                "COMP_CWORD=%d COMP_LINE=%s COMP_POINT=%d COMPREPLY=()"
                % (len(words) - 1, sh_quote(line), len(line)),
                '_quorl quorl "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"',
                "printf '%s\\n' \"${COMPREPLY[@]}\" " + sh_quote(MARK),
            ]
        out = self.run_shell(["bash", "--norc", "--noprofile"], "\n".join(driver) + "\n")
        answers = [[(c, None) for c in block.splitlines() if c]
                   for block in out.split(MARK + "\n")[:-1]]
        self.check_table(answers)

    def test_loads_silently_and_leaves_the_shell_as_it_was(self):
        driver = r"""
COMP_WORDS=(quorl live timed-pulse me 5m --message-file '') COMP_CWORD=6
COMP_LINE='quorl live timed-pulse me 5m --message-file ' COMP_POINT=44 COMPREPLY=()
state() {
  declare -p | grep -Ev '^declare -[-a-zA-Z]+ (BASH_[A-Z_]+|_|COMPREPLY|FUNCNAME|PIPESTATUS|RANDOM|SRANDOM|SECONDS|EPOCHSECONDS|EPOCHREALTIME|LINENO)='
  shopt -p; set +o; complete -p; trap -p
}
state > ../before; declare -F > ../functions.before
source ../quorl.bash > ../load.out 2>&1
_quorl quorl '' --message-file > ../run.out 2>&1
state > ../after; declare -F > ../functions.after
complete -p quorl
"""
        out = self.run_shell(["bash", "--norc", "--noprofile"], driver)
        self.assertEqual(out, "complete -F _quorl quorl\n")
        self.assertEqual(read(self.dir, "load.out") + read(self.dir, "run.out"), "")
        before, after = read(self.dir, "before").splitlines(), read(self.dir, "after").splitlines()
        self.assertEqual([l for l in after if l not in before], ["complete -F _quorl quorl"])
        self.assertEqual([l for l in before if l not in after], [])
        added = set(read(self.dir, "functions.after").splitlines()) - set(read(self.dir, "functions.before").splitlines())
        self.assertEqual(added, {"declare -f _quorl", "declare -f _quorl_spec"})


@needs_installed("fish")
class Fish(CompletionTest):
    shell = "fish"
    table = staticmethod(fish_cases)

    def test_table(self):
        driver = ["source ../quorl.fish"]
        for line, _ in self.cases:
            driver += ["complete --do-complete %s" % sh_quote(line), "echo %s" % sh_quote(MARK)]
        out = self.run_shell(["fish", "--no-config"], "\n".join(driver) + "\n")
        answers = [[tuple((c + "\t").split("\t")[:2]) for c in block.splitlines() if c]
                   for block in out.split(MARK + "\n")[:-1]]
        self.check_table(answers)

    def test_loads_silently_and_leaves_the_shell_as_it_was(self):
        driver = """
set -l volatile status _ history CMD_DURATION fish_pid pipestatus PWD
set -l before (set -n | string match -v -r -- '^('(string join '|' $volatile)')$')
set -l functions_before (functions -a -n)
source ../quorl.fish > ../load.out 2>&1
set -l functions_after (functions -a -n)
complete --do-complete 'quorl live timed-pulse me 5m --message-file ' > /dev/null 2> ../run.out
set -l after (set -n | string match -v -r -- '^('(string join '|' $volatile)')$')
for name in $functions_after
    contains -- $name $functions_before; or echo "function $name"
end
for name in $after
    contains -- $name $before before functions_before functions_after volatile name
    or echo "variable $name"
end
complete -c quorl
"""
        out = self.run_shell(["fish", "--no-config"], driver)
        self.assertEqual(out, "function __quorl_complete\nfunction __quorl_spec\n"
                              "complete --no-files quorl -a '(__quorl_complete)'\n")
        self.assertEqual(read(self.dir, "load.out") + read(self.dir, "run.out"), "")


class ZshSession:
    """An interactive `zsh -f` on a terminal, with compinit, the script
    loaded and `compadd` observed: each Tab's candidates, after the
    completion system's own matching, are written to a capture file with
    the text zsh shows for them."""

    SETUP = r"""
PS1='> '; PS2=''; bindkey -e; unsetopt beep
autoload -Uz compinit && compinit -u -D
zmodload -i zsh/parameter
compadd() {
  local -i dash=${@[(i)--]}
  local a
  for a in "${@[1,dash-1]}"; do
    [[ $a == -[OAD]* ]] && { builtin compadd "$@"; return; }
  done
  local -a hits shown
  local -i d=${@[(i)-d]}
  (( d < dash )) && shown=("${(@P)${@[d+1]}}")
  builtin compadd -A hits "$@"
  builtin compadd -D shown "$@"
  local -i i
  for (( i = 1; i <= $#hits; i++ )); do
    print -r -- "$hits[i]"$'\t'"$shown[i]" >> ../capture
  done
  builtin compadd "$@"
}
# Tab completes as it does by default, then marks the capture as whole.
complete-and-mark() {
  zle expand-or-complete
  print -r -- ${:-END} >> ../capture
}
zle -N complete-and-mark
bindkey '^I' complete-and-mark
print -r -- ${:-READY}
"""

    def __init__(self, workdir, files):
        with open(os.path.join(workdir, "setup.zsh"), "w") as out:
            out.write(self.SETUP)
        self.capture = os.path.join(workdir, "capture")
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(files)
            # A wide terminal, so that descriptions are not cut.
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 100, 400, 0, 0))
            env = dict(os.environ, TERM="dumb", HOME=workdir, ZDOTDIR=workdir)
            os.execvpe("zsh", ["zsh", "-f", "-i"], env)
        self.pending = b""
        self.serial = 0
        self.type(b"source ../setup.zsh\r")
        self.read_until(b"\nREADY")
        # The state before and after loading, both taken at the prompt.
        self.type(b"typeset +m '*' | sort > ../names.before; setopt > ../options.before; "
                  b"print -l ${(k)functions} > ../functions.before\r")
        self.type(b"source ../quorl.zsh > ../load.out 2>&1; print -r -- $_comps[quorl] > ../compdef.out\r")
        self.type(b"typeset +m '*' | sort > ../names.loaded; "
                  b"print -l ${(k)functions} > ../functions.loaded; print -r -- ${:-LOADED}\r")
        self.read_until(b"\nLOADED")

    def type(self, data):
        os.write(self.fd, data)

    def read_until(self, marker):
        deadline = time.monotonic() + TIMEOUT
        while marker not in self.pending:
            ready, _, _ = select.select([self.fd], [], [], max(0, deadline - time.monotonic()))
            if not ready:
                raise AssertionError("zsh did not answer; it showed %r" % self.pending[-2000:])
            self.pending += os.read(self.fd, 65536)
        self.pending = self.pending.split(marker, 1)[1]

    def complete(self, line):
        """Types `line`, presses Tab, and answers the captured candidates."""
        open(self.capture, "w").close()
        self.serial += 1
        self.type(line.encode() + b"\t")
        deadline = time.monotonic() + TIMEOUT
        while not self.captured().endswith("END\n"):
            if time.monotonic() > deadline:
                raise AssertionError("no completion for %r; zsh showed %r"
                                     % (line, self.pending[-2000:]))
            time.sleep(0.01)
        # Kill the line, then print a mark whose echo differs from its output.
        self.type(b"\x15print -r -- ${:-DONE}%d\r" % self.serial)
        self.read_until(b"\nDONE%d" % self.serial)
        answer = []
        for entry in self.captured().splitlines()[:-1]:
            candidate, shown = entry.split("\t", 1)
            description = shown.split(" -- ", 1)[1] if " -- " in shown else None
            answer.append((candidate, description))
        return answer

    def captured(self):
        with open(self.capture) as file:
            return file.read()

    def close(self):
        self.type(b"exit\r")
        os.waitpid(self.pid, 0)
        os.close(self.fd)


@needs_installed("zsh")
class Zsh(CompletionTest):
    shell = "zsh"
    table = staticmethod(zsh_cases)

    def setUp(self):
        super().setUp()
        self.session = ZshSession(self.dir, self.files)
        self.addCleanup(self.session.close)

    def test_table(self):
        self.check_table([self.session.complete(line) for line, _ in self.cases])

    def test_loads_silently_and_leaves_the_shell_as_it_was(self):
        names = lambda name: set(read(self.dir, name).splitlines())
        self.assertEqual(read(self.dir, "load.out"), "")
        self.assertEqual(names("names.loaded") ^ names("names.before"), set())
        self.assertEqual(names("functions.loaded") - names("functions.before"),
                         {"_quorl", "_quorl_spec"})
        self.assertEqual(read(self.dir, "compdef.out"), "_quorl\n")
        # The completion system sets globals of its own on a first Tab; one
        # for another command first lets those be.
        self.session.complete("cd ")
        self.session.type(b"typeset +m '*' | sort > ../names.warm\r")
        for line, _ in self.cases[:8]:
            self.session.complete(line)
        self.session.type(b"typeset +m '*' | sort > ../names.after; setopt > ../options.after\r")
        self.session.type(b"print -r -- ${:-SAVED}\r")
        self.session.read_until(b"\nSAVED")
        self.assertEqual(names("names.after") ^ names("names.warm"), set())
        self.assertEqual(read(self.dir, "options.after"), read(self.dir, "options.before"))


# --- the man page and the reference ----------------------------------------


class ManPage(unittest.TestCase):
    @needs_installed("mandoc", "man")
    def test_passes_the_checker_and_renders(self):
        page = gen("man", env={"SOURCE_DATE_EPOCH": "1700000000"})
        self.assertEqual(page.returncode, 0, page.stderr)
        lint = subprocess.run(["mandoc", "-Tlint"], input=page.stdout, capture_output=True,
                              text=True, timeout=TIMEOUT)
        self.assertEqual((lint.returncode, lint.stdout, lint.stderr), (0, "", ""))
        with tempfile.NamedTemporaryFile("w", suffix=".1") as file:
            file.write(page.stdout)
            file.flush()
            shown = subprocess.run(["man", "-l", file.name], capture_output=True, text=True,
                                   env=dict(os.environ, MANWIDTH="100"), timeout=TIMEOUT)
        self.assertEqual((shown.returncode, shown.stderr), (0, ""))
        self.assertTrue(shown.stdout.startswith("QUORL(1)"), shown.stdout[:200])
        self.assertIn("2023-11-14", shown.stdout)
        for section in ("NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "COMMANDS"):
            self.assertIn("\n%s\n" % section, shown.stdout)
        self.assertIn("quorl - Carrier quorl messaging for Claude Code", shown.stdout)

    def test_lists_what_help_lists(self):
        page = gen("man").stdout
        headings = re.findall(r"^\.SS (.*)$", page, re.MULTILINE)
        expected = (["quorl " + name for name in listed_commands()]
                    + ["quorl live " + name for name in listed_commands("live")] + ["quorl help"])
        self.assertEqual(sorted(h.replace("\\-", "-") for h in headings), sorted(expected))
        for hidden in ("deliver", "ask", "signoff myid", "_psyche-wrapper", "hook-idle", "stash"):
            self.assertNotIn("quorl " + hidden.replace("-", "\\-"), page)

    def test_the_date_follows_source_date_epoch(self):
        self.assertIn(' 1 "1970-01-02" ', gen("man", env={"SOURCE_DATE_EPOCH": "86400"}).stdout)
        self.assertIn(' 1 "1970-01-01" ', gen("man", env={"SOURCE_DATE_EPOCH": "0"}).stdout)
        # Digits alone, as `date +%s` prints them.
        for value in ("yesterday", "", "-86400", "+86400", " 86400", "86400 ", "1e5",
                      "99999999999999999999"):
            with self.subTest(value=value):
                run = gen("man", env={"SOURCE_DATE_EPOCH": value})
                self.assertEqual((run.returncode, run.stdout, run.stderr),
                                 (1, "", "error: SOURCE_DATE_EPOCH is not a number of seconds "
                                         "since 1970\n"))


class Reference(unittest.TestCase):
    def test_committed_reference_is_up_to_date(self):
        new = gen("markdown").stdout
        if harness.updating(DOCS, new):
            return
        with open(DOCS, encoding="utf-8", newline="") as committed:
            old = committed.read()
        if old != new:
            self.fail("docs/quorl.md differs from what quorl-gen prints now; regenerate it "
                      "with: %s\n%s" % (harness.regenerate_command(), harness.unified_diff(
                          old, new, "docs/quorl.md", "quorl-gen markdown")))

    def test_has_the_content_of_the_man_page(self):
        reference = gen("markdown").stdout
        for name in listed_commands("live"):
            self.assertIn("\n### quorl live %s\n" % name, reference)
        self.assertIn("- `--message-file <MESSAGE_FILE>`: Optional path to a file", reference)
        self.assertIn("- `[MODE]`: \\[default: listen\\]", reference)


if __name__ == "__main__":
    harness.main()
