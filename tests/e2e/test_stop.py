#!/usr/bin/env python3
"""End-to-end tests of a run stopped by a signal (SIGTERM, SIGINT, SIGHUP):
every case still running is reported failed, with what it captured and a
note naming the signal; the report ends whole in every format, in the
JUnit file and in the log file; then the process ends by that signal. A
second signal ends it at once; outside a run the signals keep their
default action. The fixture is tests/fault_demo.cpp, whose fault_block and
fault_flood write into their capture, then say "NAME is blocked" on
standard error (not captured) and wait until the process ends: the tests
wait for that line, never for a time."""
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

import harness
from harness import (TIMEOUT, UNLOCK, Result, listed_names, needs, needs_installed, parse_junit,
                     read_until, report_formats, run, start, wait_until)

GATE = ["-Zunstable-options", "--format"]
STOP_SIGNALS = (signal.SIGTERM, signal.SIGINT, signal.SIGHUP)
# What fault_block captures; the report closes its unfinished line.
BLOCK_OUTPUT = "written before blocking\nand a line not finished\n"
NOTE = r"the run was stopped by %s after the case had run for \d+\.\d{3}s"
COUNTS = ("passed", "failed", "ignored", "measured", "filtered_out")


def note(sig):
    """The note of a case stopped by `sig`, as a pattern."""
    return NOTE % signal.Signals(sig).name


def default_actions():
    """In the child: the stop signals as a shell in the foreground leaves
    them (the test's own runner may ignore some)."""
    for sig in STOP_SIGNALS:
        signal.signal(sig, signal.SIG_DFL)


_REGISTRY_SIZE = []


def registry_size():
    """The number of fault_demo's cases, as its listing names them."""
    if not _REGISTRY_SIZE:
        listing = run("faults", ["--list"])
        assert listing.status == 0, listing
        _REGISTRY_SIZE.append(len(listed_names(listing.out)))
    return _REGISTRY_SIZE[0]


def blocked_line(name):
    return ("%s is blocked\n" % name).encode()


def wait_for_line(path, line, proc):
    """Polls the file at `path` until it holds `line` (a bounded wait, which
    kills `proc` when it fails)."""
    wait_until(lambda: line in read_file(path).splitlines(True), "%r in %s" % (line, path), proc)


def stop_run(args, env=None, sig=signal.SIGTERM, logged=None):
    """Runs fault_demo with `args` until fault_block says it is blocked (and
    the log file holds the line of `logged`, a (path, line) pair), then
    sends `sig` and waits for the end: the Result."""
    proc = start("faults", args, env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                 preexec_fn=default_actions)
    try:
        err = read_until(proc, proc.stderr, blocked_line("fault_block"))
        if logged:
            wait_for_line(*logged, proc)
        proc.send_signal(sig)
        out, rest = proc.communicate(timeout=TIMEOUT)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    return Result(proc.returncode, out, err + rest, proc.pid)


# --- what each format says of the stopped run ------------------------------------
# Each answers the run's counts by name and checks that the stopped case is
# reported failed with its output and the note of `sig`.

def console_counts(test, out, sig):
    failures = out[out.index("\nfailures:\n"):]
    test.assertRegex(failures, r"\n---- fault_block stdout ----\n" + re.escape(BLOCK_OUTPUT)
                     + "note: " + note(sig) + "\n\nfailures:\n    fault_block\n")
    summary = re.search(r"\ntest result: FAILED\. (\d+) passed; (\d+) failed; (\d+) ignored; "
                        r"(\d+) measured; (\d+) filtered out; finished in \d+\.\d\ds\n\n\Z", out)
    test.assertIsNotNone(summary, out)
    return dict(zip(COUNTS, map(int, summary.groups())))


def pretty_counts(test, out, sig):
    test.assertIn("test fault_block ... FAILED\n", out)
    return console_counts(test, out, sig)


def terse_counts(test, out, sig):
    test.assertIn("fault_block --- FAILED\n", out)
    return console_counts(test, out, sig)


def json_counts(test, out, sig):
    events = [json.loads(line) for line in out.splitlines()]  # every line parses
    stopped = [e for e in events if e.get("name") == "fault_block" and "stdout" in e]
    test.assertEqual(len(stopped), 1, events)
    test.assertEqual(stopped[0]["event"], "failed")
    test.assertEqual(stopped[0]["stdout"], BLOCK_OUTPUT)
    test.assertRegex(stopped[0]["message"], "^" + note(sig) + "$")
    suite = events[-1]
    test.assertEqual((suite["type"], suite["event"]), ("suite", "failed"), events)
    return {name: suite[name] for name in COUNTS}


def junit_counts(test, out, sig):
    suite = parse_junit(test, out).find("testsuite")
    stopped = suite.find("testcase[@name='fault_block']")
    test.assertRegex(stopped.find("failure").get("message"), "^" + note(sig) + "$")
    test.assertEqual(stopped.find("system-out").text, BLOCK_OUTPUT)
    # JUnit has no count of the cases filtered out: the rest of the registry.
    counts = {"passed": len(suite.findall("testcase")) - int(suite.get("failures")),
              "failed": int(suite.get("failures")), "ignored": int(suite.get("skipped")),
              "measured": 0}
    test.assertEqual(int(suite.get("tests")), counts["passed"] + counts["failed"]
                     + counts["ignored"])
    counts["filtered_out"] = registry_size() - int(suite.get("tests"))
    return counts


