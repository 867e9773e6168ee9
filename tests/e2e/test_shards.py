#!/usr/bin/env python3
"""End-to-end tests of what a build system sets when it runs the executables
as tests (Bazel's names), set by hand here as a CI matrix would set them:
shards of the selection and the shard status file, the JUnit file beside any
report format, the test filter and the warnings file, fail-fast, and the
premature-exit file that only the runner's own end of the process removes."""
import os
import re
import subprocess
import sys
import tempfile
import unittest

import harness
from harness import (NOTE, TIMEOUT, UNLOCK, case_names, listed_names, mask, needs, parse_junit,
                     read_until, report_formats, result_names, run, start)

GATE = ["-Zunstable-options"]


def shard(total, index):
    """The variables of shard `index` of `total`."""
    return {"TEST_TOTAL_SHARDS": str(total), "TEST_SHARD_INDEX": str(index)}


def summary(passed, filtered_out, failed=0, ignored=0):
    """The start of the console summary line, without its time."""
    return "\ntest result: %s. %d passed; %d failed; %d ignored; 0 measured; %d filtered out;" % (
        "FAILED" if failed else "ok", passed, failed, ignored, filtered_out)


def listing(which, args=(), env=None):
    """The names a pretty listing of `which` gives."""
    result = run(which, ["--list", *args], env)
    assert result.status == 0, result
    return listed_names(result.out)


@needs("cli", "demo")
class Shards(unittest.TestCase):
    def test_shards_split_the_selection(self):
        # Every shard count of a small matrix: the k-th selected case goes to
        # shard k mod N, so the shards are disjoint and together the whole
        # selection, in a run and in a listing alike.
        for args in ([], ["parse_live"], ["--skip", "stash", "parse_s"]):
            selection = listing("cli", args)
            for total in range(1, 6):
                runs, listings = [], []
                for index in range(total):
                    with self.subTest(args=args, total=total, index=index):
                        expected = selection[index::total]
                        result = run("cli", args, shard(total, index))
                        self.assertEqual(result.status, 0, result)
                        ran = result_names(result.out)
                        self.assertEqual(sorted(ran), expected)
                        self.assertIn(summary(len(ran), len(case_names()) - len(ran)), result.out)
                        self.assertEqual(result.err, "")
                        self.assertEqual(listing("cli", args, shard(total, index)), expected)
                        runs += ran
                        listings += expected
                self.assertEqual(sorted(runs), selection)
                self.assertEqual(sorted(listings), selection)

    def test_a_shuffled_shard_holds_the_same_cases(self):
        selection = case_names()
        for seed in ("1", "42"):
            for index in range(3):
                with self.subTest(seed=seed, index=index):
                    result = run("cli", GATE + ["--shuffle-seed", seed, "--test-threads", "1"],
                                 dict(UNLOCK, **shard(3, index)))
                    self.assertEqual(result.status, 0, result)
                    ran = result_names(result.out)
                    self.assertEqual(sorted(ran), selection[index::3])
                    self.assertNotEqual(ran, selection[index::3], "shuffled")
        # Shuffled by the clock, with threads: the same cases again.
        result = run("cli", GATE + ["--shuffle"], dict(UNLOCK, **shard(4, 3)))
        self.assertEqual(sorted(result_names(result.out)), selection[3::4])

    def test_empty_shards_succeed(self):
        # More shards than cases, and a selection of one case.
        result = run("demo", [], shard(12, 11))
        self.assertEqual(result.status, 0, result)
        self.assertTrue(result.out.startswith("\nrunning 0 tests\n"), result)
        self.assertIn(summary(0, 9), result.out)
        for index in range(1, 4):
            result = run("cli", ["--exact", "parse_setup"], shard(4, index))
            self.assertEqual(result.status, 0, result)
            self.assertIn(summary(0, len(case_names())), result.out)

    def test_failing_cases_fail_their_shard_only(self):
        # runner_demo's cases in registry order, four shards: its three
        # failing cases are the first of shard 0, the second of shard 1 and
        # the second of shard 3 (demo_fail_eq, demo_should_panic_no_panic,
        # demo_should_panic_wrong_message); demo_ignored is shard 1's first.
        rows = [(101, summary(2, 6, failed=1)), (101, summary(0, 7, failed=1, ignored=1)),
                (0, summary(2, 7)), (101, summary(1, 7, failed=1))]
        for index, (status, line) in enumerate(rows):
            with self.subTest(index=index):
                result = run("demo", [], shard(4, index))
                self.assertEqual(result.status, status, result)
                self.assertIn(line, result.out)

    def test_one_shard_changes_nothing(self):
        plain = run("demo", [], {"QUORL_TEST_THREADS": "1"})
        for env in (shard(1, 0), shard(0, 0), {"TEST_TOTAL_SHARDS": "1"},
                    {"TEST_TOTAL_SHARDS": "0"}):
            with self.subTest(env=env):
                result = run("demo", [], dict(env, QUORL_TEST_THREADS="1"))
                self.assertEqual(result.status, 101)
                self.assertEqual(mask(result.out), mask(plain.out))
                self.assertEqual(result.err, plain.err)

    def test_a_refused_value_is_an_error_before_any_case_runs(self):
        # Each value's message, and the command line's errors first, are
        # runner/cli/resolve_test.cpp's.
        env = {"TEST_TOTAL_SHARDS": "4", "TEST_SHARD_INDEX": "4"}
        for args in ([], ["--list"]):
            with self.subTest(args=args):
                result = run("demo", args, env)
                self.assertEqual(result.status, 101, result)
                self.assertEqual(result.out, "", "no case runs")
                self.assertEqual(result.err, "error: TEST_SHARD_INDEX is `4`, should be below "
                                             "TEST_TOTAL_SHARDS (`4`)\n")


