#!/usr/bin/env python3
"""The harness of the end-to-end tests: which executables they drive, the
environment those run in, running them (into pipes, on a pseudo-terminal or
into a given standard output), masking what differs from run to run, and
the golden files. Every test_*.py here imports it and ends in main().

    test_NAME.py [--cli PATH] [--demo PATH] ... [--build-dir DIR] [--update]
                 [--isolate] [--list-groups] [unittest arguments]

FILE_NAMES (below) lists the executables, each with its option (--cli for
cli_parse); --build-dir DIR takes those not named from DIR.
A test that needs one that was not given is skipped. --update rewrites the
golden files (tests/golden/ and docs/quorl.md) from what the executables
print, then compares as usual; it writes none while a run that a golden
file records ends otherwise than its test says it must (a case that
fails), and names those runs instead. --isolate runs every executable with each
case in a process of its own (QUORL_TEST_ISOLATE=1, unless a test sets it):
what a run prints must not change. --list-groups names the script's test
classes, one a line: CTest runs each as a test.

Run as a script, it runs every test_*.py of this folder:

    python3 tests/e2e/harness.py --build-dir build            # the whole e2e suite
    python3 tests/e2e/harness.py --build-dir build --update   # and rewrite the goldens

The build's target update_goldens does the latter after building what it runs,
then has the grammar's unit tests rewrite grammar/golden/, so that it
rewrites every golden file (cmake --build --preset default --target update_goldens).
"""
import ctypes
import difflib
import io
import json
import os
import pty
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ElementTree

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS_DIR = os.path.dirname(HERE)
PROJECT_DIR = os.path.dirname(TESTS_DIR)
GOLDEN_DIR = os.path.join(TESTS_DIR, "golden")
TIMEOUT = 120  # a guard against hangs, not a measurement

# The executables the tests drive, the one list of them: option name, then
# file name in a build folder, which is also the build's target name (CMake
# reads this list through cmake/list_e2e_groups.py).
FILE_NAMES = {"cli": "cli_parse", "demo": "runner_demo", "faults": "fault_demo",
              "lines": "lines_demo", "crash": "crash_demo", "process": "process_demo",
              "bytes": "bytes_demo", "quorl-parse": "quorl-parse", "quorl-gen": "quorl-gen"}
EXECUTABLES = dict.fromkeys(FILE_NAMES)
UPDATE = False
ISOLATE = False
LIST_GROUPS = False
_UNITTEST_ARGV = [sys.argv[0]]


def _read_command_line(args):
    """Takes the harness's options out of `args` (at import, so that skip
    decorators see the executables); the rest is for unittest."""
    global UPDATE, ISOLATE, LIST_GROUPS
    build_dir = None
    args = iter(args)
    for arg in args:
        if arg.startswith("--") and arg[2:] in EXECUTABLES:
            EXECUTABLES[arg[2:]] = os.path.abspath(next(args))
        elif arg == "--build-dir":
            build_dir = next(args)
        elif arg == "--update":
            UPDATE = True
        elif arg == "--isolate":
            ISOLATE = True
        elif arg == "--list-groups":
            LIST_GROUPS = True
        else:
            _UNITTEST_ARGV.append(arg)
    for which, file_name in FILE_NAMES.items():
        path = build_dir and os.path.abspath(os.path.join(build_dir, file_name))
        if EXECUTABLES[which] is None and path and os.path.exists(path):
            EXECUTABLES[which] = path


_read_command_line(sys.argv[1:])


def needs(*names):
    """Skips a test class or test unless every named executable was given."""
    missing = [name for name in names if not EXECUTABLES[name]]
    return unittest.skipIf(missing, "no %s executable given" % ", ".join(missing))


def _skip_unless_ci(missing, what, remedy):
    """Skips a test class or test when `missing` names something, except in
    CI, which has everything: there it fails. `what` says what is missing,
    `remedy` what brings it."""
    if missing and os.environ.get("CI"):
        def fail(test_item):
            def failing(*_):
                raise AssertionError("%s: %s" % (what, remedy))
            return failing if not isinstance(test_item, type) else type(
                test_item.__name__, (unittest.TestCase,), {"test_programs_installed": failing})
        return fail
    return unittest.skipIf(missing, "%s (%s)" % (what, remedy))


