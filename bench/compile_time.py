#!/usr/bin/env python3
"""What a developer waits for: the case file's compile, the edit loop and a
fresh build, each measured side by side with what it is compared with.

1. The compile of tests/cli_parse.cpp against bench/compile_baseline.cpp
   (<iostream>, <string>, <vector> and a main), with the flags the default
   preset gives the case file, by g++ and by clang++: the two compiled
   alternately, A B A B ..., CPU seconds (user + system) of each compile,
   medians and their ratio.
2. The edit loop in the default preset's tree (build/): touch the case file,
   then `cmake --build --preset default --target cli_parse && build/cli_parse`;
   against the same for the baseline file, built as a product executable of
   its own (target compile_baseline: the same flags and link options), then
   run. Alternately; wall and CPU seconds (every child: cmake, ninja, the
   compiler, the linker, the run), medians and their ratios.
3. A fresh build of a fresh clone, the README's first command
   (`cmake --preset default && cmake --build --preset default --target
   cli_parse && build/cli_parse`), then the rest of the default build
   (`cmake --build --preset default`), of a "before" revision and of this
   one (HEAD), cloned into a temporary folder and built there one after the
   other: wall and CPU seconds, the ratio of the quick starts' CPU seconds,
   and the five translation units that took longest (wall time, from each
   build's .ninja_log).

    bench/compile_time.py                       # all three; before = f69c653
    bench/compile_time.py --runs 21             # more runs for 1 and 2 (default 11 and 5)
    bench/compile_time.py --before REV          # another revision to compare with
    bench/compile_time.py --skip-fresh          # 1 and 2 only (a minute or two)
    bench/compile_time.py --fresh-only          # 3 only (about ten minutes)

Standard library only. Needs the default preset configured (it is, by the
README's commands; the script configures it otherwise), g++ and clang++.
Revision f69c653 also needs libdw-dev (elfutils/libdwfl.h) to build. The
machine is shared: compare ratios taken in one run, not seconds between runs.
"""

import argparse
import json
import os
import resource
import shlex
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

SOURCE_DIR = Path(__file__).resolve().parent.parent
CASE_FILE = "tests/cli_parse.cpp"
BASELINE_FILE = "bench/compile_baseline.cpp"
BEFORE = "f69c653"
QUICK_START = ("cmake --preset default && cmake --build --preset default --target cli_parse && "
               "build/cli_parse")


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def timed(command, cwd, shell=False):
    """Runs `command`; answers its wall and CPU seconds (all its children's)."""
    cpu_before, start = children_cpu(), time.monotonic()
    subprocess.run(command, cwd=cwd, shell=shell, check=True, stdout=subprocess.DEVNULL)
    return time.monotonic() - start, children_cpu() - cpu_before


def median_ratio(numerators, denominators):
    return statistics.median(numerators) / statistics.median(denominators)


def configure_default():
    if not (SOURCE_DIR / "build" / "build.ninja").exists():
        subprocess.run(["cmake", "--preset", "default"], cwd=SOURCE_DIR, check=True,
                       stdout=subprocess.DEVNULL)


def case_file_command():
    """The default preset's compile command of the case file, as a list."""
    commands = json.loads((SOURCE_DIR / "build" / "compile_commands.json").read_text())
    for entry in commands:
        if entry["file"].endswith(CASE_FILE):
            return shlex.split(entry["command"]), entry["directory"]
    sys.exit(f"{CASE_FILE} is not in build/compile_commands.json")


def measure_compiles(runs):
    command, directory = case_file_command()
    source = str(SOURCE_DIR / CASE_FILE)
    out_index = command.index("-o") + 1
    print("1. Compiling the case file against the baseline file (CPU seconds, median of "
          f"{runs}; flags: {' '.join(command[1:out_index - 1])})")
    ratios = {}
    with tempfile.TemporaryDirectory() as scratch:
        for compiler in ("g++", "clang++"):
            times = {CASE_FILE: [], BASELINE_FILE: []}
            for _ in range(runs):
                for file_name in times:
                    line = [compiler] + command[1:]
                    line[out_index] = os.path.join(scratch, "out.o")
                    line[line.index(source)] = str(SOURCE_DIR / file_name)
                    times[file_name].append(timed(line, directory)[1])
            ratio = median_ratio(times[CASE_FILE], times[BASELINE_FILE])
            ratios[compiler] = ratio
            print(f"   {compiler:8} case file {statistics.median(times[CASE_FILE]):.2f} s, "
                  f"baseline {statistics.median(times[BASELINE_FILE]):.2f} s: {ratio:.2f}x")
    return ratios