@needs("demo")
class ShardStatusFile(unittest.TestCase):
    def test_created_or_touched(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "status")
            for args in ([], ["--list"]):
                with self.subTest(args=args):
                    env = dict(shard(2, 0), TEST_SHARD_STATUS_FILE=path)
                    self.assertEqual(run("demo", args + ["demo_pass"], env).status, 0)
                    self.assertEqual(os.path.getsize(path), 0)
                    # An existing file keeps its content and gets a new time.
                    with open(path, "w") as status:
                        status.write("kept")
                    os.utime(path, (0, 0))
                    self.assertEqual(run("demo", args + ["demo_pass"], env).status, 0)
                    self.assertGreater(os.stat(path).st_mtime, 0)
                    with open(path) as status:
                        self.assertEqual(status.read(), "kept")
                    os.remove(path)

    def test_one_that_cannot_be_created(self):
        with tempfile.TemporaryDirectory() as folder:
            for path, reason in (("/nonexistent-quorl-dir/status",
                                  "No such file or directory (os error 2)"),
                                 (folder, "Is a directory (os error 21)")):
                for args in ([], ["--list"]):
                    with self.subTest(path=path, args=args):
                        result = run("demo", args, {"TEST_SHARD_STATUS_FILE": path})
                        self.assertEqual(result.status, 101, result)
                        self.assertEqual(result.out, "")
                        self.assertEqual(result.err, "error: cannot create the shard status file "
                                                     "%s: %s\n" % (path, reason))


def temporary_path(test, name):
    """The path `name` in a folder of its own, removed after `test`."""
    folder = tempfile.TemporaryDirectory()
    test.addCleanup(folder.cleanup)
    return os.path.join(folder.name, name)


def masked_run(text):
    """`text` masked as the goldens are, and with durations and JSON
    exec_time values masked too."""
    text = re.sub(r'time="[^"]*"', 'time="[T]"', mask(text))
    return re.sub(r'"exec_time": [0-9.e+-]+', '"exec_time": [T]', text)


def executable_name(which):
    """The file name of the executable `which`: the JUnit file's suite name."""
    return os.path.basename(harness.EXECUTABLES[which])


