#!/usr/bin/env python3
"""End-to-end tests of the runner: run an executable, compare its standard
output, standard error and exit status with committed golden files.

Durations, thread ids and check columns (which differ between compilers)
are masked before comparing. Run with --update to rewrite the golden files
from the current build.
"""
import argparse
import os
import pty
import re
import subprocess
import sys
import tempfile

MASKS = [
    (re.compile(r"finished in \d+\.\d\ds"), "finished in [T]s"),
    (re.compile(r"<\d+\.\d{3}s>"), "<[T]s>"),
    (re.compile(r"' \(\d+\) panicked at "), "' ([TID]) panicked at "),
    # Places inside the runner move as its code changes.
    (re.compile(r"(panicked at runner/[\w.]+):\d+:\d+:"), r"\1:[LINE]:[COL]:"),
    # g++ and clang++ report different columns for a check.
    (re.compile(r"(panicked at [^\n]*:\d+):\d+:\n"), r"\1:[COL]:\n"),
]

NOTE = "note: run with `QUORL_TEST_BACKTRACE=1` environment variable to display a backtrace\n"


def mask(text):
    for pattern, replacement in MASKS:
        text = pattern.sub(replacement, text)
    return text


def clean_env(extra):
    env = {k: v for k, v in os.environ.items()
           if not k.startswith("QUORL_TEST_") and k not in ("TERM", "MSYSCON")}
    env.update(extra)
    return env


def run(exe, args, env, stdout=subprocess.PIPE):
    proc = subprocess.run([exe] + args, env=clean_env(env), stdout=stdout,
                          stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, timeout=120)
    out = proc.stdout.decode("utf-8", "replace") if proc.stdout is not None else ""
    return out, proc.stderr.decode("utf-8", "replace"), proc.returncode


def run_on_pty(exe, args, env):
    """Runs with standard output on a pseudo-terminal; answers stdout, stderr, status."""
    master, slave = pty.openpty()
    with tempfile.TemporaryFile() as err:
        proc = subprocess.Popen([exe] + args, env=clean_env(env), stdout=slave, stderr=err,
                                stdin=subprocess.DEVNULL)
        os.close(slave)
        chunks = []
        while True:
            try:
                chunk = os.read(master, 65536)
            except OSError:  # EIO: the terminal's last writer is gone
                break
            if not chunk:
                break
            chunks.append(chunk)
        status = proc.wait(timeout=120)
        os.close(master)
        err.seek(0)
        stderr = err.read().decode("utf-8", "replace")
    stdout = b"".join(chunks).decode("utf-8", "replace").replace("\r\n", "\n")
    return stdout, stderr, status


