#!/usr/bin/env python3
"""What 1,000 cases declared with QUORL_TEST add to a program's start.

Runs registry_1000 (1,000 trivial QUORL_TEST cases in four files, names
scrambled against their link order, on quorl_test_main) and registry_0 (the
same main and no case) alternately, A B B A A B ..., many times, each
through spawn_probe, with command lines that run no case: a filter that
matches nothing, and --list with it; --list of every case (1,000 lines
written) is shown for reference. Every case registers itself as the program
starts, and the registry is sorted by name when main runs: that is the
difference. Prints the median wall times, their difference (target: under
1 ms for the first two lines), the difference of their fastest tenths (the
10th percentiles) and of their median CPU times (user and system), which a
loaded machine moves less, and peak RSS; then, with valgrind, the
instructions of each program under callgrind (medians of three runs, the
whole process: start-up and exit included), their difference and what it
makes per case.

    bench/registry.py                      # builds the bench preset (build-bench/)
    bench/registry.py --build-dir DIR      # a tree with the benchmarks (built when missing)
    bench/registry.py --runs 1000 --cpu 1  # every child pinned to CPU 1
    bench/registry.py --no-instructions    # wall times alone

Standard library only. Wall-clock times: run it on an idle machine.
"""

import argparse
import re
import shutil
import statistics
import subprocess
import sys

from startup import build, machine, measure_cpu, neutral_environment

CASES = 1000
TARGETS = [f"registry_{CASES}", "registry_0", "spawn_probe"]
NO_CASE = "zzz_matches_no_case"
# (label, arguments, whether the target applies)
COMMAND_LINES = [
    ("a filter that matches nothing", [NO_CASE], True),
    ("--list, that filter", ["--list", NO_CASE], True),
    ("--list (every case written)", ["--list"], False),
]
TARGET_MS = 1.0


def listed_cases(program):
    out = subprocess.run([program, "--list"], check=True, capture_output=True, text=True).stdout
    return sum(line.endswith(": test") for line in out.splitlines())


def instructions(program, argv, runs=3):
    """Median of `runs` callgrind counts of the whole process."""
    counts = []
    for _ in range(runs):
        err = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null",
                              program, *argv], check=True, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, text=True).stderr
        counts.append(int(re.search(r"Collected : (\d+)", err).group(1)))
    return statistics.median(counts)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", help="a configured build tree (default: build the bench preset)")
    parser.add_argument("--runs", type=int, default=500, help="runs of each program per command line")
    parser.add_argument("--cpu", type=int, help="pin every child to this logical processor")
    parser.add_argument("--no-instructions", action="store_true",
                        help="skip the callgrind counts")
    args = parser.parse_args()

    build_dir = build(args.build_dir, TARGETS)
    probe = build_dir / "spawn_probe"
    many, none = str(build_dir / TARGETS[0]), str(build_dir / TARGETS[1])
    neutral_environment(args.cpu)
    for program, expected in ((many, CASES), (none, 0)):
        if listed_cases(program) != expected:
            sys.exit(f"{program} --list names {listed_cases(program)} cases, not {expected}")

    print(f"machine: {machine()}")
    print(f"build:   {build_dir}")
    pinned = f", pinned to CPU {args.cpu}" if args.cpu is not None else ", not pinned"
    print(f"runs:    {args.runs} of each program per line, alternating{pinned}\n")
    print(f"{'command line':<30} {f'{CASES} cases':>12} {'no case':>10} {'difference':>11}"
          f" {'tenths':>9} {'CPU':>9} {'RSS':>10} {'no case':>10}")
    verdict = []
    for label, extra, targeted in COMMAND_LINES:
        programs = [[many, *extra], [none, *extra]]
        for _ in range(5):  # warm the page cache
            for program in programs:
                measure_cpu(probe, program)
        walls = [[], []]
        cpus = [[], []]
        rss = [[], []]
        for round_number in range(args.runs):
            # A B, then B A: neither always follows the other.
            for i in ((0, 1) if round_number % 2 == 0 else (1, 0)):
                wall, kib, status, cpu = measure_cpu(probe, programs[i])
                if status != 0:
                    sys.exit(f"{' '.join(programs[i])} exited with status {status}")
                walls[i].append(wall)
                cpus[i].append(cpu)
                rss[i].append(kib)
        medians = [statistics.median(w) * 1e3 for w in walls]
        difference = medians[0] - medians[1]
        tenths = [statistics.quantiles(w, n=10)[0] * 1e3 for w in walls]
        cpu = [statistics.median(c) * 1e3 for c in cpus]
        print(f"{label:<30} {medians[0]:>10.3f}ms {medians[1]:>8.3f}ms {difference:>9.3f}ms"
              f" {tenths[0] - tenths[1]:>7.3f}ms {cpu[0] - cpu[1]:>7.3f}ms"
              f" {max(rss[0]):>6} KiB {max(rss[1]):>6} KiB")
        if targeted:
            verdict.append((label, difference))

    if not args.no_instructions:
        if shutil.which("valgrind") is None:
            print("\nno valgrind: no instruction counts (apt-get install valgrind)")
        else:
            print("\ninstructions of the whole process (callgrind, medians of 3)")
            print(f"{'command line':<30} {f'{CASES} cases':>12} {'no case':>10} {'difference':>11}"
                  f" {'per case':>9}")
            for label, extra, _ in COMMAND_LINES:
                counts = [instructions(program, extra) for program in (many, none)]
                difference = counts[0] - counts[1]
                print(f"{label:<30} {counts[0]:>12,} {counts[1]:>10,} {difference:>11,}"
                      f" {difference / CASES:>9,.0f}")

    print()
    for label, difference in verdict:
        met = "met" if difference < TARGET_MS else "NOT met"
        print(f"{label}: {CASES} cases add {difference:.3f} ms to the start"
              f" (target < {TARGET_MS:g} ms: {met})")


if __name__ == "__main__":
    main()
