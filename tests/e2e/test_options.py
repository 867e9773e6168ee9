"""End-to-end tests of the runner's command line: help, every error line,
selection options, listing, capture, log file, timing and shuffle."""

import os
import re
import tempfile
import unittest

import harness
from harness import (IO_ERROR, UNLOCK, case_names, check_golden, format_refusal, listed_names,
                     mask, needs, report_formats, result_names, run)

GATED_FLAG = "The \"{}\" flag is only accepted on the nightly compiler with -Z unstable-options"
GATED_FORMAT = ("The \"{}\" format is only accepted on the nightly compiler with -Z "
                "unstable-options")
GATE = ["-Zunstable-options"]

# (arguments, environment, message): each must give "error: " + message on
# standard error, nothing on standard output, and exit status 101.
USAGE_ERRORS = [
    (["-h", "-h"], {}, "Option 'help' given more than once"),
    (["--help", "--bogus"], {}, "Unrecognized option: 'bogus'"),
    (["-x"], {}, "Unrecognized option: 'x'"),
    (["--list=yes"], {}, "Option 'list' does not take an argument"),
    (["--format"], {}, "Argument to option 'format' missing"),
    (["-Z"], {}, "Argument to option 'Z' missing"),
    (["--quiet", "-q"], {}, "Option 'quiet' given more than once"),
    (["-Z", "unstable-options"], {}, "the option `Z` is only accepted on the nightly compiler"),
    (["-Z", "foo"], UNLOCK, "Unrecognized option to `Z`"),
    (["--force-run-in-process"], {}, GATED_FLAG.format("force-run-in-process")),
    (["--exclude-should-panic"], {}, GATED_FLAG.format("exclude-should-panic")),
    (["--fail-fast", "--shuffle"], {}, GATED_FLAG.format("fail-fast")),
    (["--report-time"], {}, GATED_FLAG.format("report-time")),
    (["--ensure-time"], UNLOCK, GATED_FLAG.format("ensure-time")),
    (["--shuffle"], {}, GATED_FLAG.format("shuffle")),
    (["--shuffle-seed", "1"], {},
     "The \"shuffle-seed\" option is only accepted on the nightly compiler with -Z unstable-options"),
    (["-Zunstable-options", "--shuffle-seed", "x"], UNLOCK,
     "argument for --shuffle-seed must be a number (error: invalid digit found in string)"),
    (["--include-ignored", "--ignored"], {},
     "the options --include-ignored and --ignored are mutually exclusive"),
    (["--test-threads", "0"], {}, "argument for --test-threads must not be 0"),
    (["--test-threads", "x"], {},
     "argument for --test-threads must be a number > 0 (error: invalid digit found in string)"),
    (["--test-threads", ""], {},
     "argument for --test-threads must be a number > 0 (error: cannot parse integer from empty string)"),
    (["--test-threads", "99999999999999999999"], {},
     "argument for --test-threads must be a number > 0 (error: number too large to fit in target type)"),
    (["--color", "ALWAYS"], {}, "argument for --color must be auto, always, or never (was ALWAYS)"),
    (["--format", "json"], {}, GATED_FORMAT.format("json")),
    (["--format", "junit"], {}, GATED_FORMAT.format("junit")),
]

RESULT_LINE = re.compile(
    r"^test result: (ok|FAILED)\. (\d+) passed; (\d+) failed; (\d+) ignored; "
    r"(\d+) measured; (\d+) filtered out; finished in \d+\.\d\ds$", re.MULTILINE)


def counts(output):
    """(word, passed, failed, ignored, measured, filtered out) of the result line."""
    found = RESULT_LINE.findall(output)
    assert len(found) == 1, output
    word, *numbers = found[0]
    return (word, *map(int, numbers))