COUNTS_OF_FORMAT = {"pretty": pretty_counts, "terse": terse_counts, "json": json_counts,
                    "junit": junit_counts}


def temporary_path(test, leaf):
    folder = tempfile.mkdtemp(prefix="quorl_stop_")
    test.addCleanup(shutil.rmtree, folder)
    return os.path.join(folder, leaf)


@needs("faults")
class Formats(unittest.TestCase):
    def test_each_format_reports_the_stopped_case(self):
        # Two threads, stopped by SIGTERM: fault_pass ends (the log says
        # so) before the stop, fault_block is stopped. One thread, stopped
        # by SIGINT: fault_block is stopped, fault_pass never starts and
        # counts as filtered out, so that the counts still add up to the
        # registry.
        size = registry_size()
        xml_file = temporary_path(self, "test.xml")
        log_file = temporary_path(self, "log.txt")
        for name in report_formats("faults"):
            for threads, passed, sig in (("2", 1, signal.SIGTERM), ("1", 0, signal.SIGINT)):
                with self.subTest(format=name, threads=threads, signal=sig.name):
                    result = stop_run(
                        GATE + [name, "--logfile", log_file, "--test-threads", threads,
                                "--exact", "fault_pass", "fault_block"],
                        dict(UNLOCK, XML_OUTPUT_FILE=xml_file), sig=sig,
                        logged=(log_file, "ok fault_pass\n") if passed else None)
                    self.assertEqual(result.status, -sig, result)
                    # Nothing but the fixture's line (after the warning of
                    # --logfile, for a machine format).
                    self.assertTrue(result.err.endswith(blocked_line("fault_block").decode()),
                                    result)
                    self.assertRegex(result.out, note(sig))
                    check = COUNTS_OF_FORMAT.get(name)
                    self.assertIsNotNone(check, "no check for the format %s" % name)
                    counts = check(self, result.out, sig)
                    self.assertEqual(counts, dict(passed=passed, failed=1, ignored=0, measured=0,
                                                  filtered_out=size - 1 - passed))
                    # The JUnit file: the whole document, whatever the format.
                    with open(xml_file, encoding="utf-8") as document:
                        self.assertEqual(junit_counts(self, document.read(), sig), counts)
                    with open(log_file, encoding="utf-8") as log:
                        self.assertRegex(log.read(), r"\A" + "ok fault_pass\n" * passed
                                         + "failed: " + note(sig) + r" fault_block\n\Z")

    def test_each_signal_is_named_and_ends_the_process(self):
        for sig in STOP_SIGNALS:
            with self.subTest(signal=sig.name):
                result = stop_run(["--exact", "fault_block"], sig=sig)
                self.assertEqual(result.status, -sig, result)
                self.assertEqual(pretty_counts(self, result.out, sig)["failed"], 1)

    def test_the_premature_exit_file_is_removed_first(self):
        path = temporary_path(self, "premature_exit")
        result = stop_run(["fault_block"], {"TEST_PREMATURE_EXIT_FILE": path})
        self.assertEqual(result.status, -signal.SIGTERM, result)
        self.assertFalse(os.path.exists(path))


@needs("faults")
class SecondSignal(unittest.TestCase):
    def test_a_second_signal_ends_the_process_at_once(self):
        # fault_flood captured more than the pipe holds, and the test stops
        # reading once the stop is reported: the report cannot be finished,
        # and the second signal ends the process all the same. The run did
        # not end on its own, so the premature-exit file stays.
        path = temporary_path(self, "premature_exit")
        proc = start("faults", ["--test-threads", "1", "--exact", "fault_flood"],
                     {"TEST_PREMATURE_EXIT_FILE": path}, stdout=subprocess.PIPE,
                     stderr=subprocess.PIPE, preexec_fn=default_actions)
        try:
            read_until(proc, proc.stderr, blocked_line("fault_flood"))
            proc.send_signal(signal.SIGTERM)
            read_until(proc, proc.stdout, b"test fault_flood ... FAILED\n")
            proc.send_signal(signal.SIGTERM)
            self.assertEqual(proc.wait(timeout=TIMEOUT), -signal.SIGTERM)
            self.assertNotIn(b"\ntest result: ", proc.stdout.read())
            self.assertTrue(os.path.exists(path))
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            proc.stdout.close()
            proc.stderr.close()


def full_pipe():
    """A pipe whose buffer is full: (read end, write end). A process that
    writes to it waits until the reader reads."""
    read_end, write_end = os.pipe()
    os.set_blocking(write_end, False)
    try:
        while True:
            os.write(write_end, b"x" * 4096)
    except BlockingIOError:
        pass
    os.set_blocking(write_end, True)
    return read_end, write_end


