"""End-to-end tests of the bytes a case writes in the machine-readable
reports (tests/bytes_demo.cpp): whatever a case writes, the JUnit document,
on standard output and in XML_OUTPUT_FILE, is one real XML parsers read, in
the runner's process and isolated alike, with a visible character where XML
forbids the byte; JSON writes such bytes as escapes."""
import os
import re
import subprocess
import tempfile
import unittest

import harness
from harness import UNLOCK, needs, needs_installed, parse_junit, run

GATE = ["-Zunstable-options"]
MODES = {"in-process": {"QUORL_TEST_ISOLATE": "0"}, "isolated": {"QUORL_TEST_ISOLATE": "1"}}
CASES = ["bytes_coloured_log", "bytes_every_byte", "bytes_failed_check"]


def written(byte):
    """How the JUnit document writes `byte` of bytes_every_byte's output,
    where each byte from 0x80 on stands alone: ill-formed UTF-8."""
    if byte in b"\t\r":
        return chr(byte)
    if byte == 0x0A:
        return "]]>&#xA;<![CDATA["
    if byte < 0x20:
        return chr(0x2400 + byte)  # its control picture
    return chr(byte) if byte < 0x80 else "\ufffd"


def read_back(byte):
    """What a parser reads of `byte` in that document: a carriage return as a
    line feed, as XML reads every line end."""
    return "\n" if byte == 0x0D else written(byte).replace("]]>&#xA;<![CDATA[", "\n")


EVERY_BYTE_WRITTEN = "".join(map(written, range(256)))
EVERY_BYTE_READ = "".join(map(read_back, range(256)))
COLOURED = "\u241b[1;31merror\u241b[0m: disk full\n"
CHECK_MESSAGE = "nul \u2400, esc \u241b[7m, bel \u2407\n"


class JunitChecks:
    """What every JUnit document of the fixture must show; the class using
    it says how a run gives its document (`document(mode)`, as bytes)."""

    def documents(self):
        """The document of a run of every case with --show-output, by mode."""
        return {mode: self.document(mode) for mode in MODES}

    def finished(self, result):
        """`result` checked: the fixture fails one case."""
        self.assertEqual(result.status, 101, result)

    @needs_installed("xmllint")
    def test_xmllint_reads_it(self):
        for mode, document in self.documents().items():
            with self.subTest(mode=mode):
                checked = subprocess.run(["xmllint", "--noout", "-"], input=document,
                                         capture_output=True)
                self.assertEqual(checked.returncode, 0, checked.stderr.decode())

    def test_each_forbidden_byte_reads_back_as_a_character(self):
        for mode, document in self.documents().items():
            with self.subTest(mode=mode):
                suite = parse_junit(self, document.decode("utf-8")).find("testsuite")
                cases = {c.get("name"): c for c in suite.findall("testcase")}
                self.assertEqual(sorted(cases), CASES)
                every = cases["bytes_every_byte"].find("system-out").text
                self.assertEqual(every, EVERY_BYTE_READ)
                self.assertEqual((every[0x00], every[0x07], every[0x08], every[0x1B]),
                                 ("\u2400", "\u2407", "\u2408", "\u241b"))
                self.assertEqual(every[0x7F], "\x7f")
                self.assertEqual(cases["bytes_coloured_log"].find("system-out").text, COLOURED)
                failed = cases["bytes_failed_check"]
                self.assertEqual(failed.find("failure").attrib, {"type": "assert"})
                self.assertRegex(failed.find("system-out").text,
                                 r"^\nthread 'bytes_failed_check' \(\d+\) panicked at "
                                 r"tests/bytes_demo\.cpp:\d+:\d+:\n" + re.escape(CHECK_MESSAGE))

    def test_the_other_bytes_stay_as_they_were(self):
        # The document itself, before a parser reads its line ends.
        expected = ('<testcase classname="integration" name="bytes_every_byte" time="[T]">'
                    "<system-out><![CDATA[%s]]></system-out></testcase>" % EVERY_BYTE_WRITTEN)
        for mode, document in self.documents().items():
            with self.subTest(mode=mode):
                masked = re.sub(rb'time="[^"]*"', b'time="[T]"', document)
                self.assertIn(expected.encode(), masked)


@needs("bytes")
class JunitOnStandardOutput(JunitChecks, unittest.TestCase):
    def document(self, mode):
        result = run("bytes", GATE + ["--format", "junit", "--show-output"],
                     dict(UNLOCK, **MODES[mode]))
        self.finished(result)
        return result.out_bytes


@needs("bytes")
class JunitFile(JunitChecks, unittest.TestCase):
    def document(self, mode):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "test.xml")
            result = run("bytes", ["--show-output"], dict(MODES[mode], XML_OUTPUT_FILE=path))
            self.finished(result)
            with open(path, "rb") as document:
                return document.read()


# JSON's escapes of the bytes below 0x80, as every JSON reader reads them.
JSON_SHORT = {0x08: "\\b", 0x09: "\\t", 0x0A: "\\n", 0x0C: "\\f", 0x0D: "\\r", 0x22: '\\"',
              0x5C: "\\\\"}


def json_written(byte):
    if byte in JSON_SHORT:
        return JSON_SHORT[byte]
    if byte < 0x20 or byte == 0x7F:
        return "\\u%04x" % byte
    return chr(byte) if byte < 0x80 else "\ufffd"


@needs("bytes")
class JsonEscapes(unittest.TestCase):
    def test_control_bytes_are_escapes(self):
        for mode, env in MODES.items():
            with self.subTest(mode=mode):
                result = run("bytes", GATE + ["--format", "json", "--show-output"],
                             dict(UNLOCK, **env))
                self.assertEqual(result.status, 101, result)
                lines = {re.search(r'"name": "(\w+)", "event": "(ok|failed)"', line).group(1): line
                         for line in result.out.splitlines()
                         if re.search(r'"event": "(ok|failed)"', line) and '"name"' in line}
                self.assertEqual(sorted(lines), CASES)
                self.assertIn('"stdout": "%s"' % "".join(map(json_written, range(256))),
                              lines["bytes_every_byte"])
                self.assertIn('"stdout": "\\u001b[1;31merror\\u001b[0m: disk full\\n"',
                              lines["bytes_coloured_log"])
                self.assertIn("\\nnul \\u0000, esc \\u001b[7m, bel \\u0007\\n",
                              lines["bytes_failed_check"])


if __name__ == "__main__":
    harness.main()
