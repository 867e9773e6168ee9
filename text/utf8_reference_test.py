"""Differential test of the UTF-8 validator and lossy decoder against
Python's decoder, which also replaces each maximal ill-formed subpart with one
U+FFFD. Usage: utf8_reference_test.py PATH_OF_utf8_probe"""

import struct
import subprocess
import sys

# Bytes at the edges of the continuation range, and one that ends any
# sequence.
TAIL_BYTES = (0x41, 0x7F, 0x80, 0xBF, 0xC0)


def strings():
    """Every one- and two-byte string; every three-byte string with a
    non-ASCII lead byte whose last byte is one of TAIL_BYTES; every four-byte
    string with a lead byte from 0xF0 up whose last two bytes are."""
    for a in range(256):
        yield bytes([a])
    for a in range(256):
        for b in range(256):
            yield bytes([a, b])
    for a in range(0x80, 256):
        for b in range(256):
            for c in TAIL_BYTES:
                yield bytes([a, b, c])
    for a in range(0xF0, 256):
        for b in range(256):
            for c in TAIL_BYTES:
                for d in TAIL_BYTES:
                    yield bytes([a, b, c, d])


def main():
    probe = sys.argv[1]
    cases = list(strings())
    request = b"".join(bytes([len(case)]) + case for case in cases)
    answer = subprocess.run([probe], input=request, stdout=subprocess.PIPE, check=True).stdout
    failures = []
    at = 0
    for case in cases:
        valid = answer[at:at + 1] == b"1"
        (length,) = struct.unpack_from("<I", answer, at + 1)
        lossy = answer[at + 5:at + 5 + length]
        at += 5 + length
        try:
            case.decode("utf-8")
            expected_valid = True
        except UnicodeDecodeError:
            expected_valid = False
        expected_lossy = case.decode("utf-8", "replace").encode("utf-8")
        if (valid, lossy) != (expected_valid, expected_lossy):
            failures.append("%s: valid %s, lossy %s; expected valid %s, lossy %s"
                            % (case.hex(" "), valid, lossy.hex(" "), expected_valid,
                               expected_lossy.hex(" ")))
    if at != len(answer):
        failures.append("the probe answered %d bytes, %d expected" % (len(answer), at))
    for failure in failures[:20]:
        print(failure)
    if failures:
        print("%d strings differ from Python's decoder" % len(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