class Failure(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise Failure(message)


def compare_golden(ctx, name, stdout, stderr, status, expected_status):
    actual = {"stdout": mask(stdout), "stderr": mask(stderr)}
    paths = {part: os.path.join(ctx.golden, f"{name}.{part}") for part in actual}
    if ctx.update:
        for part, text in actual.items():
            with open(paths[part], "w", encoding="utf-8", newline="") as f:
                f.write(text)
    for part, text in actual.items():
        with open(paths[part], encoding="utf-8", newline="") as f:
            golden = f.read()
        expect(text == golden, f"{part} differs from {paths[part]}:\n--- actual ---\n{text}"
                               f"--- golden ---\n{golden}")
    expect(status == expected_status, f"exit status {status}, expected {expected_status}")


def sorted_lines(text):
    return sorted(text.replace(NOTE, "").splitlines())


# --- cases -------------------------------------------------------------------

def demo_one_thread(ctx):
    stdout, stderr, status = run(ctx.runner_demo, [], {"QUORL_TEST_THREADS": "1"})
    compare_golden(ctx, "runner_demo", stdout, stderr, status, 101)
    # demo_fail_eq is the first failure of the process: its report, after its
    # own output, carries the backtrace note, and no other report does.
    section = stdout[stdout.index("---- demo_fail_eq stdout ----"):]
    expect(section.startswith("---- demo_fail_eq stdout ----\nbefore the check\n\nthread "
                              "'demo_fail_eq' ("), "demo_fail_eq's report follows its output")
    expect(stdout.count(NOTE) == 1, "the backtrace note appears once")
    expect(section.index(NOTE) < section.index("---- demo_should_panic_no_panic"),
           "the note follows the first report")


def demo_threads(ctx):
    stdout, stderr, status = run(ctx.runner_demo, [], {"QUORL_TEST_THREADS": "4"})
    with open(os.path.join(ctx.golden, "runner_demo.stdout"), encoding="utf-8") as f:
        golden = f.read()
    expect(sorted_lines(mask(stdout)) == sorted_lines(golden),
           f"lines differ from runner_demo.stdout (sorted):\n{stdout}")
    expect(stdout.count(NOTE) <= 1, "the backtrace note appears at most once")
    expect(stderr == "", f"nothing on standard error, got:\n{stderr}")
    expect(status == 101, f"exit status {status}")


def demo_default_threads(ctx):
    stdout, _, status = run(ctx.runner_demo, [], {})
    expect("\ntest result: FAILED. 5 passed; 3 failed; 1 ignored; 0 measured; 0 filtered out;"
           in stdout, f"result line:\n{stdout}")
    expect(status == 101, f"exit status {status}")


def demo_invalid_threads(ctx):
    for value in ("abc", "0", ""):
        stdout, stderr, status = run(ctx.runner_demo, [], {"QUORL_TEST_THREADS": value})
        expect(stdout == "", f"nothing on standard output for {value!r}, got:\n{stdout}")
        expect(status == 101, f"exit status {status} for {value!r}")
        if value == "abc":
            compare_golden(ctx, "runner_demo_invalid_threads", stdout, stderr, status, 101)
        else:
            expect(f"\nQUORL_TEST_THREADS is `{value}`, should be a positive integer.\n" in stderr,
                   f"message for {value!r}:\n{stderr}")


def demo_backtrace(ctx):
    stdout, _, status = run(ctx.runner_demo, [], {"QUORL_TEST_THREADS": "1",
                                                  "QUORL_TEST_BACKTRACE": "1"})
    expect(NOTE not in stdout, "no note when a backtrace is shown")
    section = stdout[stdout.index("---- demo_fail_eq stdout ----"):]
    section = section[:section.index("\n---- ", 1)]
    expect("stack backtrace:\n" in section, f"a backtrace in demo_fail_eq's report:\n{section}")
    expect("demo_fail_eq()" in section, f"the case's frame is named:\n{section}")
    expect("call_case_body" not in section, f"runner frames are trimmed:\n{section}")
    full, _, _ = run(ctx.runner_demo, ["demo_fail_eq"], {"QUORL_TEST_BACKTRACE": "full"})
    expect("call_case_body" in full, f"a full backtrace keeps every frame:\n{full}")
    expect(status == 101, f"exit status {status}")


def demo_terminal_colour(ctx):
    env = {"QUORL_TEST_THREADS": "1", "TERM": "xterm"}
    stdout, _, status = run_on_pty(ctx.runner_demo, ["demo_pass"], env)
    green_ok = "\x1b[32mok\x1b(B\x1b[m"
    expect(f"test demo_pass ... {green_ok}\n" in stdout, f"ok is green on a terminal:\n{stdout!r}")
    expect(f"test result: {green_ok}. 1 passed;" in stdout, f"result word is green:\n{stdout!r}")
    expect(status == 0, f"exit status {status}")
    stdout, _, _ = run_on_pty(ctx.runner_demo, ["demo_fail_eq"], env)
    expect("test demo_fail_eq ... \x1b[31mFAILED\x1b(B\x1b[m\n" in stdout,
           f"FAILED is red:\n{stdout!r}")
    stdout, _, _ = run_on_pty(ctx.runner_demo, ["demo_pass"], {"QUORL_TEST_THREADS": "1",
                                                               "TERM": "no-such-terminal"})
    expect("\x1b" not in stdout, f"no codes without a terminal description:\n{stdout!r}")
    stdout, _, _ = run(ctx.runner_demo, ["demo_pass"], env)
    expect("\x1b" not in stdout, f"no colour on a pipe:\n{stdout!r}")


def demo_broken_pipe(ctx):
    for args in ([], ["--list"]):
        read_end, write_end = os.pipe()
        os.close(read_end)  # the reader is gone before the first write
        try:
            _, stderr, status = run(ctx.runner_demo, args, {"QUORL_TEST_THREADS": "1"},
                                    stdout=write_end)
        finally:
            os.close(write_end)
        expect(stderr == "error: io error when listing tests: Broken pipe (os error 32)\n",
               f"standard error for {args}:\n{stderr}")
        expect(status == 101, f"exit status {status} for {args}")


def demo_full_device(ctx):
    if not os.path.exists("/dev/full"):
        return
    with open("/dev/full", "w") as full:
        _, stderr, status = run(ctx.runner_demo, [], {"QUORL_TEST_THREADS": "1"}, stdout=full)
    expect(stderr == "error: io error when listing tests: No space left on device (os error 28)\n",
           f"standard error:\n{stderr}")
    expect(status == 101, f"exit status {status}")


def demo_fail_fast(ctx):
    env = {"QUORL_TEST_UNSTABLE": "1", "QUORL_TEST_THREADS": "1"}
    stdout, stderr, status = run(ctx.runner_demo, ["-Zunstable-options", "--fail-fast"], env)
    compare_golden(ctx, "runner_demo_fail_fast", stdout, stderr, status, 101)
    env["QUORL_TEST_THREADS"] = "4"
    stdout, stderr, status = run(ctx.runner_demo, ["-Zunstable-options", "--fail-fast"], env)
    expect(re.search(r"\ntest result: FAILED\. \d passed; 1 failed;", stdout) is not None,
           f"the run stops at the first failure:\n{stdout}")
    expect(status == 101, f"exit status {status}")


def cli_parse_one_thread(ctx):
    stdout, stderr, status = run(ctx.cli_parse, [], {"QUORL_TEST_THREADS": "1"})
    compare_golden(ctx, "cli_parse", stdout, stderr, status, 0)


def cli_parse_default(ctx):
    stdout, stderr, status = run(ctx.cli_parse, [], {})
    with open(os.path.join(ctx.golden, "cli_parse.stdout"), encoding="utf-8") as f:
        golden = f.read()
    expect(sorted_lines(mask(stdout)) == sorted_lines(golden),
           f"lines differ from cli_parse.stdout (sorted):\n{stdout}")
    expect(stdout.startswith("\nrunning 43 tests\n"), "starts with the running line")
    expect(stdout.endswith("\n\n"), "ends with an empty line")
    expect(stderr == "" and status == 0, f"status {status}, standard error:\n{stderr}")


CASES = {f.__name__: f for f in (
    demo_one_thread, demo_threads, demo_default_threads, demo_invalid_threads, demo_backtrace,
    demo_terminal_colour, demo_broken_pipe, demo_full_device, demo_fail_fast, cli_parse_one_thread,
    cli_parse_default)}


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--runner-demo", required=True)
    parser.add_argument("--cli-parse", required=True)
    parser.add_argument("--golden", required=True, help="folder of the golden files")
    parser.add_argument("--update", action="store_true", help="rewrite the golden files")
    parser.add_argument("cases", nargs="*", help=f"cases to run (default: all): {', '.join(CASES)}")
    ctx = parser.parse_args()
    names = ctx.cases or list(CASES)
    failed = 0
    for name in names:
        try:
            CASES[name](ctx)
            print(f"ok {name}")
        except Failure as failure:
            failed += 1
            print(f"FAILED {name}: {failure}")
    print(f"{len(names) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
