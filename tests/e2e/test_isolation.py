#!/usr/bin/env python3
"""End-to-end tests of cases run each in a process of its own
(QUORL_TEST_ISOLATE) and of the time limit of a case
(QUORL_TEST_CASE_TIMEOUT). Whatever ends a case's process (a signal, an
exit, std::terminate, the time limit) fails that case alone, with what it
wrote and a note naming why, in every format; the run goes on and ends
with 101. In the runner's own process a case over its time limit stops the
run instead. A stop ends the workers, a runner killed outright leaves none
behind, and a worker has no descriptor but its pipes. While its workers
run their cases the run sleeps: its own CPU time does not grow with theirs.
The fixtures are tests/crash_demo.cpp and tests/fault_demo.cpp; the tests
wait on output, never on durations."""
import json
import os
import re
import signal
import subprocess
import tempfile
import time
import unittest

import harness
import test_crashes
import test_faults
import test_stop
from harness import (NOTE, TIMEOUT, UNLOCK, EXECUTABLES, listed_names, needs, parse_junit,
                     read_until, report_formats, run, start, wait_until)

ISOLATE = {"QUORL_TEST_ISOLATE": "1"}
IN_PROCESS = {"QUORL_TEST_ISOLATE": "0"}
PASSING = ["crash_ok", "crash_ok2"]
REPORT = r"\nthread '%s' \(\d+\) panicked at tests/crash_demo\.cpp:%s:\n%s\n"


class Ending:
    """A way for a case's process to end: its case, the note of its
    report, the failure report the case leaves in its output (a pattern,
    empty for none) and the sanitizers that end the process their own way
    before the runner hears of it."""

    def __init__(self, case, note, report="", sanitizers_end_it=()):
        self.case, self.note, self.report = case, note, report
        self.sanitizers_end_it = sanitizers_end_it

    def skip_reason(self):
        ending = sorted(set(self.sanitizers_end_it) & harness.sanitizers("crash"))
        if ending:
            return "under the %s sanitizer, %s ends its own way" % (" and ".join(ending), self.case)
        return None

    def output(self):
        """What the case leaves as its output, as a pattern: the line it
        writes before it dies, then its failure report if any."""
        return re.escape(captured_line(self.case)) + self.report


def captured_line(case):
    """The line a crash_demo case writes before it dies, from its source."""
    return test_crashes.Way(case, 0, "").captured()


def signal_ending(way):
    """A crash of test_crashes: the note names its signal as the crash
    report did ("received SIGSEGV: stack overflow")."""
    cause = way.message[len("received "):]
    return Ending(way.case, "the case's process was ended by " + cause,
                  sanitizers_end_it=way.sanitizers_end_it)


def terminate_ending():
    # std::terminate's report goes into the capture, as in the runner's
    # process, the backtrace note after it (the run's first report).
    place = harness.declaration("crash_demo.cpp", "crash_terminate")
    report = REPORT % ("crash_terminate", place, re.escape(test_crashes.TERMINATED.message))
    return Ending("crash_terminate", "the case's process exited with status 101",
                  report + re.escape(NOTE))


ENDINGS = ([signal_ending(way) for way in test_crashes.SIGNALED]
           + [terminate_ending(), Ending("crash_exit", "the case's process exited with status 3"),
              # A thread the case started: the crash is its case's.
              Ending("crash_thread",
                     "the case's process was ended by SIGSEGV: invalid memory reference",
                     sanitizers_end_it=test_crashes.SANITIZED)])


# --- what each format says of a case ---------------------------------------------
# Each answers, for the case `name`, its result word ("ok" or "failed"), its
# output and its note (None for none).

def console_case(out, name, failed_line):
    if failed_line % name not in out:
        return "ok", "", None
    # Each output is followed by a line feed, a note ends it.
    section = re.search(r"\n---- %s stdout ----\n(.*?)(?:note: ([^\n]*))?\n(?=---- |\nfailures:\n)"
                        % re.escape(name), out, re.DOTALL)
    assert section, out
    return "failed", section.group(1), section.group(2)


def pretty_case(test, out, name):
    return console_case(out, name, "test %s ... FAILED\n")


def terse_case(test, out, name):
    return console_case(out, name, "%s --- FAILED\n")