def waiting_to_write(pid):
    """Whether process `pid` waits in a write to a pipe (asleep, where the
    kernel does not name the place)."""
    with open("/proc/%d/wchan" % pid) as wchan:
        place = wchan.read()
    if place not in ("", "0"):
        return "pipe_write" in place
    with open("/proc/%d/stat" % pid) as stat:
        return stat.read().rsplit(")", 1)[1].split()[0] == "S"


def blocked_and_ignored(pid):
    """The stop signals that process `pid` blocks or ignores."""
    masks = {}
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            key, _, value = line.partition(":")
            if key in ("SigBlk", "SigIgn"):
                masks[key] = int(value, 16)
    return [sig.name for sig in STOP_SIGNALS
            if any(mask & (1 << (sig - 1)) for mask in masks.values())]


@needs("faults")
class OutsideARun(unittest.TestCase):
    def test_listing_and_help_keep_the_default_action(self):
        # Each waits to write its text into a full pipe when the signal comes.
        for args in (["--list"], ["--help"]):
            with self.subTest(args=args):
                read_end, write_end = full_pipe()
                proc = start("faults", args, stdout=write_end, stderr=subprocess.DEVNULL,
                             preexec_fn=default_actions)
                os.close(write_end)
                try:
                    wait_until(lambda: waiting_to_write(proc.pid),
                               "the process to wait in a write", proc)
                    self.assertEqual(blocked_and_ignored(proc.pid), [])
                    proc.send_signal(signal.SIGTERM)
                    self.assertEqual(proc.wait(timeout=TIMEOUT), -signal.SIGTERM)
                finally:
                    if proc.poll() is None:
                        proc.kill()
                        proc.wait()
                    os.close(read_end)


# --- Ctrl-C in a terminal --------------------------------------------------------

# Runs the command after the file name in the foreground of the terminal and
# writes how it ended to that file: its exit status, or minus the number of
# the signal that ended it. Ctrl-C reaches it too: it waits on (a handler is
# not inherited, so the command gets the default action).
RECORD_END = """import signal, subprocess, sys
signal.signal(signal.SIGINT, lambda *_: None)
status = subprocess.call(sys.argv[2:])
with open(sys.argv[1], "w") as end:
    end.write(str(status))
"""


def read_file(path):
    """The text of the file at `path`, empty when there is none."""
    try:
        with open(path, encoding="utf-8") as f:
            return f.read()
    except FileNotFoundError:
        return ""


class Tmux:
    """A tmux server of the test's own, on a socket in a folder of its own,
    whose panes stay when their program ends."""

    def __init__(self, test):
        self.folder = os.path.dirname(temporary_path(test, "tmux"))
        config = os.path.join(self.folder, "tmux.conf")
        with open(config, "w", encoding="utf-8") as f:
            f.write("set -g remain-on-exit on\n")
        self.base = ["tmux", "-S", os.path.join(self.folder, "socket"), "-f", config]
        test.addCleanup(lambda: subprocess.run(self.base + ["kill-server"], capture_output=True))

    def __call__(self, *args):
        done = subprocess.run(self.base + list(args), capture_output=True, text=True,
                              env=harness.environment(), timeout=TIMEOUT)
        assert done.returncode == 0, done
        return done.stdout

    def screen(self):
        """The pane's text, lines joined, with its colours."""
        return self("capture-pane", "-p", "-e", "-J", "-t", "stop")


@needs("faults")
@needs_installed("tmux")
class Terminal(unittest.TestCase):
    def test_ctrl_c_in_a_terminal(self):
        tmux = Tmux(self)
        end_file = os.path.join(tmux.folder, "end")
        recorder = os.path.join(tmux.folder, "record_end.py")
        with open(recorder, "w", encoding="utf-8") as f:
            f.write(RECORD_END)
        # How the runner ended is read from the recorder's file, not from
        # tmux, which may be slow to learn it.
        tmux("new-session", "-d", "-x", "200", "-y", "50", "-s", "stop", " ".join(
            [sys.executable, recorder, end_file, harness.EXECUTABLES["faults"], "fault_pass",
             "fault_block"]))
        wait_until(lambda: "fault_block is blocked" in tmux.screen(),
                   "fault_block's line on the terminal")
        tmux("send-keys", "-t", "stop", "C-c")
        wait_until(lambda: read_file(end_file), "the end of the run in %s" % end_file)
        self.assertEqual(int(read_file(end_file)), -signal.SIGINT)
        screen = tmux.screen()
        # Blank lines end the screen, where the report's last one was, then
        # tmux's line about the pane, once it knows that the program ended.
        plain = re.sub(r"\x1b\[[0-9;]*m", "", screen).split("\nPane is dead")[0]
        plain = plain.rstrip("\n") + "\n\n"
        self.assertEqual(pretty_counts(self, plain, signal.SIGINT)["failed"], 1, plain)
        # Colour on: the outcome words in red, as in any run on a terminal.
        self.assertRegex(screen, r"test fault_block \.\.\. \x1b\[31mFAILED")
        self.assertRegex(screen, r"\ntest result: \x1b\[31mFAILED")


if __name__ == "__main__":
    harness.main()
