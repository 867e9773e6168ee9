#!/usr/bin/env python3
"""End-to-end tests of the tests as the build gives them to CTest: the time
limits of the build's cache (QUORL_TEST_TIMEOUT, QUORL_CASE_TIME_LIMIT)
reach every test of a case and of a whole run, a QUORL_TEST_CASE_TIMEOUT
that CTest itself runs with wins over the cases' own, and a limit that is
no whole number of seconds stops the configure, naming the variable."""
import json
import re
import subprocess
import tempfile
import unittest

import harness
from harness import EXECUTABLES, build_dir, cmake_cache, environment, needs


def shown_tests(env=None):
    """Every test CTest runs in the build, as `ctest --show-only=json-v1`
    shows it in environment(env): name -> (command, {property: value})."""
    shown = subprocess.run([cmake_cache()["CMAKE_CTEST_COMMAND"], "--test-dir", build_dir(),
                            "--show-only=json-v1"], env=environment(env), capture_output=True,
                           text=True, timeout=harness.TIMEOUT)
    assert shown.returncode == 0, shown.stderr
    return {test["name"]: (test["command"], {p["name"]: p["value"]
                                             for p in test.get("properties", [])})
            for test in json.loads(shown.stdout)["tests"]}


@needs("cli", "demo")
class CaseTimeLimits(unittest.TestCase):
    def case_tests(self, tests):
        """The tests that run a case executable, after checking that they
        are the whole run and each case of cli_parse, and runner_demo's."""
        executables = {EXECUTABLES["cli"], EXECUTABLES["demo"]}
        found = {name: properties for name, (command, properties) in tests.items()
                 if command and command[0] in executables}
        expected = {"cli_parse"} | {"cli_parse." + name for name in harness.case_names()}
        self.assertLessEqual(expected, set(found))
        self.assertTrue(any(name.startswith("runner_demo.") for name in found), sorted(found))
        return found

    def test_the_cache_values_reach_the_tests(self):
        values = cmake_cache()
        tests = shown_tests()
        for name, (_, properties) in tests.items():
            self.assertEqual(properties.get("TIMEOUT"), float(values["QUORL_TEST_TIMEOUT"]), name)
        limit = "QUORL_TEST_CASE_TIMEOUT=%s" % values["QUORL_CASE_TIME_LIMIT"]
        for name, properties in self.case_tests(tests).items():
            self.assertEqual(properties.get("ENVIRONMENT"), [limit], name)

    def test_a_limit_ctest_runs_with_wins(self):
        # No ENVIRONMENT of their own: the tests take CTest's.
        tests = shown_tests({"QUORL_TEST_CASE_TIMEOUT": "7"})
        for name, properties in self.case_tests(tests).items():
            self.assertNotIn("ENVIRONMENT", properties, name)

    def test_a_limit_that_is_no_whole_number_of_seconds_stops_the_configure(self):
        values = cmake_cache()
        with tempfile.TemporaryDirectory() as scratch:
            for variable in ("QUORL_CASE_TIME_LIMIT", "QUORL_TEST_TIMEOUT"):
                for value in ("0", "", "abc", "-1", "1.5", " 5", "4294967296"):
                    with self.subTest(variable=variable, value=value):
                        configure = subprocess.run(
                            [values["CMAKE_COMMAND"], "-S", harness.PROJECT_DIR, "-B", scratch,
                             "-G", values["CMAKE_GENERATOR"], "-D%s=%s" % (variable, value)],
                            env=environment(), capture_output=True, text=True,
                            timeout=harness.TIMEOUT)
                        self.assertNotEqual(configure.returncode, 0, configure.stdout)
                        self.assertIn("%s must be a whole number of seconds from 1 to "
                                      "4294967295, not '%s'" % (variable, value),
                                      re.sub(r"\s+", " ", configure.stderr))


if __name__ == "__main__":
    harness.main()
