"""Shared helpers of the runner's end-to-end tests: running a case
executable with a controlled environment, masking what varies between runs,
and an independent SipHash-1-3 and shuffle to check seeded orders against."""

import os
import re
import subprocess
import sys
import unittest

# Paths of the executables under test, from "--cli PATH" and "--demo PATH"
# on the command line (read at import, so that skip decorators see them).
EXECUTABLES = {"cli": None, "demo": None}
_UNITTEST_ARGV = [sys.argv[0]]
_args = iter(sys.argv[1:])
for _arg in _args:
    if _arg in ("--cli", "--demo"):
        EXECUTABLES[_arg[2:]] = os.path.abspath(next(_args))
    else:
        _UNITTEST_ARGV.append(_arg)

UNLOCK = {"QUORL_TEST_UNSTABLE": "1"}


class Result:
    def __init__(self, completed):
        self.status = completed.returncode
        self.out_bytes = completed.stdout
        self.err_bytes = completed.stderr
        self.out = completed.stdout.decode("utf-8", "replace")
        self.err = completed.stderr.decode("utf-8", "replace")

    def __repr__(self):
        return "status %d\n--- stdout\n%s\n--- stderr\n%s" % (self.status, self.out, self.err)


def run(which, args, env=None, cwd=None, program=None):
    """Runs the executable `which` ("cli" or "demo") with `args`. The
    environment is the caller's without any QUORL_TEST_ variable, plus
    `env`. `program` replaces the program name that the process sees."""
    exe = EXECUTABLES[which]
    full_env = {k: v for k, v in os.environ.items() if not k.startswith("QUORL_TEST_")}
    full_env.update(env or {})
    argv = [program or exe] + list(args)
    completed = subprocess.run(argv, executable=exe, env=full_env, cwd=cwd,
                               stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    return Result(completed)


def needs(which):
    """Skips a test class or test when the executable was not given."""
    return unittest.skipUnless(EXECUTABLES[which], "no %s executable given" % which)


_RUN_TIME = re.compile(r"finished in \d+\.\d\ds")
_CASE_TIME = re.compile(r"<\d+\.\d\d\ds>")
_THREAD_ID = re.compile(r"\(\d+\) panicked at")


def mask(text):
    """Replaces run durations, case durations and thread ids by fixed marks."""
    text = _RUN_TIME.sub("finished in T", text)
    text = _CASE_TIME.sub("<T>", text)
    return _THREAD_ID.sub("(TID) panicked at", text)


def listed_names(listing):
    """The case names of a pretty listing."""
    return [line[: -len(": test")] for line in listing.splitlines() if line.endswith(": test")]


def result_names(output):
    """Case names of the "test NAME ... RESULT" lines, in order."""
    return re.findall(r"^test (\S+) \.\.\. ", output, re.MULTILINE)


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


class SipHashSelfCheck(unittest.TestCase):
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


def main():
    """Runs the tests of the calling script, without the executable paths."""
    unittest.main(module="__main__", argv=_UNITTEST_ARGV, verbosity=2)
