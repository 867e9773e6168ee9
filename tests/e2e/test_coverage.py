#!/usr/bin/env python3
"""End-to-end test of coverage in a build with gcov's counters (the
coverage preset: cmake --workflow --preset coverage): a worker's normal end
writes what its cases counted, so a run whose cases run each in a process
of their own counts the same lines of the case file as a run in one
process. Elsewhere it skips: the other builds have no counters."""
import glob
import json
import os
import shutil
import subprocess
import tempfile
import unittest

import harness
from harness import needs, run

CASE_FILE = os.path.join(harness.TESTS_DIR, "cli_parse.cpp")
# In an executable built with --coverage only: a counter's merge function.
COUNTED = b"__gcov_merge_add"


def built_with_counters(which):
    with open(harness.EXECUTABLES[which], "rb") as executable:
        return COUNTED in executable.read()


def case_file_notes():
    """The notes file gcc wrote beside the case file's object."""
    build = os.path.dirname(harness.EXECUTABLES["cli"])
    found = glob.glob(os.path.join(build, "**", "cli_parse.cpp.gcno"), recursive=True)
    if len(found) != 1:
        raise AssertionError("%d notes files of the case file under %s" % (len(found), build))
    return found[0]


def counted_lines(test, env):
    """The lines of the case file that a whole run with `env` executes, and
    those that hold code, as gcov reads the counts it left."""
    notes = case_file_notes()
    with tempfile.TemporaryDirectory() as prefix:
        # The counts go under a folder of this test's own, so that other
        # tests running the same executable meanwhile do not add theirs.
        result = run("cli", [], dict(env, GCOV_PREFIX=prefix))
        test.assertEqual(result.status, 0, result)
        counts = os.path.join(prefix + os.path.dirname(notes), "cli_parse.cpp.gcda")
        test.assertTrue(os.path.exists(counts), "the run left no counts at %s" % counts)
        shutil.copy(notes, os.path.dirname(counts))
        gcov = subprocess.run(["gcov", "--json-format", "--stdout", counts], cwd=prefix,
                              capture_output=True, text=True, check=True)
    report = json.loads(gcov.stdout)
    lines = [line for source in report["files"] if source["file"] == CASE_FILE
             for line in source["lines"]]
    test.assertTrue(lines, "gcov names no line of %s" % CASE_FILE)
    executed = {line["line_number"] for line in lines if line["count"] > 0}
    return executed, {line["line_number"] for line in lines}


@needs("cli")
@harness.needs_installed("gcov")
class IsolatedCoverage(unittest.TestCase):
    def test_an_isolated_run_counts_what_an_in_process_run_counts(self):
        if not built_with_counters("cli"):
            self.skipTest("built without gcov's counters (the coverage preset has them)")
        executed, code = counted_lines(self, {"QUORL_TEST_ISOLATE": "0"})
        executed_isolated, _ = counted_lines(self, {"QUORL_TEST_ISOLATE": "1"})
        self.assertEqual(executed, code, "the in-process run leaves lines of cases unrun")
        self.assertEqual(sorted(code - executed_isolated), [],
                         "lines an isolated run did not count (%d of %d counted)"
                         % (len(executed_isolated & code), len(code)))


if __name__ == "__main__":
    harness.main()
