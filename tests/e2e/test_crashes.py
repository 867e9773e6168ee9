#!/usr/bin/env python3
"""End-to-end tests of cases that crash, run in the runner's own process
(the fixture crash_demo is tests/crash_demo.cpp). A case whose thread
receives a signal that ends it (std::abort, a division by zero, a null
dereference, the stack's overflow) leaves what it captured on standard
output, then its failure report, naming the case and the signal, on
standard error; then the process ends by that signal. A case that calls
std::terminate ends the process with 101. Neither leaves a half-written
JUnit file behind. The machine formats keep their streams whole: under
json the capture and the report are the case's `failed` event, under
junit they go to standard error."""
import json
import os
import re
import signal
import subprocess
import tempfile
import unittest

import harness
from harness import NOTE, UNLOCK, needs, parse_junit, report_formats, run

FIXTURE = "crash_demo.cpp"
# The fixture of each executable whose cases a Way names.
FIXTURES = {"crash": FIXTURE, "process": "process_demo.cpp"}


class Way:
    """A way for a case to die: its case, how the process ends (an exit
    status, or minus the signal), the message of its failure report, the
    sanitizers that end the process their own way, before the runner's
    report or after it, and the executable whose case it is."""

    def __init__(self, case, status, message, sanitizers_end_it=(), which="crash"):
        self.case, self.status, self.message = case, status, message
        self.sanitizers_end_it = sanitizers_end_it
        self.which, self.fixture = which, FIXTURES[which]

    def skip_reason(self):
        """Why this way cannot be seen in this build, or None."""
        ending = sorted(set(self.sanitizers_end_it) & harness.sanitizers(self.which))
        if ending:
            return ("under the %s sanitizer, %s does not end by its signal: the sanitizer "
                    "ends it" % (" and ".join(ending), self.case))
        return None

    def captured(self):
        """The line the case writes before it dies, read from its source."""
        with open(os.path.join(harness.TESTS_DIR, self.fixture), encoding="utf-8") as source:
            written = re.search(r'\n(?:QUORL_TEST\(%s\)|void %s\(\)) \{\n  std::cout << "(.*)\\n";\n'
                                % (self.case, self.case), source.read())
        return written.group(1) + "\n"

    def report(self):
        """The failure report and the note after it, as a pattern."""
        return (r"\A\nthread '%s' \(\d+\) panicked at tests/%s:%s:\n" % (
            self.case, self.fixture, harness.declaration(self.fixture, self.case))
            + re.escape(self.message + "\n"))


# A sanitizer's own handler of SIGSEGV and SIGFPE, which the runner's calls
# after its report, ends the process with a status of its own (where
# UndefinedBehaviorSanitizer does not stop a division or a store first).
# Neither takes SIGABRT.
SANITIZED = ["address", "thread"]
SIGNALED = [
    Way("crash_abort", -signal.SIGABRT, "received SIGABRT: aborted"),
    Way("crash_divide", -signal.SIGFPE, "received SIGFPE: erroneous arithmetic operation",
        SANITIZED),
    Way("crash_null", -signal.SIGSEGV, "received SIGSEGV: invalid memory reference", SANITIZED),
    Way("crash_overflow", -signal.SIGSEGV, "received SIGSEGV: stack overflow", SANITIZED),
]
TERMINATED = Way("crash_terminate", 101, "terminate called without an active exception")


def format_args(name):
    return ["-Zunstable-options", "--format", name]


