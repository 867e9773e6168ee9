#!/usr/bin/env python3
"""End-to-end tests of what runs CI's stages (.ci/stages.bash), with stages
of its own that pass, fail, cannot run or hang: the list first, with each
stage's usual time, each verdict as soon as its stage ends and every one at
the end; on SIGINT or SIGTERM, the verdicts so far, the running stage's
processes ended, exit status 130 or 143. And .ci/run itself, as far as it
goes without running a stage: --dry-run, and shellcheck."""
import os
import re
import signal
import subprocess
import tempfile
import unittest

import harness
from harness import needs_installed, read_until, wait_until

CI_DIR = os.path.join(harness.PROJECT_DIR, ".ci")

# Stages of every outcome; `hangs` writes the pid of a process it started,
# then waits for it.
SCRIPT = """set -euo pipefail
source "$1"
dry_run=false
run_by_ci="$2"
passes() { echo "passes ran"; }
fails() { echo "fails ran"; note "it broke"; return 3; }
exits() { exit 4; }
hangs() { sleep 600 & echo "$!" >"$1"; echo "hangs started"; wait; }
no_tool() { echo "no tool here"; }
stages=(
  "passes|60|passes"
  "fails|90|fails"
  "exits|5|exits"
  "cannot run|30|passes|no_tool"
  "hangs|120|hangs $3"
  "after|10|passes"
)
[ "$4" = hang ] || unset 'stages[4]'
list_stages
run_stages
print_verdicts || exit 1
"""


def restore_sigint():
    # A shell started with SIGINT ignored (a job in the background) cannot
    # trap it.
    signal.signal(signal.SIGINT, signal.SIG_DFL)


def finish(proc):
    """The Result of `proc`, its durations in parentheses masked as "[T]"."""
    result = harness.finish(proc)
    result.out = re.sub(r"\(\d+m\d\ds", "([T]", result.out)
    return result


class Stages(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)
        self.script = os.path.join(self.folder.name, "run.bash")
        self.pid_file = os.path.join(self.folder.name, "pid")
        with open(self.script, "w", encoding="utf-8") as script:
            script.write(SCRIPT)

    def start(self, by_ci=False, hang=False):
        return subprocess.Popen(
            ["bash", self.script, os.path.join(CI_DIR, "stages.bash"),
             "true" if by_ci else "false", self.pid_file, "hang" if hang else "no"],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
            preexec_fn=restore_sigint)

    def assertInOrder(self, text, parts):
        at = 0
        for part in parts:
            found = text.find(part, at)
            self.assertNotEqual(found, -1, "%r not after %r in:\n%s" % (part, text[:at], text))
            at = found + len(part)

    def test_the_list_then_each_verdict_as_its_stage_ends_then_all(self):
        result = finish(self.start())
        self.assertEqual(result.status, 1, result)
        self.assertEqual(result.err, "")
        verdicts = ["ok      passes ([T])",
                    "FAILED  fails ([T]): it broke",
                    "FAILED  exits ([T]): exit status 4, output above",
                    "skipped cannot run: no tool here",
                    "ok      after ([T])"]
        self.assertInOrder(result.out, [
            "=== 5 stages, usually 3m15s in all on an idle 2-processor machine\n"
            " 1. passes      ~1m00s\n"
            " 2. fails       ~1m30s\n"
            " 3. exits       ~0m05s\n"
            " 4. cannot run  ~0m30s  (skipped: no tool here)\n"
            " 5. after       ~0m10s\n",
            "\n=== passes (usually ~1m00s)\npasses ran\n" + verdicts[0] + "\n",
            "\n=== fails (usually ~1m30s)\nfails ran\n" + verdicts[1] + "\n",
            "\n=== exits (usually ~0m05s)\n" + verdicts[2] + "\n",
            "\n=== cannot run\ncannot run: no tool here\n" + verdicts[3] + "\n",
            "\n=== after (usually ~0m10s)\npasses ran\n" + verdicts[4] + "\n",
            "\n=== verdict ([T])\n" + "".join(line + "\n" for line in verdicts)])
        self.assertTrue(result.out.endswith(verdicts[-1] + "\n"), result.out)

    def test_a_stage_that_cannot_run_fails_in_ci(self):
        result = finish(self.start(by_ci=True))
        self.assertEqual(result.status, 1, result)
        self.assertIn(" 4. cannot run  ~0m30s  (FAILED: no tool here)\n", result.out)
        self.assertIn("\nFAILED  cannot run: no tool here\n", result.out)

    def test_an_interrupt_ends_the_running_stage_and_shows_the_verdicts_so_far(self):
        for signum, status in ((signal.SIGINT, 130), (signal.SIGTERM, 143)):
            with self.subTest(signal=signum.name):
                proc = self.start(hang=True)
                with proc:
                    read_until(proc, proc.stdout, b"hangs started\n")
                    with open(self.pid_file, encoding="utf-8") as pid_file:
                        started = int(pid_file.read())
                    proc.send_signal(signum)
                    result = finish(proc)
                self.assertEqual(result.status, status, result)
                self.assertIn("\n=== stopped by %s ([T])\n"
                              "ok      passes ([T])\n"
                              "FAILED  fails ([T]): it broke\n"
                              "FAILED  exits ([T]): exit status 4, output above\n"
                              "skipped cannot run: no tool here\n"
                              "interrupted hangs ([T])\n"
                              "not run after\n" % signum.name, result.out)
                self.assertNotIn("=== after", result.out, "no stage starts after it")
                wait_until(lambda: not running(started), "the end of the stage's process")


def running(pid):
    """Whether process `pid` exists and is no zombie."""
    try:
        with open("/proc/%d/stat" % pid, encoding="utf-8") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


class CiScript(unittest.TestCase):
    def test_a_dry_run_lists_the_stages_and_runs_none(self):
        run = subprocess.run(["bash", os.path.join(CI_DIR, "run"), "--dry-run"],
                             capture_output=True, text=True, timeout=harness.TIMEOUT,
                             stdin=subprocess.DEVNULL)
        self.assertEqual(run.returncode, 0, run.stderr)
        lines = run.stdout.splitlines()
        self.assertRegex(lines[0], r"^=== (\d+) stages, usually \d+m\d\ds in all ")
        count = int(lines[0].split()[1])
        for number, line in enumerate(lines[1:count + 1], 1):
            self.assertRegex(line, r"^ ?%d\. .+  ~\d+m\d\ds( |$)" % number)
        self.assertIn(" 2. g++: the README's test command ", run.stdout)
        for line in lines[count + 1:]:
            self.assertTrue(line.startswith("would install: "), line)
        self.assertNotIn("\n===", run.stdout, "no stage ran")

    @needs_installed("shellcheck")
    def test_passes_shellcheck(self):
        checked = subprocess.run(["shellcheck", "-x", ".ci/run", ".ci/stages.bash",
                                  "examples/consumer/check.sh"],
                                 cwd=harness.PROJECT_DIR,
                                 capture_output=True, text=True, timeout=harness.TIMEOUT)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)


if __name__ == "__main__":
    harness.main()