def measure_edit_loop(runs):
    print(f"2. Edit loop in build/: touch, build, run (median of {runs})")
    loops = {
        "cli_parse": (CASE_FILE, "cli_parse"),
        "compile_baseline": (BASELINE_FILE, "compile_baseline"),
    }
    for target in loops:
        subprocess.run(["cmake", "--build", "--preset", "default", "--target", target],
                       cwd=SOURCE_DIR, check=True, stdout=subprocess.DEVNULL)
    times = {target: [] for target in loops}
    for _ in range(runs):
        for target, (file_name, program) in loops.items():
            os.utime(SOURCE_DIR / file_name)
            command = (f"cmake --build --preset default --target {target} && build/{program}")
            times[target].append(timed(command, SOURCE_DIR, shell=True))
    for target in loops:
        walls = [wall for wall, _ in times[target]]
        cpus = [cpu for _, cpu in times[target]]
        print(f"   {target:16} wall {statistics.median(walls):.2f} s, "
              f"CPU {statistics.median(cpus):.2f} s")
    wall_ratio = median_ratio([w for w, _ in times["cli_parse"]],
                              [w for w, _ in times["compile_baseline"]])
    cpu_ratio = median_ratio([c for _, c in times["cli_parse"]],
                             [c for _, c in times["compile_baseline"]])
    print(f"   ratio: wall {wall_ratio:.2f}x, CPU {cpu_ratio:.2f}x")
    return wall_ratio, cpu_ratio


def longest_units(build_dir, count=5):
    """The `count` object files that took longest, from .ninja_log (wall ms)."""
    durations = {}
    for line in (build_dir / ".ninja_log").read_text().splitlines()[1:]:
        start, end, _, output, _ = line.split("\t")
        if output.endswith(".o"):
            durations[output] = int(end) - int(start)
    return sorted(durations.items(), key=lambda item: -item[1])[:count]


def unit_name(output):
    """A translation unit as a reader knows it: its source file, or the
    library a unity build's file compiles whole."""
    if "/Unity/" in output:
        return output.split("/Unity/")[0].rsplit("/", 1)[-1].removesuffix(".dir") + " (unity)"
    return output.rsplit("/", 1)[-1].removesuffix(".o")


def fresh_build(label, revision, scratch):
    clone = Path(scratch) / label
    subprocess.run(["git", "clone", "--quiet", "--no-checkout", str(SOURCE_DIR), str(clone)],
                   check=True)
    subprocess.run(["git", "checkout", "--quiet", revision], cwd=clone, check=True)
    quick = timed(QUICK_START, clone, shell=True)
    quick_units = longest_units(clone / "build")
    rest = timed("cmake --build --preset default", clone, shell=True)
    whole_units = longest_units(clone / "build")
    return quick, rest, quick_units, whole_units


def measure_fresh(before):
    head = subprocess.run(["git", "rev-parse", "--short", "HEAD"], cwd=SOURCE_DIR, check=True,
                          capture_output=True, text=True).stdout.strip()
    print(f"3. Fresh clone, built with the default preset: {before} (before) and {head} (now)")
    results = {}
    with tempfile.TemporaryDirectory() as scratch:
        for label, revision in (("before", before), ("now", head)):
            results[label] = fresh_build(label, revision, scratch)
    for label, (quick, rest, quick_units, whole_units) in results.items():
        print(f"   {label}: quick start wall {quick[0]:.1f} s, CPU {quick[1]:.1f} s; "
              f"whole default build wall {quick[0] + rest[0]:.1f} s, "
              f"CPU {quick[1] + rest[1]:.1f} s (the run of cli_parse included)")
        for title, units in (("quick start", quick_units), ("whole build", whole_units)):
            listed = ", ".join(f"{unit_name(name)} {ms / 1000:.1f} s" for name, ms in units)
            print(f"      longest units, {title}: {listed}")
    ratio = results["now"][0][1] / results["before"][0][1]
    whole = ((results["now"][0][1] + results["now"][1][1]) /
             (results["before"][0][1] + results["before"][1][1]))
    print(f"   quick start CPU, now / before: {ratio:.2f}; whole build: {whole:.2f}")
    return ratio


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=None,
                        help="compiles per file (default 11) and edit loops per target (5)")
    parser.add_argument("--before", default=BEFORE, help="revision the fresh build is compared with")
    parser.add_argument("--skip-fresh", action="store_true", help="leave out the fresh builds")
    parser.add_argument("--fresh-only", action="store_true", help="the fresh builds alone")
    args = parser.parse_args()

    summary = []
    if not args.fresh_only:
        configure_default()
        ratios = measure_compiles(args.runs or 11)
        wall, cpu = measure_edit_loop(args.runs or 5)
        summary.append("case file / baseline compile: " +
                       ", ".join(f"{c} {r:.2f}x" for c, r in ratios.items()))
        summary.append(f"edit loop / baseline: wall {wall:.2f}x, CPU {cpu:.2f}x")
    if not args.skip_fresh:
        summary.append(f"quick start CPU / {args.before}'s: {measure_fresh(args.before):.2f}")
    print("Summary: " + "; ".join(summary))


if __name__ == "__main__":
    main()