@needs("cli")
class Help(unittest.TestCase):
    def test_help_text_is_exact(self):
        # The golden names the program PROGRAM, as it is invoked here.
        for args in (["--help"], ["-h"], ["-qh"], ["--help", "--test-threads", "0"]):
            with self.subTest(args=args):
                result = run("cli", args, program="PROGRAM")
                self.assertEqual(result.status, 0, result)
                self.assertEqual(result.err, "")
                check_golden(self, "runner_help.txt", result.out)

    def test_help_names_the_program_as_invoked(self):
        result = run("cli", ["--help"], program="some/path/tool")
        self.assertTrue(result.out.startswith("Usage: some/path/tool [OPTIONS] [FILTERS...]\n\n"))


@needs("cli")
class Errors(unittest.TestCase):
    def test_usage_errors(self):
        for args, env, message in USAGE_ERRORS:
            with self.subTest(args=args):
                result = run("cli", args, env)
                self.assertEqual(result.status, 101, result)
                self.assertEqual(result.out, "")
                self.assertEqual(result.err, "error: " + message + "\n")

    def test_format_refusal_names_every_format(self):
        # "--list" is the value of --format here, not an option.
        for args in (["--format", "--list"], ["--format", "xml"], ["--format=JSON"]):
            with self.subTest(args=args):
                result = run("cli", args, UNLOCK)
                self.assertEqual((result.status, result.out), (101, ""), result)
                self.assertEqual(result.err,
                                 "error: " + format_refusal(args[-1].split("=")[-1]) + "\n")

    def test_each_format_is_accepted_or_waits_for_the_gate(self):
        for name in report_formats():
            with self.subTest(format=name):
                closed = run("cli", ["--format", name, "--list"], UNLOCK)
                if closed.status != 0:
                    self.assertEqual((closed.status, closed.out), (101, ""), closed)
                    self.assertEqual(closed.err, "error: " + GATED_FORMAT.format(name) + "\n")
                opened = run("cli", GATE + ["--format", name, "--list"], UNLOCK)
                self.assertEqual(opened.status, 0, opened)


