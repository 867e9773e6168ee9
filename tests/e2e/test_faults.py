#!/usr/bin/env python3
"""End-to-end tests of the fault paths: a standard output that is closed,
full or whose reader goes away; a log file that cannot be created; the
thread limit; a case that ends in std::terminate; invalid environment
values; arguments that are not UTF-8. None of them may end a process by a
signal or leave it hanging. The fixture fault_demo is tests/fault_demo.cpp."""
import os
import pwd
import re
import resource
import shutil
import subprocess
import tempfile
import unittest

import harness
from harness import (EXECUTABLES, IO_ERROR, NOTE, SINKS, TIMEOUT, UNLOCK, Result, case_names,
                     needs, read_until, report_formats, run, run_into, start)

LOGFILE_WARNING = "warning: `--logfile` is deprecated"


# --- standard output: closed, full, reader gone --------------------------------

# (name, arguments, environment) of the runner_demo command lines that write
# to standard output: these, and each report format's run and listing.
WRITERS = [
    ("run", [], {"QUORL_TEST_THREADS": "1"}),
    ("run threads", [], {"QUORL_TEST_THREADS": "4"}),
    ("quiet", ["-q"], {"QUORL_TEST_THREADS": "1"}),
    ("list", ["--list"], {}),
    ("help", ["--help"], {}),
    ("logfile warning", ["--logfile", os.devnull, "demo_pass"], {}),
]


def format_writers():
    """A run, with one thread and with two, and a listing in each report
    format."""
    gate = ["-Zunstable-options", "--format"]
    return [row for name in report_formats("demo") for row in (
        ("run " + name, gate + [name], dict(UNLOCK, QUORL_TEST_THREADS="1")),
        ("run threads " + name, gate + [name], dict(UNLOCK, QUORL_TEST_THREADS="2")),
        ("list " + name, gate + [name, "--list"], UNLOCK))]


@needs("demo")
class Output(unittest.TestCase):
    def test_every_writer_into_every_bad_sink(self):
        for sink, description in SINKS.items():
            if sink == "full" and not os.path.exists("/dev/full"):
                continue
            for name, args, env in WRITERS + format_writers():
                with self.subTest(sink=sink, writer=name):
                    result = run_into(sink, "demo", args, env)
                    self.assertEqual(result.status, 101, result)  # negative: a signal
                    self.assertEqual(result.err, IO_ERROR + description + "\n")

    def reader_leaves(self, args, wait_for):
        """Runs fault_demo, reads its output up to `wait_for`, then closes
        the reading end and the process's standard input (which lets
        fault_wait_stdin return, so the runner writes again)."""
        proc = start("faults", args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                     stderr=subprocess.PIPE)
        seen = read_until(proc, proc.stdout, wait_for)
        proc.stdout.close()
        proc.stdin.close()
        try:
            err = proc.stderr.read()
            status = proc.wait(timeout=TIMEOUT)
        finally:
            if proc.poll() is None:
                proc.kill()
            proc.stderr.close()
        return Result(status, seen, err, proc.pid)

    @needs("faults")
    def test_reader_leaves_during_a_run(self):
        # One thread: the case's start line is out, its result line fails.
        result = self.reader_leaves(["--test-threads", "1", "--exact", "fault_wait_stdin"],
                                    b"test fault_wait_stdin ... ")
        self.assertEqual(result.status, 101, result)
        self.assertEqual(result.err, IO_ERROR + SINKS["gone"] + "\n")
        # Two threads, one case that never ends: the write error ends the
        # process without waiting for it.
        result = self.reader_leaves(
            ["--test-threads", "2", "--exact", "fault_wait_stdin", "fault_hang"],
            b"running 2 tests\n")
        self.assertEqual(result.status, 101, result)
        self.assertEqual(result.err, IO_ERROR + SINKS["gone"] + "\n")


# --- log file ------------------------------------------------------------------

