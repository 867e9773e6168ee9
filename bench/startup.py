#!/usr/bin/env python3
"""Whole-process cost of cli_parse against an empty C++ program.

Runs cli_parse and empty_program (built in the same tree with the same
flags) alternately, A B A B ..., many times, each through spawn_probe, which
reports the child's wall time and peak resident size. Prints, per
cli_parse command line, the median wall times, their ratio and the peak
RSS of each. For reference it measures thread_floor the same way: a bare
named thread per grammar case, the floor of any run with one thread per case.

    bench/startup.py                      # builds the bench preset (build-bench/)
    bench/startup.py --build-dir DIR      # a tree with the benchmarks (built when missing)
    bench/startup.py --runs 500

Standard library only. The figures are wall-clock times: run it on an idle
machine and compare ratios, not milliseconds, between machines.
"""

import argparse
import os
import platform
import statistics
import subprocess
import sys
from pathlib import Path

SOURCE_DIR = Path(__file__).resolve().parent.parent
TARGETS = ["cli_parse", "empty_program", "spawn_probe", "thread_floor"]
# (label, program, arguments)
COMMAND_LINES = [
    ("cli_parse (default run)", "cli_parse", []),
    ("cli_parse --test-threads 1", "cli_parse", ["--test-threads", "1"]),
    ("cli_parse --list", "cli_parse", ["--list"]),
    ("thread_floor", "thread_floor", []),
    ("thread_floor 1", "thread_floor", ["1"]),
]


def stop_unless_bench_tree(build_dir):
    """Stops, saying what to do, unless `build_dir` was configured with the
    benchmarks, which define the programs measured here."""
    try:
        cache = (build_dir / "CMakeCache.txt").read_text()
    except OSError:
        sys.exit(f"{build_dir} is not a configured build tree: give a tree of the bench preset "
                 "(cmake --preset bench configures build-bench/), or no --build-dir")
    if "QUORL_BUILD_BENCHMARKS:BOOL=ON" not in cache:
        sys.exit(f"{build_dir} has no benchmarks (QUORL_BUILD_BENCHMARKS is off): give a tree "
                 "of the bench preset (cmake --preset bench configures build-bench/), or no "
                 "--build-dir")


def build(build_dir):
    if build_dir is None:
        subprocess.run(["cmake", "--preset", "bench"], cwd=SOURCE_DIR, check=True,
                       stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", "--preset", "bench", "--target", *TARGETS],
                       cwd=SOURCE_DIR, check=True, stdout=subprocess.DEVNULL)
        return SOURCE_DIR / "build-bench"
    build_dir = Path(build_dir).resolve()
    stop_unless_bench_tree(build_dir)
    missing = [t for t in TARGETS if not (build_dir / t).exists()]
    if missing:
        subprocess.run(["cmake", "--build", str(build_dir), "--target", *missing], check=True,
                       stdout=subprocess.DEVNULL)
    return build_dir


def measure(probe, argv):
    """One run: (wall seconds, peak RSS in KiB, exit status)."""
    out = subprocess.run([str(probe), *argv], check=True, capture_output=True, text=True).stdout
    wall_ns, rss_kib, status = (int(x) for x in out.split())
    return wall_ns / 1e9, rss_kib, status


def machine():
    model = "unknown CPU"
    try:
        for line in Path("/proc/cpuinfo").read_text().splitlines():
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    return f"{os.cpu_count()} logical processors, {model}, {platform.system()} {platform.release()}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", help="a configured build tree (default: build the bench preset)")
    parser.add_argument("--runs", type=int, default=300, help="runs of each program per command line")
    args = parser.parse_args()

    build_dir = build(args.build_dir)
    probe = build_dir / "spawn_probe"
    empty = [str(build_dir / "empty_program")]
    # Colour and thread count come from the environment: keep it neutral.
    for name in [n for n in os.environ if n.startswith("QUORL_TEST_")]:
        del os.environ[name]

    print(f"machine: {machine()}")
    print(f"build:   {build_dir}")
    print(f"runs:    {args.runs} of each program per line, alternating\n")
    print(f"{'command line':<26} {'median wall':>12} {'empty':>9} {'ratio':>6}"
          f" {'peak RSS':>10} {'empty':>9} {'ratio':>6}")
    for label, name, extra in COMMAND_LINES:
        if name == "thread_floor" and extra == []:
            print("reference: a bare named thread per case, 2 MiB stacks, no runner")
        program = [str(build_dir / name), *extra]
        for _ in range(5):  # warm the page cache and the thread-stack paths
            measure(probe, program)
            measure(probe, empty)
        walls, empty_walls, rss, empty_rss = [], [], [], []
        for _ in range(args.runs):
            wall, kib, status = measure(probe, program)
            if status != 0:
                sys.exit(f"{' '.join(program)} exited with status {status}")
            walls.append(wall)
            rss.append(kib)
            wall, kib, _ = measure(probe, empty)
            empty_walls.append(wall)
            empty_rss.append(kib)
        a, b = statistics.median(walls), statistics.median(empty_walls)
        ra, rb = max(rss), max(empty_rss)
        print(f"{label:<26} {a * 1e3:>10.3f}ms {b * 1e3:>7.3f}ms {a / b:>6.2f}"
              f" {ra:>6} KiB {rb:>5} KiB {ra / rb:>6.2f}")


if __name__ == "__main__":
    main()