def as_in_the_file(document, which):
    """`document`, printed by `which` with --format junit, as the JUnit file
    writes it: its suite named after the executable."""
    return document.replace('<testsuite name="test" package="test" ',
                            '<testsuite name="{0}" package="{0}" '.format(executable_name(which)), 1)


@needs("demo", "cli")
class JunitFile(unittest.TestCase):
    def setUp(self):
        self.path = temporary_path(self, "test.xml")

    def read(self):
        with open(self.path, encoding="utf-8") as document:
            return document.read()

    def test_the_junit_document_beside_every_format(self):
        # One thread: the cases end in registry order, so runs compare.
        for extra in ([], ["--show-output"], ["--report-time"]):
            junit = run("demo", GATE + ["--format", "junit"] + extra,
                        dict(UNLOCK, QUORL_TEST_THREADS="1"))
            for name in report_formats("demo"):
                args = GATE + ["--format", name] + extra
                env = dict(UNLOCK, QUORL_TEST_THREADS="1")
                with self.subTest(format=name, extra=extra):
                    result = run("demo", args, dict(env, XML_OUTPUT_FILE=self.path))
                    self.assertEqual(result.status, 101, result)
                    document = self.read()
                    suite = parse_junit(self, document).find("testsuite")
                    self.assertEqual((suite.get("failures"), suite.get("tests")), ("3", "9"))
                    self.assertEqual(masked_run(document), masked_run(as_in_the_file(junit.out,
                                                                                     "demo")))
                    # The chosen format's output is what it is without the file.
                    alone = run("demo", args, env)
                    self.assertEqual(masked_run(result.out), masked_run(alone.out))
                    self.assertEqual(result.err, alone.err)

    def test_times_are_what_the_cases_took(self):
        # Without --report-time: the output's document of the same run keeps
        # time="0", the file's times are seconds, each above 0.
        for which, args in (("demo", GATE + ["--format", "junit"]), ("cli", [])):
            with self.subTest(which=which):
                result = run(which, args, dict(UNLOCK, XML_OUTPUT_FILE=self.path))
                written = parse_junit(self, self.read()).find("testsuite").findall("testcase")
                self.assertTrue(written)
                for case in written:
                    time = case.get("time")
                    self.assertRegex(time, r"^\d+(\.\d+)?$", case.get("name"))
                    self.assertGreater(float(time), 0, case.get("name"))
                if args:
                    printed = parse_junit(self, result.out).find("testsuite")
                    self.assertEqual([c.get("time") for c in printed.findall("testcase")],
                                     ["0"] * len(written))
                    self.assertEqual(masked_run(as_in_the_file(result.out, which)),
                                     masked_run(self.read()))

    def test_its_suite_is_named_after_the_executable(self):
        # Standard output's document keeps "test"; the file's names the
        # program the process was started as, without its folders.
        rows = [("cli", [], None, executable_name("cli")),
                ("demo", GATE + ["--format", "junit"], None, executable_name("demo")),
                ("demo", GATE + ["--format", "junit"], "shard-2/renamed_demo", "renamed_demo")]
        for which, args, program, name in rows:
            with self.subTest(which=which, program=program):
                result = run(which, args, dict(UNLOCK, XML_OUTPUT_FILE=self.path),
                             program=program)
                suite = parse_junit(self, self.read()).find("testsuite")
                self.assertEqual((suite.get("name"), suite.get("package")), (name, name))
                if args:
                    printed = parse_junit(self, result.out).find("testsuite")
                    self.assertEqual((printed.get("name"), printed.get("package")),
                                     ("test", "test"))

    def test_needs_no_gate(self):
        result = run("cli", [], {"XML_OUTPUT_FILE": self.path})
        self.assertEqual(result.status, 0, result)
        suite = parse_junit(self, self.read()).find("testsuite")
        self.assertEqual(sorted(c.get("name") for c in suite.findall("testcase")), case_names())

    def test_holds_the_shard(self):
        # Its suite names the shard, counting from 1 as Bazel's folders do.
        selection = case_names()
        for index in range(3):
            result = run("cli", [], dict(shard(3, index), XML_OUTPUT_FILE=self.path))
            self.assertEqual(result.status, 0, result)
            suite = parse_junit(self, self.read()).find("testsuite")
            name = executable_name("cli")
            self.assertEqual((suite.get("name"), suite.get("package")),
                             ("%s shard %d of 3" % (name, index + 1), name))
            self.assertEqual(suite.get("tests"), str(len(selection[index::3])))
            self.assertEqual(sorted(c.get("name") for c in suite.findall("testcase")),
                             selection[index::3])

    def test_a_listing_writes_no_file(self):
        for args in (["--list"], GATE + ["--list", "--format", "junit"]):
            result = run("demo", args, dict(UNLOCK, XML_OUTPUT_FILE=self.path))
            self.assertEqual(result.status, 0, result)
            self.assertFalse(os.path.exists(self.path))

    def test_missing_folders_are_created(self):
        # Relative to the current folder, as a CI matrix names it, and absolute.
        folder = os.path.dirname(self.path)
        for path in ("reports/shard-1.xml", os.path.join(folder, "a", "b", "shard-2.xml")):
            with self.subTest(path=path):
                result = run("cli", [], dict(shard(4, 1), XML_OUTPUT_FILE=path), cwd=folder)
                self.assertEqual(result.status, 0, result)
                with open(os.path.join(folder, path), encoding="utf-8") as document:
                    suite = parse_junit(self, document.read()).find("testsuite")
                self.assertEqual(sorted(c.get("name") for c in suite.findall("testcase")),
                                 case_names()[1::4])

    def test_one_that_cannot_be_written_fails_the_run(self):
        # A file stands where a folder would be made.
        in_the_way = os.path.join(os.path.dirname(self.path), "reports")
        with open(in_the_way, "w"):
            pass
        rows = [
            # Not created: nothing runs.
            (os.path.join(in_the_way, "shard-1", "test.xml"), "Not a directory (os error 20)", ""),
            (os.path.dirname(self.path), "Is a directory (os error 21)", ""),
        ]
        if os.path.exists("/dev/full"):
            # Created, but its first write fails, after the report's first line.
            rows.append(("/dev/full", "No space left on device (os error 28)",
                         "\nrunning 1 test\n"))
        for path, reason, out in rows:
            for args in ([], GATE + ["--format", "json"]):
                with self.subTest(path=path, args=args):
                    result = run("demo", args + ["--exact", "demo_pass"],
                                 dict(UNLOCK, XML_OUTPUT_FILE=path))
                    self.assertEqual(result.status, 101, result)
                    if not args:
                        self.assertEqual(result.out, out)
                    self.assertNotIn("demo_pass", result.out)
                    self.assertEqual(result.err, "error: cannot write the JUnit report to %s: %s\n"
                                     % (path, reason))