@needs("faults")
class LogFile(unittest.TestCase):
    def test_log_file_that_cannot_be_created(self):
        with tempfile.TemporaryDirectory() as folder:
            a_file = os.path.join(folder, "file")
            with open(a_file, "w"):
                pass
            paths = [
                ("/nonexistent-quorl-dir/sub/log.txt", "No such file or directory (os error 2)"),
                (folder, "Is a directory (os error 21)"),
                (os.path.join(a_file, "log.txt"), "Not a directory (os error 20)"),
            ]
            # fault_terminate would end the process with its own report if it ran.
            for mode in ([], ["--list"]):
                for path, description in paths:
                    with self.subTest(mode=mode, path=path):
                        result = run("faults", mode + ["--logfile", path, "fault_terminate"])
                        self.assertEqual(result.status, 101, result)
                        # A listing's warning ends its own line.
                        self.assertEqual(result.out, LOGFILE_WARNING + "\n" * len(mode))
                        self.assertEqual(result.err, IO_ERROR + description + "\n")


# --- thread limit --------------------------------------------------------------

def limited_runner(exe, folder):
    """A copy of `exe` that the unprivileged user can run, the command's
    user (root is exempt from RLIMIT_NPROC) and a preexec_fn that allows the
    process no thread besides its own."""
    user = None
    if os.geteuid() == 0:
        try:
            user = pwd.getpwnam("nobody").pw_uid
        except KeyError:
            raise unittest.SkipTest("root is exempt from the limit and there is no user nobody")
        exe = shutil.copy(exe, os.path.join(folder, os.path.basename(exe)))
        os.chmod(folder, 0o755)
        os.chmod(exe, 0o755)

    def limit():
        # After the change of user: this process is the user's one and only.
        resource.setrlimit(resource.RLIMIT_NPROC, (1, 1))

    return exe, user, limit


@needs("cli", "demo")
class ThreadLimit(unittest.TestCase):
    def run_limited(self, which, args, env):
        with tempfile.TemporaryDirectory() as folder:
            exe, user, limit = limited_runner(EXECUTABLES[which], folder)
            extra = dict(env)
            # Leak checking stops the world from a thread of its own, which
            # the limit forbids; the runner's own threads are what is tested.
            extra["ASAN_OPTIONS"] = os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
            result = run(which, args, extra, executable=exe, user=user, preexec_fn=limit,
                         cwd=folder)
            return result.pid, result

    def test_cases_run_on_the_current_thread(self):
        for threads in ("1", "4"):
            with self.subTest(threads=threads):
                _, result = self.run_limited("cli", [], {"QUORL_TEST_THREADS": threads})
                self.assertEqual(result.status, 0, result)
                total = len(case_names())
                self.assertEqual(result.out.count(" ... ok\n"), total, result)
                self.assertIn("\ntest result: ok. %d passed; 0 failed;" % total, result.out)
                self.assertEqual(result.err, "")

    def test_failure_report_names_the_process_thread(self):
        # The case failed on the process's own thread: its id is the pid.
        pid, result = self.run_limited("demo", ["demo_fail_eq"], {"QUORL_TEST_THREADS": "2"})
        self.assertEqual(result.status, 101, result)
        self.assertIn("\nthread 'demo_fail_eq' (%d) panicked at tests/runner_demo.cpp:" % pid,
                      result.out)
        self.assertIn("\ntest result: FAILED. 0 passed; 1 failed;", result.out)


# --- std::terminate in a case --------------------------------------------------

@needs("faults")
class Terminate(unittest.TestCase):
    CASES = [
        # (case, its captured output, the message of its failure report)
        ("fault_terminate", "out before terminate\nerr before terminate\n",
         "terminate called without an active exception"),
        ("fault_noexcept", "before the escape\n", "escaped a noexcept function"),
    ]

    def test_captured_output_then_report(self):
        for name, captured, message in self.CASES:
            place = harness.declaration("fault_demo.cpp", name)
            report = (r"\A\nthread '%s' \(\d+\) panicked at tests/fault_demo.cpp:%s:\n"
                      % (name, place) + re.escape(message + "\n" + NOTE) + r"\Z")
            with self.subTest(case=name):
                result = run("faults", ["--exact", name], {"QUORL_TEST_THREADS": "2"})
                self.assertEqual(result.status, 101, result)
                self.assertEqual(result.out, "\nrunning 1 test\n" + captured)
                self.assertRegex(result.err, report)
                # Both streams into one pipe: the output comes first.
                merged = run("faults", ["--exact", name], {"QUORL_TEST_THREADS": "1"},
                             stderr=subprocess.STDOUT)
                self.assertEqual(merged.status, 101, merged)
                self.assertTrue(merged.out.startswith(
                    "\nrunning 1 test\ntest %s ... %s\nthread '%s' (" % (name, captured, name)),
                    merged)

    def test_terminate_while_another_case_runs(self):
        result = run("faults", ["--exact", "fault_hang", "fault_terminate"],
                      {"QUORL_TEST_THREADS": "2"})
        self.assertEqual(result.status, 101, result)
        self.assertIn("out before terminate\nerr before terminate\n", result.out)
        self.assertIn("\nthread 'fault_terminate' (", result.err)