@needs("cli")
class Selection(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.names = case_names()
        cls.total = len(cls.names)

    def test_listing(self):
        result = run("cli", ["--list"])
        self.assertEqual(result.status, 0)
        self.assertEqual(self.names, sorted(self.names))
        self.assertEqual(result.out, "".join(n + ": test\n" for n in self.names)
                         + "\n%d tests, 0 benchmarks\n" % self.total)
        terse = run("cli", ["--list", "-q"])
        self.assertEqual(terse.out, "".join(n + ": test\n" for n in self.names))

    def test_filters_and_skips(self):
        live = [n for n in self.names if "parse_live" in n]
        self.assertEqual(listed_names(run("cli", ["--list", "parse_live"]).out), live)
        either = [n for n in self.names if "parse_live" in n or "stop" in n]
        self.assertEqual(listed_names(run("cli", ["parse_live", "--list", "stop"]).out), either)
        skipped = [n for n in self.names if "live" not in n and "stash" not in n]
        self.assertEqual(
            listed_names(run("cli", ["--list", "--skip", "live", "--skip", "stash"]).out), skipped)
        self.assertEqual(listed_names(run("cli", ["--list", "--exact", "parse_live"]).out), [])
        self.assertEqual(
            listed_names(run("cli", ["--list", "--exact", "parse_live_start"]).out),
            ["parse_live_start"])
        exact_skip = [n for n in self.names if n != "parse_live_start"]
        self.assertEqual(
            listed_names(run("cli", ["--list", "--exact", "--skip", "parse_live_start"]).out),
            exact_skip)
        # After "--" every argument is a filter, and "--list" is not an option.
        result = run("cli", ["parse_live", "--", "--list"])
        self.assertEqual(counts(result.out), ("ok", len(live), 0, 0, 0, self.total - len(live)))

    def test_filtered_run(self):
        result = run("cli", ["parse_stop"])
        self.assertEqual(result.status, 0, result)
        self.assertEqual(sorted(result_names(result.out)), ["parse_stop_all", "parse_stop_id"])
        self.assertEqual(counts(result.out), ("ok", 2, 0, 0, 0, self.total - 2))
        nothing = run("cli", ["no_such_case"])
        self.assertEqual(nothing.status, 0)
        self.assertTrue(nothing.out.startswith("\nrunning 0 tests\n"))
        self.assertEqual(counts(nothing.out), ("ok", 0, 0, 0, 0, self.total))

    def test_ignored_modes(self):
        only = run("cli", ["--ignored"])
        self.assertEqual(only.status, 0)
        self.assertEqual(counts(only.out), ("ok", 0, 0, 0, 0, self.total))
        include = run("cli", ["--include-ignored"])
        self.assertEqual(include.status, 0)
        self.assertEqual(counts(include.out), ("ok", self.total, 0, 0, 0, 0))

    def test_bench_without_test_ignores_every_case(self):
        result = run("cli", ["--bench"])
        self.assertEqual(result.status, 0, result)
        self.assertEqual(len(re.findall(r" \.\.\. ignored$", result.out, re.MULTILINE)),
                         self.total)
        self.assertEqual(counts(result.out), ("ok", 0, 0, self.total, 0, 0))
        both = run("cli", ["--bench", "--test"])
        self.assertEqual(counts(both.out), ("ok", self.total, 0, 0, 0, 0))

    def test_quiet_writes_one_mark_per_case(self):
        result = run("cli", ["-q"])
        self.assertEqual(result.status, 0, result)
        self.assertEqual(
            mask(result.out),
            "\nrunning %d tests\n%s\ntest result: ok. %d passed; 0 failed; 0 ignored; 0 measured; "
            "0 filtered out; finished in [T]s\n\n" % (self.total, "." * self.total, self.total))
        self.assertEqual(run("cli", ["-q", "--format", "pretty"]).out.count("... ok\n"),
                         self.total)

    def test_show_output_lists_successes(self):
        result = run("cli", ["--show-output", "parse_stop"])
        self.assertEqual(
            mask(result.out).split("\n\nsuccesses:\n", 1)[1],
            "\nsuccesses:\n    parse_stop_all\n    parse_stop_id\n\ntest result: ok. 2 passed; "
            "0 failed; 0 ignored; 0 measured; %d filtered out; finished in [T]s\n\n"
            % (self.total - 2))

    def test_single_thread_keeps_registry_order(self):
        result = run("cli", ["--test-threads", "1"])
        self.assertEqual(result_names(result.out), self.names)

    def test_capture_off_by_variable(self):
        for value, expected in (("1", True), ("0", False)):
            with self.subTest(value=value):
                result = run("cli", ["parse_stop_id"], {"QUORL_TEST_NOCAPTURE": value})
                self.assertEqual(result.status, 0, result)
                self.assertEqual(counts(result.out), ("ok", 1, 0, 0, 0, self.total - 1))


@needs("cli")
class Logfile(unittest.TestCase):
    def test_logfile_warns_and_logs(self):
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "log.txt")
            result = run("cli", ["--logfile", path, "--test-threads", "1", "parse_stop"])
            self.assertEqual(result.status, 0, result)
            self.assertTrue(result.out.startswith(
                "warning: `--logfile` is deprecated\nrunning 2 tests\n"), result.out)
            with open(path, encoding="utf-8") as log:
                self.assertEqual(log.read(), "ok parse_stop_all\nok parse_stop_id\n")
            listing = run("cli", ["--logfile", path, "--list", "parse_stop"])
            self.assertEqual(listing.status, 0, listing)
            with open(path, encoding="utf-8") as log:
                self.assertEqual(log.read(), "test parse_stop_all\ntest parse_stop_id\n")

    def test_every_format_logs_and_keeps_its_report_whole(self):
        # The log is the same whatever the format. The warning stands on a
        # line of its own before a console report (whose first line feed ends
        # it, a listing's has its own), or goes to standard error beside a
        # document for programs, which must be all that standard output holds:
        # either way the report is the one without the log.
        warning = "warning: `--logfile` is deprecated"
        selected = [n for n in case_names() if "parse_stop" in n]
        numbers = re.compile(r"\d+(\.\d+)?")
        for name in report_formats():
            for listing in (False, True):
                with self.subTest(format=name, listing=listing), \
                        tempfile.TemporaryDirectory() as tmp:
                    path = os.path.join(tmp, "log.txt")
                    args = (GATE + ["--format", name, "--test-threads", "1", "parse_stop"]
                            + ["--list"] * listing)
                    result = run("cli", args + ["--logfile", path], UNLOCK)
                    plain = run("cli", args, UNLOCK)
                    self.assertEqual((result.status, plain.status), (0, 0), result)
                    if result.err:
                        self.assertEqual(result.err, warning + "\n")
                        report = result.out
                    else:
                        prefix = warning + "\n" * listing
                        self.assertTrue(result.out.startswith(prefix), result.out)
                        report = result.out[len(prefix):]
                    # Durations differ from run to run, in every format.
                    self.assertEqual(numbers.sub("N", report), numbers.sub("N", plain.out))
                    with open(path, encoding="utf-8") as log:
                        self.assertEqual(log.read(), "".join(
                            ("test %s\n" if listing else "ok %s\n") % n for n in selected))

    def test_logfile_that_cannot_be_created(self):
        result = run("cli", ["--logfile", "/nonexistent-dir/sub/log.txt"])
        self.assertEqual(result.status, 101, result)
        self.assertEqual(result.out, "warning: `--logfile` is deprecated")
        self.assertTrue(result.err.startswith(IO_ERROR), result.err)