@needs("cli")
class BazelReports(unittest.TestCase):
    """bazel/check_reports.py on the reports a `bazel test //:cli_parse`
    leaves, made here by running the shards as Bazel runs them: shard K of
    TEST_SHARD_INDEX's count from 0 writes bazel-testlogs/cli_parse/
    shard_K+1_of_4/test.xml."""

    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.folder = folder.name
        os.mkdir(os.path.join(self.folder, "bazel-bin"))
        os.symlink(harness.EXECUTABLES["cli"], os.path.join(self.folder, "bazel-bin", "cli_parse"))

    def bazel_test(self, test_filter="", target="cli_parse"):
        for index in range(4):
            report = "bazel-testlogs/%s/shard_%d_of_4/test.xml" % (target, index + 1)
            env = dict(shard(4, index), XML_OUTPUT_FILE=report, TESTBRIDGE_TEST_ONLY=test_filter)
            self.assertEqual(run("cli", ["-q"], env, cwd=self.folder).status, 0)

    def check(self, *args, target="cli_parse"):
        script = os.path.join(harness.PROJECT_DIR, "bazel", "check_reports.py")
        return subprocess.run([sys.executable, script, target, *args], cwd=self.folder,
                              capture_output=True, text=True, timeout=TIMEOUT)

    def test_every_case_once(self):
        self.bazel_test()
        result = self.check()
        self.assertEqual(result.returncode, 0, result)
        self.assertTrue(result.stdout.endswith(
            "cli_parse: %d cases, each in one report\n" % len(case_names())), result.stdout)

    def test_a_target_of_another_package(self):
        # bazel-bin/tools/cli_parse, whose suites the runner names after its
        # file name alone, as for a target of the top package.
        os.mkdir(os.path.join(self.folder, "bazel-bin", "tools"))
        os.symlink(harness.EXECUTABLES["cli"],
                   os.path.join(self.folder, "bazel-bin", "tools", "cli_parse"))
        self.bazel_test(target="tools/cli_parse")
        result = self.check(target="tools/cli_parse")
        self.assertEqual(result.returncode, 0, result)
        self.assertTrue(result.stdout.endswith(
            "tools/cli_parse: %d cases, each in one report\n" % len(case_names())),
            result.stdout)

    def test_a_filtered_run_is_checked_with_its_filter(self):
        self.bazel_test("parse_live")
        selected = [name for name in case_names() if "parse_live" in name]
        result = self.check("--filter", "parse_live")
        self.assertEqual(result.returncode, 0, result)
        self.assertIn("cli_parse: %d cases, each in one report" % len(selected), result.stdout)
        result = self.check()
        self.assertEqual(result.returncode, 1, result)
        self.assertEqual(result.stderr.count(" is in no report\n"),
                         len(case_names()) - len(selected))

    def test_a_report_bazel_made_up_fails(self):
        # What Bazel writes for a test that wrote no report: a suite and a
        # case named after the target, as the runner names its suite, but
        # with no package.
        self.bazel_test()
        report = os.path.join(self.folder, "bazel-testlogs/cli_parse/shard_2_of_4/test.xml")
        with open(report, "w", encoding="utf-8") as made_up:
            made_up.write('<?xml version="1.0" encoding="UTF-8"?>\n<testsuites>\n'
                          '  <testsuite name="cli_parse" tests="1" failures="0" errors="1">\n'
                          '    <testcase name="cli_parse" status="run" duration="1" time="1">'
                          '<error message="exited with error code 1"></error></testcase>\n'
                          '  </testsuite>\n</testsuites>\n')
        result = self.check()
        self.assertEqual(result.returncode, 1, result)
        self.assertIn("shard_2_of_4/test.xml: not the runner's report, but one Bazel made up",
                      result.stderr)
        self.assertEqual(result.stderr.count(" is in no report\n"), len(case_names()[1::4]))

    def test_a_run_that_selected_no_case_fails(self):
        self.bazel_test("parse_lvie")
        for args in (["--filter", "parse_lvie"], [], ["--failed", "parse_setup"]):
            with self.subTest(args=args):
                result = self.check(*args)
                self.assertEqual(result.returncode, 1, result)
                self.assertIn("error: the run selected no case: its reports hold none\n",
                              result.stderr)
        self.assertIn("error: no case of cli_parse contains 'parse_lvie'\n",
                      self.check("--filter", "parse_lvie").stderr)


