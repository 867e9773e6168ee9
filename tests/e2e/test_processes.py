#!/usr/bin/env python3
"""End-to-end tests of cases that do what test code does (the fixture
process_demo is tests/process_demo.cpp), in the runner's own process and
each in a process of its own. A child a case forks is the case's own:
whether it crashes, terminates, fails a check or returns from the case,
nothing of it reaches the run. A helper a case starts sees a clean
process (no signal blocked, none of the runner's ignored). exit() during a
run never passes it. A case that takes its worker's pipe to the run away
(closes, replaces or writes to it, or runs another program) is named for
what it did. Output is the same whether isolated or not, and a run started
through the dynamic loader isolates its cases too. The tests wait on
output, never on durations."""
import json
import os
import re
import struct
import tempfile
import unittest

import harness
import test_crashes
import test_isolation
from harness import UNLOCK, needs, parse_junit, report_formats, run

ISOLATE = {"QUORL_TEST_ISOLATE": "1"}
IN_PROCESS = {"QUORL_TEST_ISOLATE": "0"}
MODES = {"in-process": IN_PROCESS, "isolated": ISOLATE}
# The cases whose children and helpers must act as from a shell; each
# checks what they did, and fails when they did not.
LIKE_ANY_CODE = ["child_crashes", "child_exits", "child_fails_check", "child_returns",
                 "child_terminates", "helper_pipe_breaks", "helper_signal_state",
                 "helper_stopped_by_sigterm"]
PIPE = r"descriptor \d+, its process's pipe to the run"
# Isolated, each case that takes its worker's pipe away, and its note.
PIPE_TAKEN = {
    "closes_every_descriptor": "the case closed " + PIPE,
    "replaces_every_descriptor": "the case replaced " + PIPE,
    "writes_to_every_pipe": "the case wrote to " + PIPE,
    "execs_another_program": r"the case's process ran another program \(exec\): \S*true",
}


def case_results(test, name, out):
    """(word, output, note) of each case a report in the format `name`
    shows, by test_isolation's readers of each format."""
    case_of = test_isolation.CASE_OF_FORMAT.get(name)
    test.assertIsNotNone(case_of, "no check for the format %s" % name)
    return lambda case: case_of(test, out, case)