def json_case(test, out, name):
    events = [json.loads(line) for line in out.splitlines()]  # every line parses
    test.assertEqual(events[-1]["type"], "suite", "the closing event")
    ended = [e for e in events if e.get("name") == name and e.get("event") != "started"]
    test.assertEqual(len(ended), 1, events)
    return ended[0]["event"], ended[0].get("stdout", ""), ended[0].get("message")


def junit_case(test, out, name):
    case = parse_junit(test, out).find("testsuite").find("testcase[@name='%s']" % name)
    failure = case.find("failure")
    if failure is None:
        return "ok", "", None
    system_out = case.find("system-out")
    return "failed", system_out.text if system_out is not None else "", failure.get("message")


CASE_OF_FORMAT = {"pretty": pretty_case, "terse": terse_case, "json": json_case,
                  "junit": junit_case}


@needs("crash")
class Endings(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.junit = os.path.join(folder.name, "test.xml")

    def check_run(self, ending, name, threads):
        """Runs `ending`'s case between two that pass, isolated, in the
        format `name`: it alone fails, with its output and its note, in the
        output and in the JUnit file alike; the run ends with 101."""
        env = dict(UNLOCK, QUORL_TEST_THREADS=threads, XML_OUTPUT_FILE=self.junit, **ISOLATE)
        args = ["--exact", PASSING[0], ending.case, PASSING[1]]
        if os.path.exists(self.junit):
            os.remove(self.junit)  # the last run's
        result = run("crash", test_crashes.format_args(name) + args, env)
        self.assertEqual(result.status, 101, result)
        self.assertEqual(result.err, "", result)
        case_of = CASE_OF_FORMAT.get(name)
        self.assertIsNotNone(case_of, "no check for the format %s" % name)
        self.assertTrue(os.path.exists(self.junit), "the run wrote no JUnit file")
        with open(self.junit, encoding="utf-8") as document:
            written = document.read()
        for out, of in ((result.out, case_of), (written, junit_case)):
            for passing in PASSING:
                self.assertEqual(of(self, out, passing), ("ok", "", None), out)
            word, output, note = of(self, out, ending.case)
            self.assertEqual((word, note), ("failed", ending.note), out)
            self.assertRegex(output, r"\A" + ending.output() + r"\Z")

    def test_each_ending_fails_its_case_alone_in_each_format(self):
        for ending in ENDINGS:
            for name in report_formats("crash"):
                for threads in ("1", "2"):
                    with self.subTest(case=ending.case, format=name, threads=threads):
                        if ending.skip_reason():
                            self.skipTest(ending.skip_reason())
                        self.check_run(ending, name, threads)

    def test_the_runner_ends_itself(self):
        # It removes the premature-exit file, as after any run it ends.
        path = os.path.join(os.path.dirname(self.junit), "premature_exit")
        ending = ENDINGS[0]
        result = run("crash", ["--exact", ending.case],
                     dict(ISOLATE, TEST_PREMATURE_EXIT_FILE=path))
        self.assertEqual(result.status, 101, result)
        self.assertFalse(os.path.exists(path))

    def test_without_capture(self):
        # The line went out as it was written; the note stands alone.
        ending = next(e for e in ENDINGS if e.case == "crash_null")
        if ending.skip_reason():
            self.skipTest(ending.skip_reason())
        result = run("crash", ["--nocapture", "--exact", ending.case], ISOLATE)
        self.assertEqual(result.status, 101, result)
        self.assertIn(captured_line(ending.case), result.out)
        self.assertEqual(pretty_case(self, result.out, ending.case), ("failed", "", ending.note))

    def test_the_backtrace_note_follows_one_report_of_the_run(self):
        # Its flag is shared by the workers: once, after whichever of the
        # two failure reports comes first, each in a worker of its own.
        result = run("demo", ["--exact", "demo_fail_eq", "demo_should_panic_wrong_message"],
                     dict(ISOLATE, QUORL_TEST_THREADS="2"))
        self.assertEqual(result.status, 101, result)
        self.assertEqual(result.out.count("panicked at"), 2, result.out)
        self.assertEqual(result.out.count(NOTE), 1, result.out)


@needs("crash", "faults")
class TimeLimit(unittest.TestCase):
    LIMIT = {"QUORL_TEST_CASE_TIMEOUT": "1"}
    NOTE = "the case was still running after its time limit of 1s"

    def test_isolated_the_case_fails_and_the_run_goes_on(self):
        # crash_hang first, on the one thread: its worker is ended and
        # replaced, and the cases after it run.
        for name in report_formats("crash"):
            with self.subTest(format=name):
                env = dict(UNLOCK, QUORL_TEST_THREADS="1", **ISOLATE, **self.LIMIT)
                args = test_crashes.format_args(name) + ["--exact", "crash_hang"] + PASSING
                result = run("crash", args, env)
                self.assertEqual(result.status, 101, result)
                case_of = CASE_OF_FORMAT[name]
                self.assertEqual(case_of(self, result.out, "crash_hang"),
                                 ("failed", captured_line("crash_hang"), self.NOTE))
                for passing in PASSING:
                    self.assertEqual(case_of(self, result.out, passing), ("ok", "", None))

    def test_in_process_the_run_stops(self):
        # One thread: the run stops at crash_hang; the cases after it never
        # start and count as filtered out.
        size = len(listed_names(run("crash", ["--list"]).out))
        result = run("crash", ["--test-threads", "1", "--exact", "crash_hang"] + PASSING,
                     dict(IN_PROCESS, **self.LIMIT))
        self.assertEqual(result.status, 101, result)  # not a signal
        self.assertEqual(pretty_case(self, result.out, "crash_hang"),
                         ("failed", captured_line("crash_hang"), self.NOTE))
        self.assertIn("\ntest result: FAILED. 0 passed; 1 failed; 0 ignored; 0 measured; "
                      "%d filtered out;" % (size - 1), result.out)
        # Two threads: the case still running besides is stopped, its note
        # naming the limit that stopped the run.
        result = run("faults", ["--test-threads", "2", "--exact", "fault_block", "fault_hang"],
                     dict(IN_PROCESS, **self.LIMIT))
        self.assertEqual(result.status, 101, result)
        self.assertEqual(pretty_case(self, result.out, "fault_block"),
                         ("failed", "written before blocking\nand a line not finished\n",
                          self.NOTE))
        word, output, note = pretty_case(self, result.out, "fault_hang")
        self.assertEqual((word, output), ("failed", ""))
        self.assertRegex(note, r"^the run was stopped by fault_block's time limit of 1s after "
                               r"the case had run for \d+\.\d{3}s$")

    def test_an_invalid_value_is_refused_before_any_case_runs(self):
        for value in ("0", "-1", "1.5", "x", "", "4294967296", "99999999999999999999999"):
            for args in ([], ["--list"]):
                with self.subTest(value=value, args=args):
                    result = run("crash", args + ["crash_ok"], {"QUORL_TEST_CASE_TIMEOUT": value})
                    self.assertEqual(result.status, 101, result)
                    self.assertEqual(result.out, "")
                    self.assertEqual(result.err,
                                     "error: QUORL_TEST_CASE_TIMEOUT is `%s`, should be a whole "
                                     "number of seconds from 1 to 4294967295\n" % value)


def children(pid):
    """The processes whose parent is `pid`, by their /proc entries."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as stat:
                    fields = stat.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if int(fields[1]) == pid:
                found.append(int(entry))
    return found


def gone(pid):
    """Whether process `pid` has ended (reaped, or a zombie)."""
    try:
        with open("/proc/%d/stat" % pid) as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True


def stop_signals(pid, which):
    """The stop signals in the mask `which` ("SigBlk", "SigCgt", ...) of
    process `pid`'s /proc status."""
    with open("/proc/%d/status" % pid) as status:
        mask = next(int(line.split()[1], 16) for line in status if line.startswith(which + ":"))
    return [sig.name for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP)
            if mask & (1 << (sig - 1))]


