"""End-to-end tests of whole runs: the fixture's and the grammar cases'
console report against the golden files, with one thread and with several,
failure reports and backtraces, colour on a terminal, fail-fast, and whole
lines from cases that write without capture."""

import re
import unittest

import harness
from harness import (NOTE, UNLOCK, case_names, check_golden_run, mask, needs, needs_library,
                     read_golden, run, run_on_pty, unified_diff)


# The fixture's cases that fail by design.
DEMO_FAILURES = ("demo_fail_eq", "demo_should_panic_no_panic", "demo_should_panic_wrong_message")


def sorted_lines(text):
    """The lines without the backtrace note, which follows whichever failure
    comes first, in any order."""
    return sorted(text.replace(NOTE, "").splitlines())


def check_lines_in_any_order(test, golden_name, output):
    """Fails `test` unless `output`, masked, has the lines of the golden
    file, in any order; shows how the sorted lines differ."""
    expected = "".join(line + "\n" for line in sorted_lines(read_golden(golden_name)))
    actual = "".join(line + "\n" for line in sorted_lines(mask(output)))
    if actual != expected:
        test.fail("lines differ from tests/golden/%s (both sorted):\n%s\noutput:\n%s"
                  % (golden_name, unified_diff(expected, actual, golden_name, "output"), output))


@needs("demo")
class DemoRun(unittest.TestCase):
    def test_one_thread_matches_the_golden(self):
        result = run("demo", [], {"QUORL_TEST_THREADS": "1"})
        check_golden_run(self, "runner_demo", result, 101, DEMO_FAILURES)
        # demo_fail_eq is the first failure of the process: its report, after its
        # own output, carries the backtrace note, and no other report does.
        section = result.out[result.out.index("---- demo_fail_eq stdout ----"):]
        self.assertTrue(section.startswith("---- demo_fail_eq stdout ----\nbefore the check\n\n"
                                           "thread 'demo_fail_eq' ("),
                        "demo_fail_eq's report follows its output")
        self.assertEqual(result.out.count(NOTE), 1, "the backtrace note appears once")
        self.assertLess(section.index(NOTE), section.index("---- demo_should_panic_no_panic"),
                        "the note follows the first report")

    def test_threads_print_the_golden_lines_in_any_order(self):
        result = run("demo", [], {"QUORL_TEST_THREADS": "4"})
        check_lines_in_any_order(self, "runner_demo.stdout", result.out)
        self.assertLessEqual(result.out.count(NOTE), 1, "the backtrace note appears at most once")
        self.assertEqual(result.err, "", "nothing on standard error")
        self.assertEqual(result.status, 101)

    def test_default_threads(self):
        result = run("demo")
        self.assertIn("\ntest result: FAILED. 5 passed; 3 failed; 1 ignored; 0 measured; "
                      "0 filtered out;", result.out)
        self.assertEqual(result.status, 101)

    def test_invalid_thread_count(self):
        # The whole report, as a sample; each variable's refused values are
        # test_faults.py's.
        result = run("demo", [], {"QUORL_TEST_THREADS": "abc"})
        check_golden_run(self, "runner_demo_invalid_threads", result, 101)

    def test_fail_fast(self):
        env = dict(UNLOCK, QUORL_TEST_THREADS="1")
        result = run("demo", ["-Zunstable-options", "--fail-fast"], env)
        check_golden_run(self, "runner_demo_fail_fast", result, 101, ["demo_fail_eq"])
        env["QUORL_TEST_THREADS"] = "4"
        result = run("demo", ["-Zunstable-options", "--fail-fast"], env)
        self.assertRegex(result.out, r"\ntest result: FAILED\. \d passed; 1 failed;",
                         "the run stops at the first failure")
        self.assertEqual(result.status, 101)


@needs("demo")
@needs_library("libdw.so.1", "libdw1")  # names the case's frame, a static function
class Backtrace(unittest.TestCase):
    def test_short_and_full_backtraces(self):
        result = run("demo", [], {"QUORL_TEST_THREADS": "1", "QUORL_TEST_BACKTRACE": "1"})
        self.assertNotIn(NOTE, result.out, "no note when a backtrace is shown")
        section = result.out[result.out.index("---- demo_fail_eq stdout ----"):]
        section = section[:section.index("\n---- ", 1)]
        self.assertIn("stack backtrace:\n", section, "a backtrace in demo_fail_eq's report")
        self.assertIn("demo_fail_eq()", section, "the case's frame is named")
        self.assertNotIn("call_case_body", section, "runner frames are trimmed")
        full = run("demo", ["demo_fail_eq"], {"QUORL_TEST_BACKTRACE": "full"})
        self.assertIn("call_case_body", full.out, "a full backtrace keeps every frame")
        self.assertEqual(result.status, 101)


