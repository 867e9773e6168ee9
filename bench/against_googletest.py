#!/usr/bin/env python3
"""A case declared with QUORL_TEST against the same case in GoogleTest.

1. Compile. Writes, in a scratch folder, a file of 100 empty QUORL_TEST
   cases, one of 100 cases of one check each (runner::check_eq(value + N,
   N + 1), `value` a global the compiler cannot see the value of), one of
   runner/test.h's include alone, the same three for GoogleTest (TEST,
   EXPECT_EQ, gtest/gtest.h) and an empty file, the floor. Compiles each
   with g++ and with clang++ (-std=c++20 -O2 -c, the source tree on the
   include path), alternately A B C ..., CPU seconds (user and system) of
   each compile; prints their medians and, per framework and compiler, the
   include's cost (its file less the empty file) and a case's, empty and
   with a check ((100 cases less none) / 100).
2. Run. registry_10000 (10,000 empty QUORL_TEST cases on quorl_test_main)
   in the runner's process (the default) and isolated (QUORL_TEST_ISOLATE=1),
   googletest_registry_10000 (the same cases as TESTs on GoogleTest's main,
   with the same flags), and the programs of no case (registry_0,
   googletest_registry_0), alternately, each through spawn_probe, output to
   /dev/null (each framework's default output: QUORL_TEST a line per case,
   GoogleTest two). Prints the median wall and CPU times (user and system,
   of every process: an isolated run's workers too), and what a case costs
   ((10,000 cases less none) / 10,000). Then, with valgrind, the
   instructions of each whole process under callgrind and per case; the
   isolated run's are those of the run and its workers summed
   (--trace-children=yes), when a worker starts under valgrind at all: it
   is the executable started again through /proc/self/exe, which valgrind
   3.19 takes for its own program, so that every case fails. One case is
   tried first, and the line says it is skipped.

    bench/against_googletest.py                   # builds the bench preset (build-bench/)
    bench/against_googletest.py --build-dir DIR   # a tree with the benchmarks
    bench/against_googletest.py --runs 11         # 11 compiles of each file, 11 runs of each
    bench/against_googletest.py --skip-compile --cpu 1  # the runs alone, each child on CPU 1
    bench/against_googletest.py --skip-run        # the compiles alone
    bench/against_googletest.py --no-instructions # no callgrind (minutes for 10,000 cases)

Without GoogleTest's CMake package in the build tree, the run measures
QUORL_TEST's programs alone and says so. Standard library only. Wall-clock
times: run it on an idle machine.
"""

import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
from contextlib import contextmanager
from pathlib import Path

from compile_time import timed
from registry import instructions, listed_cases
from registry_cases import INCLUDES, case_name, declaration
from startup import SOURCE_DIR, build, machine, measure_cpu, neutral_environment

FRAMEWORKS = [("QUORL_TEST", False), ("GoogleTest", True)]
COMPILERS = ["g++", "clang++"]
COMPILE_FLAGS = ["-std=c++20", "-O2", "-c", "-I", str(SOURCE_DIR)]
COMPILE_CASES = 100
RUN_CASES = 10000
ISOLATE = "QUORL_TEST_ISOLATE"
QUORL = {RUN_CASES: f"registry_{RUN_CASES}", 0: "registry_0"}
GOOGLETEST = {RUN_CASES: f"googletest_registry_{RUN_CASES}", 0: "googletest_registry_0"}


# --- 1. compile ----------------------------------------------------------------

def check_body(number, googletest):
    # Values that differ per case, on a global defined here but not const:
    # nothing the compiler can fold away.
    if googletest:
        return f" EXPECT_EQ(value + {number}, {number + 1}); "
    return f" runner::check_eq(value + {number}, {number + 1}); "


def compile_sources():
    """(label, text) of each file compiled, the empty file first."""
    sources = [("empty file", "")]
    for name, googletest in FRAMEWORKS:
        include = INCLUDES[googletest] + "\n"
        empty = [declaration(n, googletest=googletest) for n in range(COMPILE_CASES)]
        checks = [declaration(n, check_body(n, googletest), googletest)
                  for n in range(COMPILE_CASES)]
        sources += [
            ((name, 0), include),
            ((name, "empty"), include + "\n".join(empty) + "\n"),
            ((name, "checks"), include + "\nint value = 1;\n\n" + "\n".join(checks) + "\n"),
        ]
    return sources