@needs("faults")
class Workers(unittest.TestCase):
    def start_blocked(self, args, **popen):
        """Starts fault_demo isolated with `args`, and waits until
        fault_block says it is blocked: answers the process, what it wrote
        on standard error and its workers."""
        proc = start("faults", args, ISOLATE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                     preexec_fn=test_stop.default_actions, **popen)
        self.addCleanup(self.end, proc)
        err = read_until(proc, proc.stderr, b"fault_block is blocked\n")
        workers = children(proc.pid)
        self.assertTrue(workers, "no worker of %d" % proc.pid)
        return proc, err, workers

    @staticmethod
    def end(proc):
        if proc.poll() is None:
            proc.kill()
        proc.communicate()

    def test_a_stop_to_the_process_group_is_reported_and_ends_the_workers(self):
        # Ctrl-C reaches every process of the group: the workers catch it
        # and go on (blocking nothing, which what their cases start would
        # inherit), the run reports the stopped cases with what they wrote,
        # ends its workers, and ends by the signal.
        # Two at once whatever the machine has: both cases are running.
        proc, err, workers = self.start_blocked(
            ["--exact", "--test-threads", "2", "fault_block", "fault_hang"],
            start_new_session=True)
        for worker in workers:
            # A worker whose case has not started yet may still be starting:
            # until it runs its program it has the run's handlers and blocks
            # every signal. Then it catches the stop signals and blocks none.
            wait_until(lambda: (stop_signals(worker, "SigCgt"), stop_signals(worker, "SigBlk"))
                       == (["SIGTERM", "SIGINT", "SIGHUP"], []),
                       "worker %d to catch the stop signals and block none" % worker, proc)
        os.killpg(proc.pid, signal.SIGINT)
        out, rest = proc.communicate(timeout=TIMEOUT)
        self.assertEqual(proc.returncode, -signal.SIGINT, (out, err + rest))
        out = out.decode()
        stopped = r"^the run was stopped by SIGINT after the case had run for \d+\.\d{3}s$"
        for name, written in (("fault_block", "written before blocking\nand a line not finished\n"),
                              ("fault_hang", "")):
            word, output, note = pretty_case(self, out, name)
            self.assertEqual((word, output), ("failed", written), out)
            self.assertRegex(note, stopped)
        self.assertRegex(out, r"\ntest result: FAILED\. 0 passed; 2 failed;")
        for worker in workers:
            self.assertTrue(gone(worker), "worker %d outlived the run" % worker)

    def test_no_worker_outlives_a_runner_killed_outright(self):
        proc, _, workers = self.start_blocked(["--exact", "fault_block", "fault_hang"])
        proc.kill()
        proc.wait(timeout=TIMEOUT)
        for worker in workers:
            wait_until(lambda: gone(worker), "worker %d to end with its runner" % worker)


