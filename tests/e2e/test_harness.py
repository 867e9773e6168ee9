#!/usr/bin/env python3
"""End-to-end tests of the harness itself: a wait that is not met within
its bound kills the process and fails with what the process wrote, so that
a runner that hangs fails and shows where; --update writes no golden file
while a run that one records fails where it must not."""
import os
import signal
import subprocess
import tempfile
import types
import unittest

import harness
from harness import Result, check_golden_run, needs, read_golden, read_until, start


@needs("faults")
class BoundedWaits(unittest.TestCase):
    def test_a_wait_not_met_fails_with_what_was_written(self):
        # Each wait, with no time left once fault_block runs, which never ends.
        waits = [("its end", harness.finish),
                 ("b'never written'", lambda proc: read_until(proc, proc.stdout, b"never written"))]
        for waiting_for, wait in waits:
            with self.subTest(waiting_for=waiting_for):
                proc = start("faults", ["--exact", "fault_block"], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
                with proc:
                    read_until(proc, proc.stderr, b"fault_block is blocked\n")
                    saved, harness.TIMEOUT = harness.TIMEOUT, 0
                    try:
                        with self.assertRaises(harness.Hung) as hung:
                            wait(proc)
                    finally:
                        harness.TIMEOUT = saved
                self.assertEqual(proc.returncode, -signal.SIGKILL)
                message = str(hung.exception)
                self.assertIn("waited 0 s for %s; killed it" % waiting_for, message)
                self.assertIn("--- stdout\n\nrunning 1 test\n\n--- stderr\n", message)


class EndlessOutput(unittest.TestCase):
    def test_a_process_that_keeps_writing_still_meets_the_bound(self):
        # Its pipe is always ready: only the deadline ends the wait.
        proc = subprocess.Popen(["yes"], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        with proc:
            saved, harness.TIMEOUT = harness.TIMEOUT, 0
            try:
                with self.assertRaises(harness.Hung):
                    read_until(proc, proc.stdout, b"never written")
            finally:
                harness.TIMEOUT = saved
        self.assertEqual(proc.returncode, -signal.SIGKILL)


# Runs as the runner reports them, from the golden files: the grammar cases
# all passing, and the fixture's, three of which fail by design.
DEMO_FAILURES = ["demo_fail_eq", "demo_should_panic_no_panic", "demo_should_panic_wrong_message"]


class UpdatingGoldens(unittest.TestCase):
    def setUp(self):
        self.passing = Result(0, read_golden("cli_parse.stdout").encode(), b"", 1)
        self.demo = Result(101, read_golden("runner_demo.stdout").encode(), b"", 2)
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        saved = harness.GOLDEN_DIR, harness.UPDATE

        def restore():
            harness.GOLDEN_DIR, harness.UPDATE = saved
        self.addCleanup(restore)
        harness.GOLDEN_DIR, harness.UPDATE = folder.name, True
        self.folder = folder.name

    def update(self, *runs):
        """What --update answers for a module whose one test checks each
        of `runs` (golden name, Result, exit status, failed cases)."""
        class GoldenRuns(unittest.TestCase):
            def test_runs(self):
                for name, result, status, failed in runs:
                    with self.subTest(name=name):
                        check_golden_run(self, name, result, status, failed)
        module = types.ModuleType("golden_runs")
        module.GoldenRuns = GoldenRuns
        return harness.update_goldens(module, ["golden_runs"])

    def test_a_run_that_fails_where_it_must_not_writes_no_golden(self):
        # The grammar cases' run with failures, as after a case broke.
        refused = self.update(("other_run", self.passing, 0, ()),
                              ("cli_parse", self.demo, 0, ()))
        self.assertEqual(os.listdir(self.folder), [], "no golden file written")
        self.assertTrue(refused.startswith("error: no golden file was written: "), refused)
        self.assertIn("cli_parse.*: exit status 101 (must be 0); failed: %s (must be: none)\n"
                      % ", ".join(DEMO_FAILURES), refused)
        self.assertNotIn("other_run", refused)
        self.assertRegex(refused, r"\nFix those cases first \(`\S*cli_parse --exact NAME` runs "
                                  r"one\), then update the golden files again\.\n$")

    def test_a_fixture_that_fails_otherwise_than_by_design_writes_no_golden(self):
        refused = self.update(("runner_demo", self.demo, 101, DEMO_FAILURES[1:]))
        self.assertEqual(os.listdir(self.folder), [])
        self.assertIn("runner_demo.*: exit status 101 (must be 101); failed: %s (must be: %s)\n"
                      % (", ".join(DEMO_FAILURES), ", ".join(DEMO_FAILURES[1:])), refused)

    def test_runs_that_end_as_they_must_are_written(self):
        refused = self.update(("cli_parse", self.passing, 0, ()),
                              ("runner_demo", self.demo, 101, DEMO_FAILURES))
        self.assertEqual(refused, "")
        self.assertEqual(sorted(os.listdir(self.folder)),
                         ["cli_parse.stderr", "cli_parse.stdout", "runner_demo.stderr",
                          "runner_demo.stdout"])
        self.assertEqual(read_golden("runner_demo.stdout"), self.demo.out)
        self.assertEqual(read_golden("cli_parse.stderr"), "")


if __name__ == "__main__":
    harness.main()