def needs_installed(*programs):
    """Skips a test class or test whose programs are not installed, except in
    CI, which installs them: there it fails."""
    missing = [p for p in programs if shutil.which(p) is None]
    return _skip_unless_ci(missing, "%s not installed" % ", ".join(missing), ".ci/run installs it")


def needs_library(soname, package):
    """As needs_installed, for a shared library the executables load at run
    time (`package` is the Debian package that brings it)."""
    try:
        ctypes.CDLL(soname)
        missing = []
    except OSError:
        missing = [soname]
    return _skip_unless_ci(missing, "%s cannot be loaded" % soname,
                           "Debian's %s brings it, on every new machine" % package)


# --- running -------------------------------------------------------------------

UNLOCK = {"QUORL_TEST_UNSTABLE": "1"}


def _runner_variables():
    """The name of every variable the runner reads, from its table: a row
    is `ROW(Id, "NAME", ...` in runner/environment.h, maybe over lines."""
    path = os.path.join(PROJECT_DIR, "runner", "environment.h")
    with open(path, encoding="utf-8") as header:
        names = re.findall(r'\bROW\([\s\\]*\w+,[\s\\]*"(\w+)"', header.read())
    if not names:
        raise RuntimeError("%s: no row of the runner's variables found" % path)
    return frozenset(names)


# Its own, the terminal's and those a build system sets for a test it runs
# (Bazel's names): a suite run by such a build system passes none of them on.
RUNNER_VARIABLES = _runner_variables()


def environment(extra=None):
    """The caller's environment without what changes the runner's output
    (every variable it reads), plus `extra` (str or bytes values); with
    --isolate, cases in processes of their own unless `extra` says."""
    env = {k: v for k, v in os.environ.items() if k not in RUNNER_VARIABLES}
    if ISOLATE:
        env["QUORL_TEST_ISOLATE"] = "1"
    env.update(extra or {})
    return env


class Result:
    """What a finished process left: exit status, both outputs (as bytes and
    as text with invalid bytes replaced) and its process id."""

    def __init__(self, status, out, err, pid):
        self.status, self.pid = status, pid
        self.out_bytes, self.err_bytes = out or b"", err or b""
        self.out = self.out_bytes.decode("utf-8", "replace")
        self.err = self.err_bytes.decode("utf-8", "replace")

    def __repr__(self):
        return "status %d\n--- stdout\n%s\n--- stderr\n%s" % (self.status, self.out, self.err)


def start(which, args=(), env=None, *, program=None, executable=None, stdin=subprocess.DEVNULL,
          **popen):
    """Starts the executable `which` (or `executable`) with `args` (str or
    bytes) in environment(env). `program` replaces the program name the
    process sees."""
    exe = executable or EXECUTABLES[which]
    return subprocess.Popen([program or exe, *args], executable=exe, env=environment(env),
                            stdin=stdin, **popen)


class Hung(AssertionError):
    """A process that did not get where a test waited for it within TIMEOUT:
    it was killed, and the message shows what it had written by then."""

    def __init__(self, proc, waiting_for, out, err):
        super().__init__("%s: waited %d s for %s; killed it. What it had written:\n"
                         "--- stdout\n%s\n--- stderr\n%s" % (
                             " ".join(map(str, proc.args)), TIMEOUT, waiting_for,
                             _shown(out), _shown(err)))


def _shown(output):
    return output.decode("utf-8", "replace") if isinstance(output, bytes) else output or ""


def _kill(proc, waiting_for, out=b"", err=b""):
    """Kills `proc` and raises Hung with `out` and `err`, what was read of
    its outputs, followed by what remains in their pipes."""
    proc.kill()
    rest_out, rest_err = proc.communicate()
    raise Hung(proc, waiting_for, out + (rest_out or b""), err + (rest_err or b""))


