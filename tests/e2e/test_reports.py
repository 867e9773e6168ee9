"""End-to-end tests of the machine-readable reports: JSON event lines and the
JUnit document, from the grammar cases and from the runner fixture."""

import json
import re
import unittest

import harness
from harness import UNLOCK, case_names, needs, parse_junit, run

GATE = ["-Zunstable-options"]
SECONDS = r"(0|[1-9]\d*)(\.\d*[1-9])?"  # shortest fixed text: no exponent, no trailing zero


def json_lines(output):
    """Every line parsed, after checking that each ends with a line feed."""
    assert output.endswith("\n"), output
    lines = output[:-1].split("\n")
    return lines, [json.loads(line) for line in lines]


@needs("cli")
class CliJson(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.names = case_names()
        cls.total = len(cls.names)

    def test_run_writes_a_line_per_event(self):
        # The run's start and end, and each case's start and end.
        result = run("cli", GATE + ["--format", "json"], UNLOCK)
        self.assertEqual(result.status, 0, result)
        text, events = json_lines(result.out)
        self.assertEqual(len(events), 2 + 2 * self.total)
        self.assertEqual(text[0],
                         '{ "type": "suite", "event": "started", "test_count": %d }' % self.total)
        self.assertRegex(
            text[-1], r'^\{ "type": "suite", "event": "ok", "passed": %d, "failed": 0, '
            r'"ignored": 0, "measured": 0, "filtered_out": 0, "exec_time": ' % self.total
            + SECONDS + " }$")
        started = [e["name"] for e in events if e.get("event") == "started" and "name" in e]
        ended = [e["name"] for e in events if e.get("event") == "ok" and "name" in e]
        self.assertEqual(sorted(started), self.names)
        self.assertEqual(sorted(ended), self.names)
        for name in self.names:
            self.assertLess(text.index('{ "type": "test", "event": "started", "name": "%s" }' % name),
                            text.index('{ "type": "test", "name": "%s", "event": "ok" }' % name))

    def test_single_thread_alternates_in_registry_order(self):
        result = run("cli", GATE + ["--format=json", "--test-threads", "1"], UNLOCK)
        text, _ = json_lines(result.out)
        expected = []
        for name in self.names:
            expected.append('{ "type": "test", "event": "started", "name": "%s" }' % name)
            expected.append('{ "type": "test", "name": "%s", "event": "ok" }' % name)
        self.assertEqual(text[1:-1], expected)

    def test_timing_adds_exec_time_to_case_lines(self):
        result = run("cli", GATE + ["--format", "json", "--report-time", "parse_stop"],
                     dict(UNLOCK, QUORL_TEST_TIME_INTEGRATION="60000,120000"))
        text, events = json_lines(result.out)
        self.assertEqual(len(events), 6)
        for line in text:
            if '"event": "ok"' in line and '"name"' in line:
                self.assertRegex(line, r'^\{ "type": "test", "name": "parse_stop_\w+", '
                                 r'"event": "ok", "exec_time": ' + SECONDS + " }$")

    def test_over_ensured_time_lines(self):
        result = run("cli", GATE + ["--format", "json", "--ensure-time", "parse_stop_id"],
                     dict(UNLOCK, QUORL_TEST_TIME_INTEGRATION="0,0"))
        self.assertEqual(result.status, 101, result)
        text, events = json_lines(result.out)
        self.assertRegex(text[2], r'^\{ "type": "test", "name": "parse_stop_id", "event": '
                         r'"failed", "exec_time": ' + SECONDS
                         + r', "reason": "time limit exceeded" \}$')
        self.assertEqual(events[-1]["event"], "failed")

    def test_shuffled_run_reports_its_seed(self):
        result = run("cli", GATE + ["--format", "json", "--shuffle-seed", "42"], UNLOCK)
        text, events = json_lines(result.out)
        self.assertEqual(text[0], '{ "type": "suite", "event": "started", "test_count": %d, '
                         '"shuffle_seed": 42 }' % self.total)
        self.assertEqual(len(events), 2 + 2 * self.total)

    def test_listing(self):
        result = run("cli", GATE + ["--format", "json", "--list"], UNLOCK)
        self.assertEqual(result.status, 0, result)
        text, events = json_lines(result.out)
        self.assertEqual(len(events), 2 + self.total)
        self.assertEqual(text[0], '{ "type": "suite", "event": "discovery" }')
        self.assertEqual(text[-1], '{ "type": "suite", "event": "completed", "tests": %d, '
                         '"benchmarks": 0, "total": %d, "ignored": 0 }' % (self.total, self.total))
        for line, event in zip(text[1:-1], events[1:-1]):
            self.assertRegex(line, r'^\{ "type": "test", "event": "discovered", "name": "\w+", '
                             r'"ignore": false, "ignore_message": "", "source_path": "[^"]+", '
                             r'"start_line": \d+, "start_col": \d+, "end_line": \d+, '
                             r'"end_col": \d+ \}$')
            self.assertEqual(event["start_line"], event["end_line"])
            self.assertEqual(event["end_col"] - event["start_col"], len(event["name"]))
        self.assertEqual([e["name"] for e in events[1:-1]], self.names)


@needs("cli")
class CliJunit(unittest.TestCase):
    def test_document_of_every_case(self):
        result = run("cli", GATE + ["--format", "junit"], UNLOCK)
        self.assertEqual(result.status, 0, result)
        root = parse_junit(self, result.out)
        self.assertEqual(root.tag, "testsuites")
        suite = root.find("testsuite")
        names = case_names()
        total = str(len(names))
        self.assertEqual(
            suite.attrib, {"name": "test", "package": "test", "id": "0", "errors": "0",
                           "failures": "0", "tests": total, "skipped": "0"})
        cases = suite.findall("testcase")
        self.assertEqual(len(cases), len(names))
        self.assertEqual(sorted(c.attrib["name"] for c in cases), names)
        case_text = "".join('<testcase classname="integration" name="%s" time="0"/>'
                            % c.attrib["name"] for c in cases)
        self.assertEqual(
            result.out,
            '<?xml version="1.0" encoding="UTF-8"?><testsuites><testsuite name="test" '
            'package="test" id="0" errors="0" failures="0" tests="%s" skipped="0" >' % total
            + case_text
            + "<system-out/><system-err/></testsuite></testsuites>\n")

    def test_listing_uses_the_pretty_listing(self):
        result = run("cli", GATE + ["--format", "junit", "--list"], UNLOCK)
        self.assertEqual(result.out, run("cli", ["--list"]).out)


# What the fixture's cases leave in the reports.
DEMO_PASSING = ["demo_pass", "demo_print", "demo_should_panic", "demo_should_panic_with_message",
                "demo_units::nested_pass"]
DEMO_FAILING = ["demo_fail_eq", "demo_should_panic_no_panic", "demo_should_panic_wrong_message"]
WRONG_MESSAGE_NOTE = ('panic did not contain expected string\n      panic message: "bang"\n'
                      ' expected substring: "boom"')
NO_PANIC_NOTE = re.compile(r"^test did not panic as expected at tests/runner_demo\.cpp:\d+:\d+$")
FAIL_EQ_OUTPUT = re.compile(
    r"^before the check\n\nthread 'demo_fail_eq' \(\d+\) panicked at "
    r"tests/runner_demo\.cpp:\d+:\d+:\nassertion `left == right` failed\n  left: \"a\"\n"
    r" right: \"b\"\n")


@needs("demo")
class DemoJson(unittest.TestCase):
    def events(self, extra=()):
        result = run("demo", GATE + ["--format", "json", "--test-threads", "1"] + list(extra),
                     UNLOCK)
        self.assertEqual(result.status, 101, result)
        _, events = json_lines(result.out)
        return {e["name"]: e for e in events if e.get("type") == "test" and
                e.get("event") != "started"}, events

    def test_results(self):
        by_name, events = self.events()
        self.assertEqual(events[0], {"type": "suite", "event": "started", "test_count": 9})
        for name in DEMO_PASSING:
            self.assertEqual(by_name[name], {"type": "test", "name": name, "event": "ok"})
        self.assertEqual(by_name["demo_ignored"], {"type": "test", "name": "demo_ignored",
                                                   "event": "ignored", "message": "not today"})
        fail_eq = by_name["demo_fail_eq"]
        self.assertEqual(fail_eq["event"], "failed")
        self.assertRegex(fail_eq["stdout"], FAIL_EQ_OUTPUT)
        self.assertNotIn("message", fail_eq)
        self.assertEqual(by_name["demo_should_panic_wrong_message"]["message"], WRONG_MESSAGE_NOTE)
        self.assertRegex(by_name["demo_should_panic_no_panic"]["message"], NO_PANIC_NOTE)
        last = events[-1]
        del last["exec_time"]
        self.assertEqual(last, {"type": "suite", "event": "failed", "passed": 5, "failed": 3,
                                "ignored": 1, "measured": 0, "filtered_out": 0})

    def test_show_output_adds_passed_output(self):
        by_name, _ = self.events(["--show-output"])
        self.assertEqual(by_name["demo_print"]["stdout"], "out line\nerr line\n")
        self.assertNotIn("stdout", by_name["demo_pass"])
        plain, _ = self.events()
        self.assertNotIn("stdout", plain["demo_print"])

    def test_ignored_cases_run_when_included(self):
        result = run("demo", GATE + ["--format", "json", "--include-ignored", "--exact",
                                     "demo_ignored"], UNLOCK)
        self.assertEqual(result.status, 0, result)
        _, events = json_lines(result.out)
        self.assertIn({"type": "test", "name": "demo_ignored", "event": "ok"}, events)

    def test_listing_reports_the_ignore_flag(self):
        result = run("demo", GATE + ["--format", "json", "--list"], UNLOCK)
        _, events = json_lines(result.out)
        ignored = [e for e in events if e.get("name") == "demo_ignored"][0]
        self.assertIs(ignored["ignore"], True)
        self.assertEqual(ignored["ignore_message"], "not today")
        self.assertEqual(events[-1], {"type": "suite", "event": "completed", "tests": 9,
                                      "benchmarks": 0, "total": 9, "ignored": 1})


@needs("demo")
class DemoJunit(unittest.TestCase):
    def document(self, extra=()):
        result = run("demo", GATE + ["--format", "junit"] + list(extra), UNLOCK)
        self.assertEqual(result.status, 101, result)
        root = parse_junit(self, result.out)
        return result.out, root.find("testsuite")

    def test_document(self):
        text, suite = self.document()
        self.assertEqual((suite.get("failures"), suite.get("tests"), suite.get("skipped")),
                         ("3", "9", "1"))
        cases = {(c.get("classname"), c.get("name")): c for c in suite.findall("testcase")}
        self.assertEqual(len(cases), 8)  # the ignored case is left out
        self.assertIn(("demo_units", "nested_pass"), cases)
        for name in DEMO_PASSING:
            if "::" not in name:
                self.assertEqual(list(cases[("integration", name)]), [])
        fail_eq = cases[("integration", "demo_fail_eq")]
        self.assertEqual(fail_eq.find("failure").attrib, {"type": "assert"})
        # The CDATA blocks and &#xA; references read back as the captured text.
        self.assertRegex(fail_eq.find("system-out").text, FAIL_EQ_OUTPUT)
        wrong = cases[("integration", "demo_should_panic_wrong_message")].find("failure")
        self.assertEqual(wrong.get("message"), WRONG_MESSAGE_NOTE)
        self.assertIn('message="panic did not contain expected string&#xA;      panic message: '
                      '&quot;bang&quot;&#xA; expected substring: &quot;boom&quot;" type="assert"/>',
                      text)
        no_panic = cases[("integration", "demo_should_panic_no_panic")].find("failure")
        self.assertRegex(no_panic.get("message"), NO_PANIC_NOTE)
        self.assertIn("<![CDATA[before the check]]>&#xA;&#xA;<![CDATA[thread 'demo_fail_eq' (",
                      text)

    def test_show_output_adds_passed_output(self):
        _, suite = self.document(["--show-output"])
        printed = [c for c in suite.findall("testcase") if c.get("name") == "demo_print"][0]
        self.assertEqual(printed.find("system-out").text, "out line\nerr line\n")


if __name__ == "__main__":
    harness.main()
