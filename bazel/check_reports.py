#!/usr/bin/env python3
"""Checks the JUnit reports a `bazel test` left for one target: that each
shard's test.xml is the runner's own document (not one Bazel made up for a
binary that wrote none), and which cases they hold together.

    check_reports.py TARGET [--filter TEXT] [--failed NAME ...]

TARGET is a case executable of the Bazel build (cli_parse, runner_demo,
lines_demo, or PACKAGE/NAME outside the top package); its cases are what
`bazel-bin/TARGET --list` names. Without --failed, every
selected case (those whose name contains TEXT, with --filter) must be in
exactly one shard's report, and every case there must have passed. With
--failed, the cases that failed must be exactly the NAMEs. A run whose
reports hold no case at all fails too: a mistyped filter selects none. Run
from the project folder after `bazel test //:TARGET` (with --filter TEXT
after `bazel test --test_filter=TEXT //:TARGET`); exits 1 naming what is
wrong.
"""
import argparse
import glob
import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ElementTree


def case_names(target):
    listing = subprocess.run([os.path.join("bazel-bin", target), "--list"], check=True,
                             capture_output=True, text=True, env={"PATH": os.environ["PATH"]})
    return [line[:-len(": test")] for line in listing.stdout.splitlines()
            if line.endswith(": test")]


def reports(target):
    """(shard, path) of each test.xml of the target's last run."""
    folder = os.path.join("bazel-testlogs", target)
    sharded = sorted(glob.glob(os.path.join(folder, "shard_*_of_*", "test.xml")))
    if sharded:
        return [(os.path.basename(os.path.dirname(path)), path) for path in sharded]
    return [("the only shard", os.path.join(folder, "test.xml"))]


def full_name(class_name, test_name, known):
    """A case's name from its JUnit class and test names: an integration case
    keeps its whole name, a unit case's is split at its last "::", a doc
    test's at " - "."""
    for name in (test_name, class_name + "::" + test_name, class_name + " - " + test_name):
        if name in known:
            return name
    return "%s (class %s)" % (test_name, class_name)


def suite_name(target, shard):
    """The name the runner gives its suite in the shard `shard` (a folder
    such as "shard_2_of_4"): the executable's, then the shard."""
    numbers = re.fullmatch(r"shard_(\d+)_of_(\d+)", shard)
    return "%s shard %s of %s" % ((target,) + numbers.groups()) if numbers else target


def read_report(path, shard, target, known):
    """(name, failed) of each case in the runner's document at `path`, whose
    one suite the runner names after the executable (and the shard), its
    package the executable: Bazel's own names the target too, but has no
    package."""
    root = ElementTree.parse(path).getroot()
    suites = root.findall("testsuite")
    named = [(s.get("name"), s.get("package")) for s in suites]
    executable = os.path.basename(target)
    if root.tag != "testsuites" or named != [(suite_name(executable, shard), executable)]:
        raise ValueError("not the runner's report, but one Bazel made up (test suites, with "
                         "their packages: %r)" % named)
    cases = []
    for case in suites[0].findall("testcase"):
        name = full_name(case.get("classname"), case.get("name"), known)
        if name not in known:
            raise ValueError("names %r, which is not one of the target's cases" % name)
        cases.append((name, case.find("failure") is not None))
    return cases


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("target")
    parser.add_argument("--filter", default="")
    parser.add_argument("--failed", nargs="+")
    options = parser.parse_args()

    known = case_names(options.target)
    problems = []
    seen = {}
    failed = set()
    for shard, path in reports(options.target):
        try:
            cases = read_report(path, shard, options.target, known)
        except (OSError, ValueError, ElementTree.ParseError) as error:
            problems.append("%s: %s" % (path, error))
            continue
        print("%s: %d cases, %d failed" % (shard, len(cases), sum(f for _, f in cases)))
        for name, case_failed in cases:
            seen.setdefault(name, []).append(shard)
            if case_failed:
                failed.add(name)

    if not seen and not problems:
        problems.append("the run selected no case: its reports hold none")
    for name, shards in sorted(seen.items()):
        if len(shards) > 1:
            problems.append("%s is in more than one report: %s" % (name, ", ".join(shards)))
    if options.failed:
        if failed != set(options.failed):
            problems.append("failed: %s; expected to fail: %s"
                            % (sorted(failed), sorted(options.failed)))
    else:
        expected = {name for name in known if options.filter in name}
        if not expected:
            problems.append("no case of %s contains %r" % (options.target, options.filter))
        for name in sorted(expected - set(seen)):
            problems.append("%s is in no report" % name)
        for name in sorted(set(seen) - expected):
            problems.append("%s does not contain %r, yet it ran" % (name, options.filter))
        for name in sorted(failed):
            problems.append("%s failed" % name)
    for problem in problems:
        print("error: " + problem, file=sys.stderr)
    if not problems:
        print("%s: %d cases, each in one report" % (options.target, len(seen)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
