#!/usr/bin/env python3
"""End-to-end tests of the harness itself: a wait that is not met within
its bound kills the process and fails with what the process wrote, so that
a runner that hangs fails and shows where."""
import signal
import subprocess
import unittest

import harness
from harness import needs, read_until, start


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


if __name__ == "__main__":
    harness.main()