@needs("demo")
class TerminalColour(unittest.TestCase):
    def test_outcome_words_are_coloured_on_a_terminal_only(self):
        env = {"QUORL_TEST_THREADS": "1", "TERM": "xterm"}
        result = run_on_pty("demo", ["demo_pass"], env)
        green_ok = "\x1b[32mok\x1b(B\x1b[m"
        self.assertIn("test demo_pass ... %s\n" % green_ok, result.out, "ok is green")
        self.assertIn("test result: %s. 1 passed;" % green_ok, result.out,
                      "the result word is green")
        self.assertEqual(result.status, 0)
        result = run_on_pty("demo", ["demo_fail_eq"], env)
        self.assertIn("test demo_fail_eq ... \x1b[31mFAILED\x1b(B\x1b[m\n", result.out,
                      "FAILED is red")
        result = run_on_pty("demo", ["demo_pass"], {"QUORL_TEST_THREADS": "1",
                                                    "TERM": "no-such-terminal"})
        self.assertNotIn("\x1b", result.out, "no codes without a terminal description")
        result = run("demo", ["demo_pass"], env)
        self.assertNotIn("\x1b", result.out, "no colour on a pipe")


@needs("cli")
class CliParseRun(unittest.TestCase):
    def test_one_thread_matches_the_golden(self):
        # The one test that pins the registry's names and order (and so its
        # size); every other test asks `cli_parse --list`.
        result = run("cli", [], {"QUORL_TEST_THREADS": "1"})
        check_golden_run(self, "cli_parse", result, 0)

    def test_default_threads_print_the_golden_lines_in_any_order(self):
        result = run("cli")
        check_lines_in_any_order(self, "cli_parse.stdout", result.out)
        self.assertTrue(result.out.startswith("\nrunning %d tests\n" % len(case_names())),
                        "starts with the running line")
        self.assertTrue(result.out.endswith("\n\n"), "ends with an empty line")
        self.assertEqual((result.status, result.err), (0, ""))


# A line a lines_demo case writes, and the runner's own lines of its run
# ("ok" green where the terminal description is installed).
CASE_LINE = re.compile(r"^(lines_\w+) (\d+)\.{48} end$")
OK = r"(?:%s|ok)" % re.escape("\x1b[32mok\x1b(B\x1b[m")
RUNNER_LINE = re.compile(r"^(|running 6 tests|test (lines_\w+) \.\.\. %s|"
                         r"test result: %s\. 6 passed; 0 failed; .*)$" % (OK, OK))
UNFINISHED = "an unfinished line from lines_unfinished"
LINES_PER_CASE = 2000


@needs("lines")
class WholeLinesWithoutCapture(unittest.TestCase):
    def test_cases_running_at_once_cut_no_line(self):
        # Colour on: its codes stay inside the runner's lines too.
        result = run("lines", ["--no-capture", "--color", "always", "--test-threads", "4"],
                     {"TERM": "xterm"})
        self.assertEqual(result.status, 0, result)
        # The unfinished line goes out whole when its case ends; whatever is
        # written next follows it on the same line.
        self.assertEqual(result.out.count(UNFINISHED), 1, result.out)
        out_lines = result.out.replace(UNFINISHED, "").split("\n")
        self.assertTrue(result.err.endswith("\n"), result.err[-200:])
        case_lines = {}
        for stream, lines in (("out", out_lines), ("err", result.err[:-1].split("\n"))):
            for line in lines:
                matched = CASE_LINE.match(line)
                if matched:
                    case_lines.setdefault((stream, matched[1]), []).append(int(matched[2]))
                else:
                    self.assertTrue(stream == "out" and RUNNER_LINE.match(line),
                                    "a cut line on standard %s: %r" % (stream, line))
        self.assertEqual(
            case_lines,
            {(stream, name): list(range(LINES_PER_CASE)) for stream, name in [
                ("out", "lines_cout"), ("out", "lines_print"), ("err", "lines_cerr"),
                ("err", "lines_clog"), ("err", "lines_eprint")]},
            "every line once, in the order its case wrote them")
        self.assertEqual(sorted(RUNNER_LINE.match(line)[2] for line in out_lines
                                if line.startswith("test lines_")),
                         ["lines_cerr", "lines_clog", "lines_cout", "lines_eprint",
                          "lines_print", "lines_unfinished"])


if __name__ == "__main__":
    harness.main()