@needs("cli")
class TestFilter(unittest.TestCase):
    def names(self, args, env=None):
        result = run("cli", args, env)
        self.assertEqual(result.status, 0, result)
        return sorted(result_names(result.out)), result.out

    def test_narrows_like_a_filter_argument(self):
        rows = [
            # (arguments, the variable, the arguments that select the same)
            ([], "parse_live", ["parse_live"]),
            (["--exact"], "parse_setup", ["--exact", "parse_setup"]),
            (["parse_ring"], "stash", ["parse_ring", "stash"]),
            (["--exact", "parse_ring"], "parse_stash", ["--exact", "parse_ring", "parse_stash"]),
            (["--skip", "with"], "parse_s", ["--skip", "with", "parse_s"]),
            ([], "", []),  # empty: unset
            ([], "zzz", ["zzz"]),
        ]
        for args, value, same in rows:
            with self.subTest(args=args, value=value):
                names, out = self.names(args, {"TESTBRIDGE_TEST_ONLY": value})
                expected, expected_out = self.names(same)
                self.assertEqual(names, expected)
                self.assertEqual(re.search(r"\d+ filtered out", out).group(0),
                                 re.search(r"\d+ filtered out", expected_out).group(0))
                self.assertEqual(listing("cli", args, {"TESTBRIDGE_TEST_ONLY": value}),
                                 listing("cli", same))
        self.assertEqual(self.names(["--exact"], {"TESTBRIDGE_TEST_ONLY": "parse_setup"})[0],
                         ["parse_setup"])