@needs("process")
class CasesLikeAnyCode(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.junit = os.path.join(folder.name, "test.xml")

    def test_children_and_helpers_act_as_from_a_shell(self):
        # Nothing of a child reaches the run: no report of its crash or
        # check, no result of its own, and the JUnit file is whole.
        for mode, env in MODES.items():
            for name in report_formats("process"):
                with self.subTest(mode=mode, format=name):
                    result = run("process", test_crashes.format_args(name) + ["--exact"]
                                 + LIKE_ANY_CODE,
                                 dict(UNLOCK, XML_OUTPUT_FILE=self.junit, **env))
                    self.assertEqual(result.status, 0, result)
                    self.assertNotIn("panicked", result.out + result.err)
                    of = case_results(self, name, result.out)
                    with open(self.junit, encoding="utf-8") as document:
                        written = document.read()
                    in_file = case_results(self, "junit", written)
                    for case in LIKE_ANY_CODE:
                        self.assertEqual(of(case), ("ok", "", None), result)
                        self.assertEqual(in_file(case), ("ok", "", None), written)

    def test_the_low_descriptors_are_the_cases(self):
        # Daemon-style code closes or replaces 3 to 9: in a worker, its
        # pipes are not there.
        for mode, env in MODES.items():
            with self.subTest(mode=mode):
                result = run("process", ["--exact", "closes_low_descriptors",
                                         "replaces_low_descriptors"], env)
                self.assertEqual(result.status, 0, result)
                self.assertIn("\ntest result: ok. 2 passed;", result.out)

    def test_one_worker_runs_case_after_case(self):
        # A child that returned from the case took no part in its worker's
        # protocol: the case after it is judged by its own end.
        result = run("process", ["--test-threads", "1", "--exact", "child_fails_check",
                                 "child_returns", "exits_zero"], ISOLATE)
        self.assertEqual(result.status, 101, result)
        of = case_results(self, "pretty", result.out)
        self.assertEqual(of("child_fails_check"), ("ok", "", None))
        self.assertEqual(of("child_returns"), ("ok", "", None))
        self.assertEqual(of("exits_zero"), ("failed", "exits_zero is about to exit\n",
                                            "the case's process exited with status 0"))

    def test_output_is_the_same_either_way(self):
        # 600,000 small writes, kept in the worker and sent in large pieces.
        outputs = {}
        for mode, env in MODES.items():
            result = run("process", test_crashes.format_args("json")
                         + ["--show-output", "--exact", "chatty_output"], dict(UNLOCK, **env))
            self.assertEqual(result.status, 0, result)
            events = [json.loads(line) for line in result.out.splitlines()]
            outputs[mode] = next(e["stdout"] for e in events if e.get("event") == "ok")
        self.assertEqual(outputs["isolated"], outputs["in-process"])
        self.assertEqual(outputs["isolated"].count("\n"), 200000)


# exit() in the runner's own process: reported as a crash is, in each
# format, and the run ends with 101.
EXITED = test_crashes.Way("exits_zero", 101, "called exit(0) during the run", which="process")


@needs("process")
class ExitDuringARun(unittest.TestCase):
    setUp = test_crashes.Crashes.setUp
    check_death = test_crashes.Crashes.check_death

    def check_junit_file(self):
        self.assertFalse(os.path.exists(self.junit), "a JUnit file of a run cut short")

    def test_in_each_format_the_run_ends_with_101(self):
        for name in report_formats("process"):
            for threads in ("1", "2"):
                with self.subTest(format=name, threads=threads):
                    self.check_death(EXITED, test_crashes.format_args(name),
                                     dict(IN_PROCESS, QUORL_TEST_THREADS=threads), name)

    def test_the_premature_exit_file_stays(self):
        path = os.path.join(os.path.dirname(self.junit), "premature_exit")
        result = run("process", ["--exact", EXITED.case],
                     dict(IN_PROCESS, TEST_PREMATURE_EXIT_FILE=path))
        self.assertEqual(result.status, 101, result)
        self.assertTrue(os.path.exists(path))


@needs("process")
class PipeTakenAway(unittest.TestCase):
    def test_the_note_says_what_the_case_did(self):
        # Each between two cases that pass: it alone fails, and the run
        # goes on to its end.
        for case, note in PIPE_TAKEN.items():
            for threads in ("1", "2"):
                with self.subTest(case=case, threads=threads):
                    result = run("process", ["--exact", "child_returns", case, "helper_signal_state"],
                                 dict(ISOLATE, QUORL_TEST_THREADS=threads))
                    self.assertEqual(result.status, 101, result)
                    of = case_results(self, "pretty", result.out)
                    word, _, said = of(case)
                    self.assertEqual(word, "failed", result)
                    self.assertRegex(said, r"\A%s\Z" % note)
                    for passing in ("child_returns", "helper_signal_state"):
                        self.assertEqual(of(passing), ("ok", "", None), result)


def interpreter_of(path):
    """The program interpreter (PT_INTERP) of the 64-bit ELF file `path`,
    or None."""
    with open(path, "rb") as elf:
        image = elf.read()
    if image[:5] != b"\x7fELF\x02":
        return None
    phoff, = struct.unpack_from("<Q", image, 0x20)
    phentsize, phnum = struct.unpack_from("<HH", image, 0x36)
    for i in range(phnum):
        kind, _, offset, _, _, size = struct.unpack_from("<IIQQQQ", image, phoff + i * phentsize)
        if kind == 3:  # PT_INTERP
            return image[offset:offset + size].rstrip(b"\0").decode()
    return None


@needs("process")
class StartedThroughTheLoader(unittest.TestCase):
    def test_each_case_still_runs_in_a_worker(self):
        # /proc/self/exe is then the loader: the workers are started
        # through it too.
        executable = harness.EXECUTABLES["process"]
        loader = interpreter_of(executable)
        if loader is None:
            self.skipTest("%s names no program interpreter" % executable)
        result = run("process", [executable, "--exact", "child_returns", "exits_zero"], ISOLATE,
                     program=loader, executable=loader)
        self.assertEqual(result.status, 101, result)
        of = case_results(self, "pretty", result.out)
        self.assertEqual(of("child_returns"), ("ok", "", None), result)
        self.assertEqual(of("exits_zero")[2], "the case's process exited with status 0")


if __name__ == "__main__":
    harness.main()