def measure_compiles(runs):
    sources = compile_sources()
    print(f"1. Compile: CPU seconds, medians of {runs} ({' '.join(COMPILE_FLAGS[:3])}"
          f" -I <source dir>), {COMPILE_CASES} cases a file")
    times = {(compiler, label): [] for compiler in COMPILERS for label, _ in sources}
    with tempfile.TemporaryDirectory() as scratch:
        paths = []
        for index, (_, text) in enumerate(sources):
            path = Path(scratch) / f"file_{index}.cpp"
            path.write_text(text)
            paths.append(str(path))
        out = str(Path(scratch) / "out.o")
        for _ in range(runs):
            for compiler in COMPILERS:
                for (label, _), path in zip(sources, paths):
                    command = [compiler, *COMPILE_FLAGS, path, "-o", out]
                    times[compiler, label].append(timed(command, scratch)[1])
    median = {key: statistics.median(values) for key, values in times.items()}

    print(f"   {'compiler':<9} {'framework':<11} {'no case':>9} {'100 empty':>10}"
          f" {'100 checks':>11} {'empty file':>11}")
    for compiler in COMPILERS:
        for name, _ in FRAMEWORKS:
            print(f"   {compiler:<9} {name:<11} {median[compiler, (name, 0)]:>8.3f}s"
                  f" {median[compiler, (name, 'empty')]:>9.3f}s"
                  f" {median[compiler, (name, 'checks')]:>10.3f}s"
                  f" {median[compiler, 'empty file']:>10.3f}s")
    print(f"\n   {'compiler':<9} {'framework':<11} {'include':>9} {'empty case':>11}"
          f" {'case with a check':>18}")
    for compiler in COMPILERS:
        for name, _ in FRAMEWORKS:
            zero = median[compiler, (name, 0)]
            include = zero - median[compiler, "empty file"]
            empty = (median[compiler, (name, "empty")] - zero) / COMPILE_CASES
            check = (median[compiler, (name, "checks")] - zero) / COMPILE_CASES
            print(f"   {compiler:<9} {name:<11} {include * 1e3:>7.0f}ms {empty * 1e3:>9.2f}ms"
                  f" {check * 1e3:>16.2f}ms")
    print()


# --- 2. run ----------------------------------------------------------------------

@contextmanager
def isolated(on):
    """The environment every child started inside inherits: isolated or not."""
    if on:
        os.environ[ISOLATE] = "1"
    try:
        yield
    finally:
        os.environ.pop(ISOLATE, None)


def listed(program, googletest):
    """The cases `program` lists."""
    if not googletest:
        return listed_cases(program)
    out = subprocess.run([program, "--gtest_list_tests"], check=True, capture_output=True,
                         text=True).stdout
    return sum(line.startswith("  ") for line in out.splitlines())


def output_size(program):
    """Lines and bytes a run writes to standard output."""
    out = subprocess.run([program], check=True, capture_output=True).stdout
    return out.count(b"\n"), len(out)


def rows(googletest):
    """(label, programs by their number of cases, isolated, whether GoogleTest's)."""
    measured = [("QUORL_TEST, in-process", QUORL, False, False),
                ("QUORL_TEST, isolated", QUORL, True, False)]
    if googletest:
        measured.append(("GoogleTest", GOOGLETEST, False, True))
    return measured


def measure_runs(build_dir, googletest, runs):
    probe = str(build_dir / "spawn_probe")
    measured = rows(googletest)
    # (isolated, argv) of each program, 10,000 cases then none, row by row.
    programs = [(isolate, [str(build_dir / names[cases])])
                for _, names, isolate, _ in measured for cases in (RUN_CASES, 0)]
    for names, framework in ((QUORL, False), (GOOGLETEST, True))[:1 + googletest]:
        for cases, name in names.items():
            if listed(str(build_dir / name), framework) != cases:
                sys.exit(f"{name} does not list {cases} cases")
    print(f"2. Run: {RUN_CASES:,} empty cases against none, medians of {runs}, alternately,"
          " output to /dev/null")
    for label, names, isolate, _ in measured:
        if not isolate:
            lines, size = output_size(str(build_dir / names[RUN_CASES]))
            print(f"   {label.split(',')[0]} writes {lines:,} lines ({size / 1024:,.0f} KiB) a run")
    if not googletest:
        print("   GoogleTest's programs skipped: the build tree has none (its CMake package was"
              " not found; apt-get install libgtest-dev, then configure again)")

    walls, cpus, rss = ([[] for _ in programs] for _ in range(3))
    for round_number in range(runs + 1):  # the first warms the page cache
        order = list(range(len(programs)))
        if round_number % 2:
            order.reverse()  # A B C, then C B A: none always follows another
        for i in order:
            isolate, argv = programs[i]
            with isolated(isolate):
                wall, kib, status, cpu = measure_cpu(probe, argv)
            if status != 0:
                sys.exit(f"{argv[0]} exited with status {status}")
            if round_number > 0:
                walls[i].append(wall)
                cpus[i].append(cpu)
                rss[i].append(kib)

    print(f"   {'program':<24} {'wall':>9} {'none':>9} {'per case':>9}"
          f" {'CPU':>9} {'none':>9} {'per case':>9} {'peak RSS':>10}")
    for row, (label, _, _, _) in enumerate(measured):
        many, none = 2 * row, 2 * row + 1
        wall = [statistics.median(walls[i]) for i in (many, none)]
        cpu = [statistics.median(cpus[i]) for i in (many, none)]
        print(f"   {label:<24} {wall[0]:>8.3f}s {wall[1] * 1e3:>7.2f}ms"
              f" {(wall[0] - wall[1]) / RUN_CASES * 1e6:>7.1f}µs"
              f" {cpu[0]:>8.3f}s {cpu[1] * 1e3:>7.2f}ms"
              f" {(cpu[0] - cpu[1]) / RUN_CASES * 1e6:>7.1f}µs {max(rss[many]):>6} KiB")
    print()


