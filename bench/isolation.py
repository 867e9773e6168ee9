#!/usr/bin/env python3
"""What running each case in a process of its own costs a whole run.

Runs cli_parse in-process and with QUORL_TEST_ISOLATE=1 alternately, A B A B
..., each through spawn_probe (as bench/startup.py does), for the default
run and for --test-threads 1, and process_demo's case of 600,000 small
writes; prints the median wall times, their ratio
(target: the default run isolated at most 1.5x in-process) and the peak RSS
(for an isolated run, of its largest process: the kernel reports the peak
of the process and of the children it reaped, not their sum). With
--repeats N the whole measurement is taken N times, and the spread of the
ratios is shown.

    bench/isolation.py                   # builds the bench preset (build-bench/)
    bench/isolation.py --build-dir DIR   # a tree with the benchmarks
    bench/isolation.py --runs 400 --repeats 5

Standard library only. Wall-clock times: compare the ratios.
"""

import argparse
import os
import statistics
import subprocess
import sys

from startup import build, machine, measure, neutral_environment

# (label, program, arguments)
COMMAND_LINES = [
    ("cli_parse (default run)", "cli_parse", []),
    ("cli_parse --test-threads 1", "cli_parse", ["--test-threads", "1"]),
    # One case of 600,000 small writes: what a worker pays for each.
    ("chatty_output (process_demo)", "process_demo", ["--exact", "chatty_output"]),
]
PROGRAMS = sorted({program for _, program, _ in COMMAND_LINES})
ISOLATE = "QUORL_TEST_ISOLATE"


def measure_pair(probe, program, runs):
    """Median wall times and peak RSS of `program` in-process and isolated,
    measured alternately."""
    walls = {False: [], True: []}
    rss = {False: [], True: []}
    for round_number in range(runs + 5):  # the first five warm the caches
        for isolated in (False, True):
            if isolated:
                os.environ[ISOLATE] = "1"
            else:
                os.environ.pop(ISOLATE, None)
            wall, kib, status = measure(probe, program)
            if status != 0:
                sys.exit(f"{' '.join(program)} exited with status {status}")
            if round_number >= 5:
                walls[isolated].append(wall)
                rss[isolated].append(kib)
    os.environ.pop(ISOLATE, None)
    return ({k: statistics.median(v) for k, v in walls.items()},
            {k: max(v) for k, v in rss.items()})


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", help="a configured build tree (default: build the bench preset)")
    parser.add_argument("--runs", type=int, default=300, help="runs of each way per measurement")
    parser.add_argument("--repeats", type=int, default=1, help="measurements of each command line")
    args = parser.parse_args()

    build_dir = build(args.build_dir)
    missing = [p for p in PROGRAMS if not (build_dir / p).exists()]
    if missing:
        subprocess.run(["cmake", "--build", str(build_dir), "--target", *missing], check=True,
                       stdout=subprocess.DEVNULL)
    probe = build_dir / "spawn_probe"
    neutral_environment()

    print(f"machine: {machine()}")
    print(f"build:   {build_dir}")
    print(f"runs:    {args.runs} of each way per measurement, alternating, "
          f"{args.repeats} measurement(s)\n")
    print(f"{'command line':<28} {'in-process':>11} {'isolated':>10} {'ratio':>6}"
          f" {'RSS in':>10} {'RSS iso':>10}")
    verdict = []
    for label, program, extra in COMMAND_LINES:
        ratios = []
        for _ in range(args.repeats):
            walls, peaks = measure_pair(probe, [str(build_dir / program), *extra], args.runs)
            ratio = walls[True] / walls[False]
            ratios.append(ratio)
            print(f"{label:<28} {walls[False] * 1e3:>9.3f}ms {walls[True] * 1e3:>8.3f}ms"
                  f" {ratio:>6.2f} {peaks[False]:>6} KiB {peaks[True]:>6} KiB")
        if program == "cli_parse" and not extra:
            verdict = ratios
    spread = f" (of {len(verdict)}: {min(verdict):.2f} to {max(verdict):.2f})" \
        if len(verdict) > 1 else ""
    print(f"\ndefault run isolated: {statistics.median(verdict):.2f}x the in-process run's wall "
          f"time{spread} (target <= 1.5)")


if __name__ == "__main__":
    main()