@needs("cli")
class Timing(unittest.TestCase):
    def test_report_time_shows_durations(self):
        result = run("cli", ["-Zunstable-options", "--report-time", "parse_stop"],
                     dict(UNLOCK, QUORL_TEST_TIME_INTEGRATION="1000,2000"))
        self.assertEqual(result.status, 0, result)
        self.assertEqual(len(re.findall(r"^test parse_stop_\w+ \.\.\. ok <\d+\.\d{3}s>$",
                                        result.out, re.MULTILINE)), 2, result.out)

    def test_ensure_time_fails_cases_at_their_critical_time(self):
        # A critical time of 0 ms is reached by every case, however fast.
        result = run("cli", ["-Zunstable-options", "--ensure-time", "parse_stop"],
                     dict(UNLOCK, QUORL_TEST_TIME_INTEGRATION="0,0"))
        self.assertEqual(result.status, 101, result)
        self.assertEqual(len(re.findall(r"\.\.\. FAILED \(time limit exceeded\) <",
                                        result.out)), 2)
        self.assertIn("\nfailures (time limit exceeded):\n", result.out)
        self.assertEqual(counts(result.out), ("FAILED", 0, 2, 0, 0, len(case_names()) - 2))

    def test_other_kinds_thresholds_do_not_apply(self):
        # The unit and doc-test thresholds do not touch integration cases.
        result = run("cli", ["-Zunstable-options", "--ensure-time", "parse_stop"],
                     dict(UNLOCK, QUORL_TEST_TIME_UNIT="0,0", QUORL_TEST_TIME_DOCTEST="0,0",
                          QUORL_TEST_TIME_INTEGRATION="100000,100000"))
        self.assertEqual(result.status, 0, result)


# --- SipHash-1-3 and the shuffle, written independently of the runner -------

_MASK = (1 << 64) - 1


def _rotl(x, b):
    return ((x << b) | (x >> (64 - b))) & _MASK


def siphash(data, k0=0, k1=0, c_rounds=1, d_rounds=3):
    v = [k0 ^ 0x736F6D6570736575, k1 ^ 0x646F72616E646F6D,
         k0 ^ 0x6C7967656E657261, k1 ^ 0x7465646279746573]

    def sip_round():
        v[0] = (v[0] + v[1]) & _MASK
        v[1] = _rotl(v[1], 13) ^ v[0]
        v[0] = _rotl(v[0], 32)
        v[2] = (v[2] + v[3]) & _MASK
        v[3] = _rotl(v[3], 16) ^ v[2]
        v[0] = (v[0] + v[3]) & _MASK
        v[3] = _rotl(v[3], 21) ^ v[0]
        v[2] = (v[2] + v[1]) & _MASK
        v[1] = _rotl(v[1], 17) ^ v[2]
        v[2] = _rotl(v[2], 32)

    n = len(data)
    padded = bytes(data) + bytes((7 - n % 8) % 8) + bytes([n & 0xFF])
    for i in range(0, len(padded), 8):
        word = int.from_bytes(padded[i:i + 8], "little")
        v[3] ^= word
        for _ in range(c_rounds):
            sip_round()
        v[0] ^= word
    v[2] ^= 0xFF
    for _ in range(d_rounds):
        sip_round()
    return v[0] ^ v[1] ^ v[2] ^ v[3]