@needs("cli")
class WarningsFile(unittest.TestCase):
    def setUp(self):
        self.path = temporary_path(self, "test.warnings")

    def run_with(self, test_filter, env=None):
        env = dict(env or {}, TESTBRIDGE_TEST_ONLY=test_filter, TEST_WARNINGS_OUTPUT_FILE=self.path)
        result = run("cli", [], env)
        self.assertEqual(result.status, 0, result)
        self.assertEqual(result.err, "")
        return result

    def test_a_test_filter_that_selects_no_case(self):
        # Alone, and in every shard: none of them has a case.
        for env in ({}, shard(4, 0), shard(4, 3)):
            with self.subTest(env=env):
                result = self.run_with("xyz", env)
                self.assertIn(summary(0, len(case_names())), result.out)
                with open(self.path, encoding="utf-8") as warnings:
                    self.assertEqual(warnings.read(),
                                     "TESTBRIDGE_TEST_ONLY=xyz selected no test case\n")
                os.remove(self.path)

    def test_nothing_written_when_a_case_is_selected(self):
        # parse_setup is selected, in shard 0: the other shards' parts are
        # empty, the selection is not.
        for env in ({}, shard(4, 0), shard(4, 1)):
            with self.subTest(env=env):
                self.run_with("parse_setup", env)
                self.assertFalse(os.path.exists(self.path))
        # Without the test filter, a filter argument that matches nothing.
        result = run("cli", ["xyz"], {"TEST_WARNINGS_OUTPUT_FILE": self.path})
        self.assertEqual(result.status, 0, result)
        self.assertFalse(os.path.exists(self.path))

    def test_one_that_cannot_be_written_fails_the_run(self):
        path = os.path.dirname(self.path)
        result = run("cli", [], {"TESTBRIDGE_TEST_ONLY": "xyz", "TEST_WARNINGS_OUTPUT_FILE": path})
        self.assertEqual(result.status, 101, result)
        self.assertEqual(result.out, "")
        self.assertEqual(result.err, "error: cannot write the test warnings file %s: "
                                     "Is a directory (os error 21)\n" % path)


@needs("demo")
class FailFastVariable(unittest.TestCase):
    VARIABLE = "TESTBRIDGE_TEST_RUNNER_FAIL_FAST"

    def test_stops_as_the_option_does_without_the_gate(self):
        # One thread: the run stops at runner_demo's first failing case.
        one = {"QUORL_TEST_THREADS": "1"}
        gated = run("demo", GATE + ["--fail-fast"], dict(UNLOCK, **one))
        plain = run("demo", [], one)
        self.assertNotEqual(mask(gated.out), mask(plain.out))
        rows = [("1", gated), ("true", gated), ("0", plain), ("", plain)]
        for value, like in rows:
            with self.subTest(value=value):
                result = run("demo", [], dict(one, **{self.VARIABLE: value}))
                self.assertEqual(result.status, 101, result)
                self.assertEqual(mask(result.out), mask(like.out))
                self.assertEqual(mask(result.err), mask(like.err))