def own_cpu_seconds(proc):
    """Waits for `proc` to end (TIMEOUT at most, then kills it) and answers
    the CPU time, user and system, that its own threads took, that of its
    children aside: what /proc says of it once it has ended, before it is
    reaped."""
    wait_until(lambda: os.waitid(os.P_PID, proc.pid, os.WEXITED | os.WNOHANG | os.WNOWAIT),
               "process %d to end" % proc.pid, proc)
    with open("/proc/%d/stat" % proc.pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


@needs("faults")
class Waiting(unittest.TestCase):
    SLEEP = 2.0  # seconds

    def run_measured(self, sleep):
        """An isolated run of fault_sleep, sleeping `sleep` seconds, beside
        fault_pass, whose worker ends first, and fault_ignored, whose report
        the run sends itself, waking its wait: the run's own CPU time and
        how long it ran."""
        began = time.monotonic()
        proc = start("faults", ["--test-threads", "2", "--exact", "fault_pass", "fault_sleep",
                                "fault_ignored"],
                     dict(ISOLATE, FAULT_DEMO_SLEEP_MS=str(round(sleep * 1000))),
                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(Workers.end, proc)
        cpu = own_cpu_seconds(proc)
        ran = time.monotonic() - began
        result = harness.finish(proc)
        self.assertEqual(result.status, 0, result)
        self.assertIn("\ntest result: ok. 2 passed; 0 failed; 1 ignored;", result.out)
        return cpu, ran

    def test_the_run_sleeps_while_its_workers_run_cases(self):
        # A wait that spins instead of sleeping (a poll that does not wait,
        # on a wake-up taken for new, on the pidfd of a worker gone) takes
        # a whole processor for as long as the case sleeps, or its share of
        # one on a busy machine: a tenth of the sleep is far from both. The
        # same run with a case that does not sleep is what the rest of the
        # run costs. CPU time, which the load does not lengthen, never the
        # clock.
        baseline, _ = self.run_measured(0)
        cpu, ran = self.run_measured(self.SLEEP)
        self.assertGreaterEqual(ran, self.SLEEP)
        self.assertLess(cpu - baseline, 0.1 * self.SLEEP,
                        "the run took %.2f s of CPU time while its case slept %.1f s (%.2f s "
                        "without the sleep)" % (cpu, self.SLEEP, baseline))


@needs("crash")
class Descriptors(unittest.TestCase):
    def test_a_worker_has_its_pipes_alone(self):
        # A descriptor the runner was given does not reach the case; in the
        # runner's own process it does.
        read_end, write_end = os.pipe()
        self.addCleanup(os.close, read_end)
        self.addCleanup(os.close, write_end)
        for env, extra in ((ISOLATE, []), (IN_PROCESS, [write_end])):
            with self.subTest(env=env):
                result = run("crash", ["--show-output", "--exact", "crash_descriptors"], env,
                             pass_fds=(write_end,))
                self.assertEqual(result.status, 0, result)
                listed = re.search(r"^open: ([\d ]+)$", result.out, re.MULTILINE)
                self.assertIsNotNone(listed, result)
                opened = sorted(int(fd) for fd in listed.group(1).split())
                if env is ISOLATE:
                    # Its two pipes, high above the descriptors a case expects.
                    self.assertEqual(opened[:3], [0, 1, 2])
                    self.assertEqual(len(opened), 5, opened)
                    self.assertEqual(opened[4], opened[3] + 1)
                    self.assertGreater(opened[3], 9)
                else:
                    self.assertTrue(set([0, 1, 2] + extra) <= set(opened), opened)

    def test_a_process_the_case_leaves_behind_holds_up_nothing(self):
        # crash_orphan's child has every descriptor of its worker and lives
        # until its standard input ends: the run still sees the worker end,
        # reports the case and ends, the child still there.
        proc = start("crash", ["--exact", "crash_orphan", "crash_ok"], ISOLATE,
                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)

        def release():  # the child ends with its input
            proc.stdin.close()
            proc.stdin = None
            proc.communicate(timeout=TIMEOUT)

        self.addCleanup(release)
        out = read_until(proc, proc.stdout, b"\ntest result: ").decode()
        # Not harness.finish or wait_until: their kill reads the pipes to
        # their end, which the child holds until release().
        try:
            status = proc.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            proc.kill()
            raise AssertionError("the run waited for crash_orphan's child: %s" % out)
        self.assertEqual(status, 101, out)
        left = re.search(r"^crash_orphan left (\d+) behind$", out, re.MULTILINE)
        self.assertIsNotNone(left, out)
        self.assertFalse(gone(int(left.group(1))), "the child should still be there")
        self.assertEqual(pretty_case(self, out, "crash_orphan"),
                         ("failed", left.group(0) + "\n",
                          "the case's process exited with status 3"))
        self.assertEqual(pretty_case(self, out, "crash_ok"), ("ok", "", None))


@needs("crash")
class ForceRunInProcess(unittest.TestCase):
    def test_the_option_wins_over_the_variable(self):
        # In the runner's process, a crash ends it by its signal.
        way = next(w for w in test_crashes.SIGNALED if w.case == "crash_abort")
        result = run("crash", ["-Zunstable-options", "--force-run-in-process", "--exact",
                               way.case], dict(UNLOCK, **ISOLATE))
        self.assertEqual(result.status, way.status, result)
        self.assertRegex(result.err, way.report())


@needs("cli")
class ProcessLimit(unittest.TestCase):
    def test_cases_run_in_process_when_no_worker_can_start(self):
        # The limit forbids a worker as it forbids a thread: each case runs
        # in the runner's process, on its own thread.
        with tempfile.TemporaryDirectory() as folder:
            exe, user, limit = test_faults.limited_runner(EXECUTABLES["cli"], folder)
            # Leak checking stops the world from a thread of its own, which
            # the limit forbids.
            env = dict(ISOLATE, QUORL_TEST_THREADS="2",
                       ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0")
            result = run("cli", [], env, executable=exe, user=user, preexec_fn=limit, cwd=folder)
        self.assertEqual(result.status, 0, result)
        total = len(harness.case_names())
        self.assertIn("\ntest result: ok. %d passed; 0 failed;" % total, result.out)
        self.assertEqual(result.err, "")


if __name__ == "__main__":
    harness.main()