def _le(x):
    return (x & _MASK).to_bytes(8, "little")


def shuffled(names, seed):
    """The order the runner gives `names` for `seed`."""
    names = list(names)
    data = _le(len(names))
    for name in names:
        data += _le(2) + name.encode() + b"\xff" + _le(0)
    extra = siphash(data)
    state = seed
    for i in range(len(names)):
        state = siphash(_le(state) + _le(extra))
        j = i + state % (len(names) - i)
        names[i], names[j] = names[j], names[i]
    return names


class SipHash(unittest.TestCase):
    """The Python SipHash against the reference paper's SipHash-2-4 vectors
    (key 00..0f, message 00 01 ..), so that its SipHash-1-3 can be trusted."""

    def test_reference_vectors(self):
        key = bytes(range(16))
        k0 = int.from_bytes(key[:8], "little")
        k1 = int.from_bytes(key[8:], "little")
        vectors = {0: 0x726FDB47DD0E0E31, 1: 0x74F839C593DC67FD, 8: 0x93F5F5799A932462,
                   15: 0xA129CA6149BE45E5, 63: 0x958A324CEB064572}
        for length, digest in vectors.items():
            self.assertEqual(siphash(bytes(range(length)), k0, k1, 2, 4), digest, length)


@needs("cli")
class Shuffle(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.names = case_names()
        cls.running_seed_42 = "\nrunning %d tests (shuffle seed: 42)\n" % len(cls.names)

    def order(self, args, env=UNLOCK):
        result = run("cli", ["-Zunstable-options", "--test-threads", "1"] + args, env)
        self.assertEqual(result.status, 0, result)
        return result, result_names(result.out)

    def test_fixed_seed_gives_a_fixed_order(self):
        first, order = self.order(["--shuffle-seed", "42"])
        self.assertTrue(first.out.startswith(self.running_seed_42))
        self.assertEqual(self.order(["--shuffle-seed", "42"])[1], order)
        self.assertEqual(order, shuffled(self.names, 42))
        self.assertNotEqual(order, self.names)
        other = self.order(["--shuffle-seed", "43"])[1]
        self.assertNotEqual(other, order)
        self.assertEqual(other, shuffled(self.names, 43))

    def test_seed_from_the_variable(self):
        result, order = self.order([], dict(UNLOCK, QUORL_TEST_SHUFFLE_SEED="42"))
        self.assertTrue(result.out.startswith(self.running_seed_42))
        self.assertEqual(order, shuffled(self.names, 42))

    def test_shuffle_of_a_selection_digests_that_selection(self):
        live = [n for n in self.names if "parse_live" in n]
        self.assertEqual(self.order(["--shuffle-seed", "7", "parse_live"])[1], shuffled(live, 7))

    def test_random_seed_is_shown_and_reproduces_the_run(self):
        for args, env in ((["--shuffle"], UNLOCK), ([], dict(UNLOCK, QUORL_TEST_SHUFFLE="1"))):
            with self.subTest(args=args, env=env):
                result, order = self.order(args, env)
                seed = re.match(r"\nrunning %d tests \(shuffle seed: (\d+)\)\n" % len(self.names),
                                result.out)
                self.assertIsNotNone(seed, result.out)
                self.assertEqual(self.order(["--shuffle-seed", seed.group(1)])[1], order)

    def test_shuffle_variable_zero_keeps_registry_order(self):
        result, order = self.order([], dict(UNLOCK, QUORL_TEST_SHUFFLE="0"))
        self.assertTrue(result.out.startswith("\nrunning %d tests\n" % len(self.names)))
        self.assertEqual(order, self.names)


if __name__ == "__main__":
    harness.main()