@needs("crash")
class Crashes(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.junit = os.path.join(folder.name, "test.xml")

    def check_junit_file(self):
        """The JUnit file is gone, or a whole document."""
        if os.path.exists(self.junit):
            with open(self.junit, encoding="utf-8") as document:
                parse_junit(self, document.read())
            os.remove(self.junit)

    def check_death(self, way, args, env=None, name="pretty"):
        """Runs `way`'s case with `args` (in the format `name`) and checks
        what it leaves: its capture last on standard output, then its report
        alone on standard error (under json, both in the case's failed
        event; under junit, both on standard error), the status, and the
        JUnit file."""
        env = dict(UNLOCK, XML_OUTPUT_FILE=self.junit, **(env or {}))
        result = run(way.which, args + ["--exact", way.case], env)
        self.assertEqual(result.status, way.status, result)
        report = way.report() + re.escape(NOTE) + r"\Z"
        if name == "json":
            events = [json.loads(line) for line in result.out.splitlines()]  # every line parses
            self.assertEqual((events[-1]["name"], events[-1]["event"]), (way.case, "failed"))
            captured = events[-1]["stdout"]
            self.assertTrue(captured.startswith(way.captured()), result)
            self.assertRegex(captured[len(way.captured()):], report)
            self.assertEqual(result.err, "")
        elif name == "junit":
            self.assertEqual(result.out, '<?xml version="1.0" encoding="UTF-8"?>', result)
            self.assertTrue(result.err.startswith(way.captured()), result)
            self.assertRegex(result.err[len(way.captured()):], report)
        else:
            self.assertTrue(result.out.endswith(way.captured()), result)
            self.assertRegex(result.err, report)
        self.check_junit_file()
        # Both streams into one pipe: the capture comes first.
        merged = run(way.which, args + ["--exact", way.case], env, stderr=subprocess.STDOUT)
        self.assertEqual(merged.status, way.status, merged)
        if name != "json":
            self.assertIn(way.captured() + "\nthread '%s' (" % way.case, merged.out)
        self.check_junit_file()

    def test_each_way_to_die_in_each_format(self):
        for way in SIGNALED + [TERMINATED]:
            for name in report_formats("crash"):
                for threads in ("1", "2"):
                    with self.subTest(case=way.case, format=name, threads=threads):
                        if way.skip_reason():
                            self.skipTest(way.skip_reason())
                        self.check_death(way, format_args(name), {"QUORL_TEST_THREADS": threads},
                                         name)

    def test_without_capture(self):
        # The line went out when it was written; the report follows it.
        for way in SIGNALED:
            with self.subTest(case=way.case):
                if way.skip_reason():
                    self.skipTest(way.skip_reason())
                self.check_death(way, ["--nocapture"])

    def test_the_cases_before_keep_their_results(self):
        way = next(way for way in SIGNALED if way.case == "crash_overflow")
        if way.skip_reason():
            self.skipTest(way.skip_reason())
        result = run("crash", ["--test-threads", "1", "--exact", "crash_ok", "crash_ok2",
                               way.case])
        self.assertEqual(result.status, way.status, result)
        self.assertEqual(result.out, "\nrunning 3 tests\ntest crash_ok ... ok\n"
                                     "test crash_ok2 ... ok\ntest %s ... %s"
                         % (way.case, way.captured()))
        self.assertRegex(result.err, way.report() + re.escape(NOTE) + r"\Z")

    def test_backtraces_are_frame_addresses(self):
        # A frame's name is not looked up in a signal handler; those of the
        # executable also show their address in it, which addr2line names.
        way = SIGNALED[0]
        frame = r" {1,3}\d+: 0x[0-9a-f]+( \(crash_demo\+0x[0-9a-f]+\))?\n"
        for style in ("1", "full"):
            with self.subTest(style=style):
                result = run("crash", ["--exact", way.case], {"QUORL_TEST_BACKTRACE": style})
                self.assertEqual(result.status, way.status, result)
                self.assertRegex(result.err, way.report() + "stack backtrace:\n(%s)+\\Z" % frame)
                self.assertIn(" (crash_demo+0x", result.err)

    def test_one_report_when_cases_crash_at_once(self):
        ways = [way for way in SIGNALED if not way.skip_reason()]
        if len(ways) < 2:
            self.skipTest("fewer than two ways to crash in this build")
        result = run("crash", ["--test-threads", str(len(ways)), "--exact"]
                     + [way.case for way in ways])
        reported = re.findall(r"^thread '(\w+)' \(\d+\) panicked at ", result.err, re.MULTILINE)
        self.assertEqual(len(reported), 1, result)
        way = next(way for way in ways if way.case == reported[0])
        self.assertEqual(result.status, way.status, result)
        self.assertRegex(result.err, way.report())

    def test_a_crash_on_a_thread_the_case_started(self):
        # That thread runs no case: its report names the cases running (the
        # case beside it, crash_hang, when it has started by then), the
        # JUnit file goes, and json gives each of them a failed event.
        way = Way("crash_thread", -signal.SIGSEGV, "", SANITIZED)
        if way.skip_reason():
            self.skipTest(way.skip_reason())
        report = (r"\A\nthread '<unnamed>' \(\d+\) panicked at runner/[\w/]+\.cpp:\d+:1:\n"
                  r"received SIGSEGV: invalid memory reference\n"
                  r"while running: (crash_hang, )?crash_thread(, crash_hang)?\n"
                  + re.escape(NOTE) + r"\Z")
        args = ["--test-threads", "2", "--exact", "crash_hang", "crash_thread"]
        for name in report_formats("crash"):
            with self.subTest(format=name):
                env = dict(UNLOCK, XML_OUTPUT_FILE=self.junit)
                result = run("crash", format_args(name) + args, env)
                self.assertEqual(result.status, way.status, result)
                self.assertFalse(os.path.exists(self.junit), "a half-written JUnit file")
                if name == "json":
                    events = [json.loads(line) for line in result.out.splitlines()]
                    failed = {e["name"]: e["stdout"] for e in events if e["event"] == "failed"}
                    self.assertIn("crash_thread", failed, result)
                    self.assertLessEqual(set(failed), {"crash_hang", "crash_thread"}, result)
                    for text in failed.values():
                        self.assertRegex(text, report)
                    self.assertEqual(result.err, "")
                else:
                    self.assertRegex(result.err, report)

    def test_a_sanitizers_handler_follows_the_report(self):
        # The sanitizer's handler was there first: the runner's calls it
        # after its own report, and it reports the fault its own way.
        names = {"address": "AddressSanitizer", "thread": "ThreadSanitizer"}
        built_with = sorted(harness.sanitizers("crash") & set(names))
        if not built_with:
            self.skipTest("built without a sanitizer that handles SIGSEGV")
        way = SIGNALED[-1]
        result = run("crash", ["--exact", way.case])
        self.assertNotEqual(result.status, 0, result)
        name = names[built_with[0]]
        self.assertRegex(result.err, way.report() + re.escape(NOTE) + name)
        self.assertIn("ERROR: %s: stack-overflow" % name, result.err)

    def test_the_premature_exit_file_stays(self):
        # It says that the process ended some other way than the runner's.
        path = os.path.join(os.path.dirname(self.junit), "premature_exit")
        for way in SIGNALED[:1] + [TERMINATED]:
            with self.subTest(case=way.case):
                result = run("crash", ["--exact", way.case], {"TEST_PREMATURE_EXIT_FILE": path})
                self.assertEqual(result.status, way.status, result)
                self.assertTrue(os.path.exists(path))
                os.remove(path)


if __name__ == "__main__":
    harness.main()