def instructions_of_every_process(argv):
    """Callgrind's counts of a run traced into its children, each process's
    own: (the run's exit status, their sum, the number of processes, the
    run's report)."""
    run = subprocess.run(["valgrind", "--tool=callgrind", "--trace-children=yes",
                          "--callgrind-out-file=/dev/null", *argv], capture_output=True,
                         text=True)
    counts = [int(count) for count in re.findall(r"Collected : (\d+)", run.stderr)]
    return run.returncode, sum(counts), len(counts), run.stdout


def measure_instructions(build_dir, googletest, runs):
    print(f"   instructions of the whole process (callgrind, medians of {runs})")
    print(f"   {'program':<24} {f'{RUN_CASES:,} cases':>15} {'none':>12} {'per case':>9}")
    for label, names, isolate, _ in rows(googletest):
        if isolate:
            continue
        counts = [instructions(str(build_dir / names[n]), [], runs) for n in (RUN_CASES, 0)]
        print(f"   {label:<24} {counts[0]:>15,} {counts[1]:>12,}"
              f" {(counts[0] - counts[1]) / RUN_CASES:>9,.0f}")

    # Each worker is the executable started again: traced as a child, it
    # reports a count of its own, added to the run's. One case first, since
    # a worker valgrind cannot start fails every case it is given, slowly.
    label = "QUORL_TEST, isolated"
    many, none = (str(build_dir / QUORL[n]) for n in (RUN_CASES, 0))
    with isolated(True):
        status, _, processes, report = instructions_of_every_process(
            [many, "--exact", case_name(0)])
        if status != 0 or processes < 2:
            notes = [line for line in report.splitlines() if line.startswith("note: ")]
            print(f"   {label:<24} skipped: one case isolated under callgrind"
                  f" --trace-children=yes {'failed' if status else 'was not traced'}"
                  f" ({'; '.join(notes) or f'exit status {status}'}; processes counted:"
                  f" {processes})")
            return
        traced = {program: [instructions_of_every_process([program]) for _ in range(runs)]
                  for program in (many, none)}
    if any(status != 0 for status, _, _, _ in traced[many]):
        print(f"   {label:<24} skipped: a run under callgrind failed")
        return
    counts = [statistics.median(total for _, total, _, _ in traced[p]) for p in (many, none)]
    processes = max(count for _, _, count, _ in traced[many])
    print(f"   {label:<24} {counts[0]:>15,} {counts[1]:>12,}"
          f" {(counts[0] - counts[1]) / RUN_CASES:>9,.0f}"
          f"  (the run and {processes - 1} workers, summed)")


def has_target(build_dir, target):
    # The generator makes a folder for each target it knows.
    return (build_dir / "bench" / "CMakeFiles" / f"{target}.dir").is_dir()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", help="a configured build tree (default: build the bench preset)")
    parser.add_argument("--runs", type=int, default=None,
                        help="compiles of each file (default 5) and runs of each program (30)")
    parser.add_argument("--instruction-runs", type=int, default=1,
                        help="callgrind runs of each program, their median shown (default 1)")
    parser.add_argument("--cpu", type=int, help="pin every child to this logical processor")
    parser.add_argument("--no-instructions", action="store_true", help="skip the callgrind counts")
    parser.add_argument("--skip-compile", action="store_true", help="leave out the compiles")
    parser.add_argument("--skip-run", action="store_true", help="leave out the runs")
    args = parser.parse_args()

    neutral_environment(args.cpu)

    print(f"machine: {machine()}")
    print(f"pinned:  {f'every child to CPU {args.cpu}' if args.cpu is not None else 'no'}\n")
    if not args.skip_compile:
        measure_compiles(args.runs or 5)
    if args.skip_run:
        return

    build_dir = build(args.build_dir, [*QUORL.values(), "spawn_probe"])
    googletest = has_target(build_dir, GOOGLETEST[0])
    if googletest:
        build(args.build_dir, list(GOOGLETEST.values()))
    print(f"build:   {build_dir}")
    measure_runs(build_dir, googletest, args.runs or 30)
    if args.no_instructions:
        return
    if shutil.which("valgrind") is None:
        print("no valgrind: no instruction counts (apt-get install valgrind)")
        return
    measure_instructions(build_dir, googletest, args.instruction_runs)


if __name__ == "__main__":
    main()