@needs("demo", "faults")
class PrematureExitFile(unittest.TestCase):
    def setUp(self):
        self.path = temporary_path(self, "premature_exit")
        self.env = {"TEST_PREMATURE_EXIT_FILE": self.path}

    def test_removed_when_the_runner_ends_the_process(self):
        rows = [
            ("demo", ["demo_pass"], {}, 0),  # success
            ("demo", [], {}, 101),  # failed cases
            ("demo", ["--list"], {}, 0),
            ("demo", [], {"QUORL_TEST_THREADS": "abc"}, 101),  # failure on the main thread
            ("demo", [], {"XML_OUTPUT_FILE": "/dev/null/test.xml"}, 101),
            ("demo", [], {"TEST_SHARD_STATUS_FILE": "/nonexistent-quorl-dir/status"}, 101),
            ("demo", ["--logfile", "/nonexistent-quorl-dir/log"], {}, 101),  # output error
            ("faults", ["--exact", "fault_pass"], {}, 0),
        ]
        for which, args, env, status in rows:
            with self.subTest(which=which, args=args, env=env):
                result = run(which, args, dict(env, **self.env))
                self.assertEqual(result.status, status, result)
                self.assertFalse(os.path.exists(self.path))

    def run_waiting(self, args, wait_for, reader_leaves=False):
        """Runs fault_demo until its output holds `wait_for`; checks that the
        file is there; then, when `reader_leaves`, closes the reading end of
        its output, and closes its standard input (which lets
        fault_wait_stdin return). Answers the exit status."""
        proc = start("faults", ["--exact", "fault_wait_stdin"] + args, self.env,
                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        try:
            read_until(proc, proc.stdout, wait_for)
            self.assertTrue(os.path.exists(self.path), "created when the run starts")
            if reader_leaves:
                proc.stdout.close()
            proc.stdin.close()
            return proc.wait(timeout=TIMEOUT)
        finally:
            if proc.poll() is None:
                proc.kill()
            proc.stdout.close()

    def test_present_while_a_run_goes_on(self):
        self.assertEqual(self.run_waiting(["--test-threads", "1"], b"test fault_wait_stdin ... "),
                         0)
        self.assertFalse(os.path.exists(self.path))
        # The reader goes away while a case that never ends runs: the write
        # error ends the process without waiting for the case, and removes
        # the file all the same.
        status = self.run_waiting(["fault_hang", "--test-threads", "2"], b"running 2 tests\n",
                                  reader_leaves=True)
        self.assertEqual(status, 101)
        self.assertFalse(os.path.exists(self.path))

    def test_left_behind_by_a_crash(self):
        # In the runner's process: a case run in a process of its own ends
        # that process alone.
        env = dict(self.env, QUORL_TEST_ISOLATE="0")
        for name in ("fault_terminate", "fault_noexcept"):
            with self.subTest(case=name):
                result = run("faults", ["--exact", name], env)
                self.assertEqual(result.status, 101, result)
                self.assertIn("\nthread '%s' (" % name, result.err)
                self.assertTrue(result.err.endswith(NOTE), result)
                self.assertTrue(os.path.exists(self.path))
                os.remove(self.path)

    def test_not_created_before_the_command_line_is_accepted(self):
        for args in (["--bogus"], ["--help"]):
            result = run("demo", args, self.env)
            self.assertIn(result.status, (0, 101))
            self.assertFalse(os.path.exists(self.path))
        result = run("demo", [], dict(self.env, TEST_TOTAL_SHARDS="x", TEST_SHARD_INDEX="0"))
        self.assertEqual(result.status, 101)
        self.assertFalse(os.path.exists(self.path))

    def test_one_that_cannot_be_created(self):
        path = "/nonexistent-quorl-dir/premature_exit"
        for args in ([], ["--list"]):
            with self.subTest(args=args):
                result = run("demo", args, {"TEST_PREMATURE_EXIT_FILE": path})
                self.assertEqual(result.status, 101, result)
                self.assertEqual(result.out, "")
                self.assertEqual(result.err, "error: cannot create the premature exit file %s: "
                                             "No such file or directory (os error 2)\n" % path)


if __name__ == "__main__":
    harness.main()