# --- environment ---------------------------------------------------------------

REPORT_HEAD = re.compile(r"\A\nthread 'main' \((\d+)\) panicked at runner/[\w.]+:\d+:\d+:\n")

# (arguments, environment, message of the main thread's failure report)
INVALID_VALUES = (
    [([], {"QUORL_TEST_THREADS": v},
      "QUORL_TEST_THREADS is `%s`, should be a positive integer." % v)
     for v in ("abc", "0", "", "-1", "1.5", " 2", "99999999999999999999999")]
    + [(["-Zunstable-options"], dict(UNLOCK, QUORL_TEST_SHUFFLE_SEED=v),
        "QUORL_TEST_SHUFFLE_SEED is `%s`, should be a number." % v)
       for v in ("abc", "", "-1", "18446744073709551616", "0x10")]
    + [(["-Zunstable-options", flag], dict(UNLOCK, **{var: value}), message % dict(var=var))
       for flag in ("--report-time", "--ensure-time")
       for var in ("QUORL_TEST_TIME_UNIT", "QUORL_TEST_TIME_INTEGRATION",
                   "QUORL_TEST_TIME_DOCTEST")
       for value, message in (
           ("100", "Duration variable %(var)s expected to have 2 numbers separated by comma, "
                   "but got 100"),
           ("", "Duration variable %(var)s expected to have 2 numbers separated by comma, "
                "but got "),
           ("1,x", "Duration value in variable %(var)s is expected to be a number, but got x"),
           ("-1,5", "Duration value in variable %(var)s is expected to be a number, but got -1"),
           ("5,4", "Test execution warn time should be less or equal to the critical time"))]
)


@needs("demo")
class Environment(unittest.TestCase):
    def test_invalid_values_stop_the_main_thread(self):
        for args, env, message in INVALID_VALUES:
            with self.subTest(args=args, env=env):
                result = run("demo", args, env)
                self.assertEqual(result.status, 101, result)
                self.assertEqual(result.out, "")
                head = REPORT_HEAD.match(result.err)
                self.assertIsNotNone(head, result)
                self.assertEqual(int(head.group(1)), result.pid)  # the main thread's id
                self.assertEqual(result.err[head.end():], message + "\n" + NOTE)

    def test_listing_needs_no_thread_count(self):
        # An invalid thread count stops a run when it starts; a listing
        # never needs the count.
        for value in ("abc", "0"):
            with self.subTest(value=value):
                result = run("demo", ["--list", "demo_pass"], {"QUORL_TEST_THREADS": value})
                self.assertEqual(result.status, 0, result)
                self.assertEqual(result.out, "demo_pass: test\n\n1 test, 0 benchmarks\n")
                self.assertEqual(result.err, "")

    def test_thread_that_cannot_start(self):
        # A stack no thread can have: a refusal other than the thread limit
        # stops the run on the main thread, after the run's first line.
        for threads in ("1", "2"):
            with self.subTest(threads=threads):
                result = run("demo", ["demo_pass"], {"QUORL_TEST_MIN_STACK": str(2**64 - 1),
                                                     "QUORL_TEST_THREADS": threads})
                self.assertEqual(result.status, 101, result)
                self.assertIn(result.out, ("\nrunning 1 test\n",
                                           "\nrunning 1 test\ntest demo_pass ... "))
                head = REPORT_HEAD.match(result.err)
                self.assertIsNotNone(head, result)
                self.assertEqual(int(head.group(1)), result.pid)
                self.assertRegex(result.err[head.end():],
                                 r"\Afailed to spawn thread to run test: [^\n]+ \(os error \d+\)\n"
                                 + re.escape(NOTE) + r"\Z")

    def test_values_that_are_not_used_or_not_utf8(self):
        ok_one = "\ntest result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; 8 filtered out;"
        rows = [
            # An invalid stack size keeps the default.
            ([], {"QUORL_TEST_MIN_STACK": "abc"}),
            ([], {"QUORL_TEST_MIN_STACK": "-1"}),
            ([], {"QUORL_TEST_MIN_STACK": "99999999999999999999999"}),
            # A value that is not UTF-8 counts as unset.
            ([], {"QUORL_TEST_THREADS": b"\xff"}),
            (["-Zunstable-options"], dict(UNLOCK, QUORL_TEST_SHUFFLE_SEED=b"\xfe")),
            (["-Zunstable-options", "--ensure-time"], dict(UNLOCK, QUORL_TEST_TIME_UNIT=b"\xc3")),
            ([], {"QUORL_TEST_BACKTRACE": b"\xff"}),
        ]
        for args, env in rows:
            with self.subTest(args=args, env=env):
                result = run("demo", args + ["--exact", "demo_pass"], env)
                self.assertEqual(result.status, 0, result)
                self.assertTrue(result.out.startswith("\nrunning 1 test\n"), result)
                self.assertIn(ok_one, result.out)
                self.assertEqual(result.err, "")
        # Without a valid unlock value the gate stays shut.
        result = run("demo", ["-Zunstable-options"], {"QUORL_TEST_UNSTABLE": b"\xff"})
        self.assertEqual(result.status, 101, result)
        self.assertEqual(result.err,
                         "error: the option `Z` is only accepted on the nightly compiler\n")