def finish(proc, input=None):
    """Waits for `proc`, started with its outputs on pipes (or elsewhere),
    to end, and answers its Result; after TIMEOUT it is killed and Hung is
    raised with what it wrote until then."""
    try:
        out, err = proc.communicate(input, timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        _kill(proc, "its end")
    return Result(proc.returncode, out, err, proc.pid)


def read_until(proc, stream, wanted, seen=b""):
    """Reads the pipe `stream` (proc.stdout or proc.stderr) until what was
    read holds `wanted` (bytes) and answers all that was read. Fails when
    the stream ends first, and after TIMEOUT kills `proc` and raises Hung."""
    deadline = time.monotonic() + TIMEOUT
    while wanted not in seen:
        # A process that keeps writing is always ready: the deadline is
        # checked before each wait, not only by the wait's timeout.
        left = deadline - time.monotonic()
        ready = select.select([stream], [], [], left)[0] if left > 0 else []
        if not ready:
            on_stdout = stream is proc.stdout
            _kill(proc, repr(wanted), seen if on_stdout else b"", b"" if on_stdout else seen)
        chunk = os.read(stream.fileno(), 65536)
        if not chunk:
            raise AssertionError("the output ended before %r: %r" % (wanted, _shown(seen)))
        seen += chunk
    return seen


def wait_until(condition, waiting_for, proc=None):
    """Checks `condition()` until it holds; after TIMEOUT fails, saying what
    it waited for (and kills `proc`, raising Hung, when given)."""
    deadline = time.monotonic() + TIMEOUT
    while not condition():
        if time.monotonic() > deadline:
            if proc is not None:
                _kill(proc, waiting_for)
            raise AssertionError("waited %d s for %s" % (TIMEOUT, waiting_for))
        time.sleep(0.01)


def run(which, args=(), env=None, *, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **popen):
    """Runs to the end as start() does; the outputs go to pipes unless given."""
    with start(which, args, env, stdout=stdout, stderr=stderr, **popen) as proc:
        return finish(proc)


def run_on_pty(which, args=(), env=None):
    """Runs with standard output on a pseudo-terminal (its line ends read
    back as "\\n") and standard error into a file."""
    master, slave = pty.openpty()
    with tempfile.TemporaryFile() as err:
        proc = start(which, args, env, stdout=slave, stderr=err)
        os.close(slave)
        chunks = []
        deadline = time.monotonic() + TIMEOUT

        def left():
            return max(0, deadline - time.monotonic())

        def hung():
            err.seek(0)
            _kill(proc, "its end", b"".join(chunks), err.read())

        try:
            while True:
                if left() == 0 or not select.select([master], [], [], left())[0]:
                    hung()
                try:
                    chunk = os.read(master, 65536)
                except OSError:  # EIO: the terminal's last writer is gone
                    break
                if not chunk:
                    break
                chunks.append(chunk)
            try:
                status = proc.wait(timeout=left())
            except subprocess.TimeoutExpired:
                hung()
        finally:
            os.close(master)
        err.seek(0)
        err_bytes = err.read()
    return Result(status, b"".join(chunks).replace(b"\r\n", b"\n"), err_bytes, proc.pid)


# A standard output that cannot be written, and how the runner names the error.
SINKS = {
    "closed": "Bad file descriptor (os error 9)",
    "full": "No space left on device (os error 28)",
    "gone": "Broken pipe (os error 32)",
}


def _close_stdout():
    os.close(1)


def run_into(sink, which, args=(), env=None):
    """Runs with standard output closed, on /dev/full, or on a pipe whose
    reader is gone before the first write."""
    if sink == "closed":
        return run(which, args, env, stdout=None, preexec_fn=_close_stdout)
    if sink == "full":
        with open("/dev/full", "wb") as full:
            return run(which, args, env, stdout=full)
    read_end, write_end = os.pipe()
    os.close(read_end)
    try:
        return run(which, args, env, stdout=write_end)
    finally:
        os.close(write_end)


# --- what the runner prints ----------------------------------------------------

NOTE = "note: run with `QUORL_TEST_BACKTRACE=1` environment variable to display a backtrace\n"
IO_ERROR = "error: io error when listing tests: "

MASKS = [
    (re.compile(r"finished in \d+\.\d\ds"), "finished in [T]s"),
    (re.compile(r"<\d+\.\d{3}s>"), "<[T]s>"),
    (re.compile(r"' \(\d+\) panicked at "), "' ([TID]) panicked at "),
    # Places inside the runner move as its code changes.
    (re.compile(r"(panicked at runner/[\w.]+):\d+:\d+:"), r"\1:[LINE]:[COL]:"),
    # g++ and clang++ report different columns for a check.
    (re.compile(r"(panicked at [^\n]*:\d+):\d+:\n"), r"\1:[COL]:\n"),
]


def mask(text):
    """Replaces run and case durations, thread ids, lines inside the runner
    and check columns by the marks the golden files hold."""
    for pattern, replacement in MASKS:
        text = pattern.sub(replacement, text)
    return text


def declaration(fixture, name):
    """Where the case NAME is declared in tests/FIXTURE (a fixture's source),
    as "LINE:COLUMN" of its name in `QUORL_TEST(NAME` (or `QUORL_BENCH(`,
    or `void NAME()` for a fixture that declares its cases by hand): the
    place its failure reports name when no check failed."""
    declared = re.compile(r"^\s*(?:QUORL_TEST\(|QUORL_BENCH\(|void )(%s)\b" % re.escape(name))
    with open(os.path.join(TESTS_DIR, fixture), encoding="utf-8") as source:
        for number, line in enumerate(source, 1):
            found = declared.match(line)
            if found:
                return "%d:%d" % (number, found.start(1) + 1)
    raise AssertionError("no case %s in tests/%s" % (name, fixture))


def build_dir():
    """The build folder, where the build puts its executables (cli_parse's)."""
    return os.path.dirname(EXECUTABLES["cli"])


def cmake_cache():
    """The entries of the build's CMakeCache.txt, by name."""
    entries = {}
    with open(os.path.join(build_dir(), "CMakeCache.txt"), encoding="utf-8") as lines:
        for line in lines:
            entry = re.match(r"^([\w-]+):\w+=(.*)$", line.rstrip("\n"))
            if entry:
                entries[entry.group(1)] = entry.group(2)
    return entries


# UndefinedBehaviorSanitizer is not told apart this way: the runtimes of the
# others hold its handlers too.
_SANITIZER_ENTRIES = {"address": b"__asan_init", "thread": b"__tsan_init"}


def sanitizers(which):
    """The sanitizers ("address", "thread") the executable `which` was built
    with, by the entry points of their runtimes that its file names."""
    with open(EXECUTABLES[which], "rb") as executable:
        image = executable.read()
    return {name for name, entry in _SANITIZER_ENTRIES.items() if entry in image}


def listed_names(listing):
    """The case names of a pretty listing."""
    return [line[: -len(": test")] for line in listing.splitlines() if line.endswith(": test")]


_CASE_NAMES = []


def case_names():
    """The grammar cases, in registry order, as `cli_parse --list` names them:
    what every test expects of the registry, so that adding a case changes
    only the goldens."""
    if not _CASE_NAMES:
        listing = run("cli", ["--list"])
        assert listing.status == 0, listing
        _CASE_NAMES.extend(listed_names(listing.out))
    return list(_CASE_NAMES)


_FORMATS = {}


def report_formats(which="cli"):
    """The report formats, in table order, as the hint of --format in the
    runner's own help names them ("pretty|terse|..."): what every test that
    goes through the formats iterates, so that a new format is tested with no
    test edit."""
    if which not in _FORMATS:
        result = run(which, ["--help"])
        assert result.status == 0, result
        hint = re.search(r"^ +--format (\S+)", result.out, re.MULTILINE)
        assert hint, result.out
        _FORMATS[which] = hint.group(1).split("|")
    return list(_FORMATS[which])


def format_refusal(value, which="cli"):
    """The error message of --format VALUE: the formats joined by ", " but
    the last two, joined by " or "."""
    names = report_formats(which)
    return "argument for --format must be %s or %s (was %s)" % (
        ", ".join(names[:-1]), names[-1], value)


def parse_junit(test, document):
    """The JUnit document's root, after checking that it is one line ended
    by one line feed and well-formed (by xmllint too, where installed)."""
    test.assertEqual(document.count("\n"), 1, document)
    test.assertTrue(document.endswith("\n"))
    xmllint = shutil.which("xmllint")
    if xmllint:
        checked = subprocess.run([xmllint, "--noout", "-"], input=document.encode(),
                                 capture_output=True)
        test.assertEqual(checked.returncode, 0, checked.stderr.decode())
    return ElementTree.fromstring(document.encode())


def result_names(output):
    """Case names of the "test NAME ... RESULT" lines, in order."""
    return re.findall(r"^test (\S+) \.\.\. ", output, re.MULTILINE)


# --- golden files --------------------------------------------------------------

def read_golden(name):
    with open(os.path.join(GOLDEN_DIR, name), encoding="utf-8", newline="") as golden:
        return golden.read()


def regenerate_command():
    """The command, run from the project folder, that rewrites every golden
    file from what the executables of this build print now: by the build
    preset whose folder the build is, else by the folder (as
    cmake/QuorlGoldens.cmake says it to the unit tests)."""
    built = next((path for path in EXECUTABLES.values() if path), None)
    build_dir = os.path.dirname(built) if built else os.path.join(PROJECT_DIR, "build")
    with open(os.path.join(PROJECT_DIR, "CMakePresets.json"), encoding="utf-8") as presets_file:
        presets = json.load(presets_file)
    folders = {preset["name"]: preset["binaryDir"].replace("${sourceDir}", PROJECT_DIR)
               for preset in presets["configurePresets"] if "binaryDir" in preset}
    for preset in presets["buildPresets"]:
        folder = folders.get(preset["configurePreset"])
        if folder and os.path.realpath(folder) == os.path.realpath(build_dir):
            return "cmake --build --preset %s --target update_goldens" % preset["name"]
    if os.path.commonpath([build_dir, PROJECT_DIR]) == PROJECT_DIR:
        build_dir = os.path.relpath(build_dir, PROJECT_DIR)
    return "cmake --build %s --target update_goldens" % build_dir


def unified_diff(expected, actual, expected_name, actual_name):
    """The lines that differ, with three lines of context, as `diff -u` shows them."""
    lines = difflib.unified_diff(expected.splitlines(True), actual.splitlines(True),
                                 expected_name, actual_name)
    return "".join(line if line.endswith("\n") else line + "\n\\ No newline at end of file\n"
                   for line in lines)


# While --update runs the tests a first time (update_goldens): the golden
# files to write (path -> text) once every run has ended as it must, and the
# runs that did not.
_PENDING = {}
_REFUSED = []


def updating(path, text):
    """With --update, keeps `text` to be written to the golden file `path`
    and answers True: the caller then compares nothing."""
    if UPDATE:
        _PENDING[path] = text
    return UPDATE


def check_golden(test, name, text):
    """Fails `test` unless `text` is the golden file `name`, showing the
    difference; with --update, keeps `text` for it instead."""
    path = os.path.join(GOLDEN_DIR, name)
    if updating(path, text):
        return
    golden = read_golden(name)
    if text != golden:
        shown = os.path.relpath(path, PROJECT_DIR)
        test.fail("output differs from %s (if the change is intended, regenerate with: %s):\n%s"
                  % (shown, regenerate_command(), unified_diff(golden, text, shown, "output")))


def failed_cases(output):
    """The cases a pretty report lists as failed at its end, sorted."""
    listed = re.search(r"\nfailures:\n((?:    .*\n)+)\ntest result: ", output)
    return sorted(line.strip() for line in listed.group(1).splitlines()) if listed else []


def check_golden_run(test, name, result, status, failed=()):
    """Both outputs, masked, against NAME.stdout and NAME.stderr, then the
    exit status and the cases that failed, which a golden run must end
    with: with --update, a run that ends otherwise keeps every golden file
    from being written."""
    if UPDATE and (result.status, failed_cases(result.out)) != (status, sorted(failed)):
        _REFUSED.append((name, result, status, sorted(failed)))
    check_golden(test, name + ".stdout", mask(result.out))
    check_golden(test, name + ".stderr", mask(result.err))
    test.assertEqual(result.status, status, result)
    test.assertEqual(failed_cases(result.out), sorted(failed), "the cases that failed")


# --- running the tests ---------------------------------------------------------

def _test_classes(suite):
    for test in suite:
        if isinstance(test, unittest.TestSuite):
            yield from _test_classes(test)
        else:
            yield type(test).__name__


# The exit status CTest counts as a skip.
SKIPPED_STATUS = 77


def update_goldens(module, argv):
    """Runs the tests unittest.main finds with `argv`, showing nothing, and
    keeps what each golden file would hold; writes them all unless a run
    that one records ended otherwise than its test says it must. Answers
    the message that names those runs, or "" when the goldens were written.
    The tests it runs may call it again (the harness's own tests do): each
    call keeps its own golden files and runs."""
    global _PENDING, _REFUSED
    outer = _PENDING, _REFUSED
    _PENDING, _REFUSED = {}, []
    try:
        unittest.main(module=module, argv=argv, exit=False,
                      testRunner=unittest.TextTestRunner(stream=io.StringIO()))
        pending, refusals = _PENDING, _REFUSED
    finally:
        _PENDING, _REFUSED = outer
    if refusals:
        lines = ["error: no golden file was written: these runs, which golden files "
                 "record, did not end as they must:"]
        for name, result, status, failed in refusals:
            lines.append("  %s: exit status %d (must be %d); failed: %s (must be: %s)" % (
                os.path.relpath(os.path.join(GOLDEN_DIR, name), PROJECT_DIR) + ".*",
                result.status, status, ", ".join(failed_cases(result.out)) or "none",
                ", ".join(failed) or "none"))
        cli = EXECUTABLES["cli"]
        lines.append("Fix those cases first (`%s --exact NAME` runs one), then update the "
                     "golden files again." % (os.path.relpath(cli, PROJECT_DIR) if cli else
                                              "build/cli_parse"))
        return "\n".join(lines) + "\n"
    for path, text in pending.items():
        with open(path, "w", encoding="utf-8", newline="") as golden:
            golden.write(text)
    return ""


def _run(module, argv):
    """Runs the tests unittest.main finds with `argv`. With --update, a first
    pass rewrites the goldens (update_goldens) and shows nothing, so that
    the pass that counts compares every test with them, whichever test
    wrote each; when it refuses, the script ends with status 1."""
    global UPDATE
    if UPDATE:
        refused = update_goldens(module, argv)
        UPDATE = False
        if refused:
            sys.stderr.write(refused)
            sys.exit(1)
    return unittest.main(module=module, argv=argv, verbosity=2, exit=False).result


def main():
    """Runs the calling script's tests, or names its test classes. Ends with
    SKIPPED_STATUS when every test that ran was skipped."""
    module = sys.modules["__main__"]
    if LIST_GROUPS:
        tests = unittest.defaultTestLoader.loadTestsFromModule(module)
        print("\n".join(dict.fromkeys(_test_classes(tests))))
        return
    result = _run(module, _UNITTEST_ARGV)
    if not result.wasSuccessful():
        sys.exit(1)
    sys.exit(SKIPPED_STATUS if result.testsRun and len(result.skipped) == result.testsRun else 0)


if __name__ == "__main__":
    # The test modules import this file again as "harness", which reads the
    # same command line and holds the state they use.
    import harness
    result = harness._run(None, [_UNITTEST_ARGV[0], "discover", "--start-directory", HERE,
                                 "--pattern", "test_*.py"] + _UNITTEST_ARGV[1:])
    sys.exit(0 if result.wasSuccessful() else 1)
