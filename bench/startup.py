#!/usr/bin/env python3
"""Whole-process cost of cli_parse against an empty C++ program and bare threads.

Runs cli_parse, empty_program (built in the same tree with the same flags)
and, for a run, thread_floor (a bare named thread per grammar case, the floor
of any run with one thread per case, as many at once as the run has)
alternately, A B C A B C ..., many times, each through spawn_probe, which
reports the child's wall time and peak resident size; parse_floor, the same
threads each parsing its case's argument vector, is shown for reference. Prints, per cli_parse
command line, the median wall times, the ratios to the empty program and to
thread_floor, and the peak RSS in KiB; then the two figures with targets:
the default run's ratio to thread_floor and its peak RSS.

    bench/startup.py                      # builds the bench preset (build-bench/)
    bench/startup.py --build-dir DIR      # a tree with the benchmarks (built when missing)
    bench/startup.py --runs 500
    bench/startup.py --cpu 1              # every child pinned to CPU 1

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
TARGETS = ["cli_parse", "empty_program", "spawn_probe", "thread_floor", "parse_floor"]
# (label, program, arguments, the thread_floor arguments it is compared with)
COMMAND_LINES = [
    ("cli_parse (default run)", "cli_parse", [], []),
    ("cli_parse --test-threads 1", "cli_parse", ["--test-threads", "1"], ["1"]),
    ("cli_parse --list", "cli_parse", ["--list"], None),
    ("thread_floor", "thread_floor", [], None),
    ("thread_floor 1", "thread_floor", ["1"], None),
    ("parse_floor", "parse_floor", [], []),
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


def build(build_dir, targets=TARGETS):
    if build_dir is None:
        subprocess.run(["cmake", "--preset", "bench"], cwd=SOURCE_DIR, check=True,
                       stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", "--preset", "bench", "--target", *targets],
                       cwd=SOURCE_DIR, check=True, stdout=subprocess.DEVNULL)
        return SOURCE_DIR / "build-bench"
    build_dir = Path(build_dir).resolve()
    stop_unless_bench_tree(build_dir)
    missing = [t for t in targets if not (build_dir / t).exists()]
    if missing:
        subprocess.run(["cmake", "--build", str(build_dir), "--target", *missing], check=True,
                       stdout=subprocess.DEVNULL)
    return build_dir


def probe_fields(probe, argv):
    out = subprocess.run([str(probe), *argv], check=True, capture_output=True, text=True).stdout
    return [int(x) for x in out.split()]


def measure(probe, argv):
    """One run: (wall seconds, peak RSS in KiB, exit status)."""
    wall_ns, rss_kib, status = probe_fields(probe, argv)[:3]
    return wall_ns / 1e9, rss_kib, status


def measure_cpu(probe, argv):
    """One run: (wall seconds, peak RSS in KiB, exit status, CPU seconds)."""
    fields = probe_fields(probe, argv)
    if len(fields) < 4:
        sys.exit(f"{probe} reports no CPU time: it predates it, rebuild it (its target is "
                 "spawn_probe)")
    wall_ns, rss_kib, status, cpu_ns = fields[:4]
    return wall_ns / 1e9, rss_kib, status, cpu_ns / 1e9


def neutral_environment(cpu=None):
    """Leaves the runner's variables out of every child's environment (colour
    and thread count come from there), and pins every child to logical
    processor `cpu` when given."""
    for name in [n for n in os.environ if n.startswith("QUORL_TEST_")]:
        del os.environ[name]
    if cpu is not None:
        os.sched_setaffinity(0, {cpu})  # inherited by every child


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
    parser.add_argument("--cpu", type=int, help="pin every child to this logical processor")
    args = parser.parse_args()

    build_dir = build(args.build_dir)
    probe = build_dir / "spawn_probe"
    empty = [str(build_dir / "empty_program")]
    neutral_environment(args.cpu)

    print(f"machine: {machine()}")
    print(f"build:   {build_dir}")
    pinned = f", pinned to CPU {args.cpu}" if args.cpu is not None else ", not pinned"
    print(f"runs:    {args.runs} of each program per line, alternating{pinned}\n")
    print(f"{'command line':<26} {'median wall':>12} {'empty':>9} {'ratio':>6} {'floor':>9}"
          f" {'ratio':>6} {'peak RSS':>10} {'empty':>9} {'ratio':>6}")
    verdict = {}
    for label, name, extra, floor_args in COMMAND_LINES:
        if name == "thread_floor" and extra == []:
            print("reference: a bare named thread per case, 2 MiB stacks, no runner")
        if name == "parse_floor":
            print("reference: the same threads, each parsing its case's vector")
        programs = [[str(build_dir / name), *extra], empty]
        if floor_args is not None:
            programs.append([str(build_dir / "thread_floor"), *floor_args])
        for _ in range(5):  # warm the page cache and the thread-stack paths
            for program in programs:
                measure(probe, program)
        walls = [[] for _ in programs]
        rss = [[] for _ in programs]
        for _ in range(args.runs):
            for i, program in enumerate(programs):
                wall, kib, status = measure(probe, program)
                if status != 0:
                    sys.exit(f"{' '.join(program)} exited with status {status}")
                walls[i].append(wall)
                rss[i].append(kib)
        medians = [statistics.median(w) for w in walls]
        peaks = [max(r) for r in rss]
        floor = "" if floor_args is None else \
            f"{medians[2] * 1e3:>7.3f}ms {medians[0] / medians[2]:>6.2f}"
        print(f"{label:<26} {medians[0] * 1e3:>10.3f}ms {medians[1] * 1e3:>7.3f}ms"
              f" {medians[0] / medians[1]:>6.2f} {floor:>16}"
              f" {peaks[0]:>6} KiB {peaks[1]:>5} KiB {peaks[0] / peaks[1]:>6.2f}")
        if name == "cli_parse" and extra == []:
            verdict = {"floor": medians[0] / medians[2], "rss": peaks[0]}
    print(f"\ndefault run: {verdict['floor']:.2f}x thread_floor's wall time (target <= 1.2),"
          f" peak RSS {verdict['rss']:,} KiB (target <= 3,000)")


if __name__ == "__main__":
    main()