# --- arguments that are not UTF-8 ----------------------------------------------

@needs("demo", "quorl-parse")
class NotUtf8(unittest.TestCase):
    def test_runner_refuses_them(self):
        rows = [
            ([b"\xff"], '"\\xff"'),
            ([b"demo", b"--", b"a\xc3"], '"a\\xc3"'),
            ([b"--logfile", b"/tmp/\xfe"], '"/tmp/\\xfe"'),
            ([b"--skip", b"\xed\xa0\x80"], '"\\xed\\xa0\\x80"'),
            ([b"--list", b"-q\xff"], '"-q\\xff"'),
        ]
        for args, shown in rows:
            with self.subTest(args=args):
                result = run("demo", args)
                self.assertEqual(result.status, 101, result)
                self.assertEqual(result.out, "")
                self.assertEqual(result.err_bytes.decode("utf-8"),
                                 "error: argument is not valid Unicode text: %s\n" % shown)

    def test_grammar_answers_invalid_utf8(self):
        rows = [
            ([b"\xff"], "error: invalid UTF-8 was detected in a subcommand name"),
            ([b"send", b"\xff"], "error: invalid UTF-8 was detected in the value for '<TARGET>'"),
            ([b"send", b"t", b"--reply-to", b"\xc3"],
             "error: invalid UTF-8 was detected in the value for '--reply-to <REPLY_TO>'"),
            ([b"poll", b"id", b"--timeout", b"\xff"],
             "error: invalid UTF-8 was detected in the value for '--timeout <TIMEOUT>'"),
            ([b"live", b"amend-signoff", b"id", b"ok", b"\xfe"],
             "error: invalid UTF-8 was detected in the value for '[MESSAGE]...'"),
            ([b"live", b"\xff"], "error: invalid UTF-8 was detected in a subcommand name"),
        ]
        for args, line in rows:
            with self.subTest(args=args):
                result = run("quorl-parse", args)
                self.assertEqual(result.status, 2, result)
                text = result.out_bytes.decode("utf-8")  # shown as valid text
                self.assertTrue(text.startswith("InvalidUtf8\n" + line + "\n\nUsage: quorl"), text)
                self.assertTrue(text.endswith("For more information, try '--help'.\n"), text)
                self.assertEqual(result.err, "")
        # An unknown option is named with the bytes replaced.
        result = run("quorl-parse", [b"--\xff"])
        self.assertEqual(result.status, 2, result)
        self.assertIn("error: unexpected argument '--\ufffd' found",
                      result.out_bytes.decode("utf-8"))
        # A path keeps its bytes.
        result = run("quorl-parse", [b"live", b"timed-pulse", b"a", b"b", b"--message-file",
                                     b"m\xff"])
        self.assertEqual(result.status, 0, result)
        self.assertEqual(result.out, 'Live { command: TimedPulse { self_id: "a", time_spec: "b", '
                                     'message_file: Some("m\\xff"), message: [] } }\n')


if __name__ == "__main__":
    harness.main()
