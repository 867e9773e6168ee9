"""The case vectors that the build reads out of tests/cli_parse.cpp for the
benchmarks and the fuzz seeds (tests/case_vectors.py): the reader finds every
registered case and reads each vector word for word, and it stops at what
it cannot read, naming the case and its line."""

import os
import sys
import tempfile
import unittest

import harness
from harness import listed_names, needs, run

sys.path.insert(0, harness.TESTS_DIR)
import case_vectors  # noqa: E402  (found through the line above)

CASE_SOURCE = os.path.join(harness.TESTS_DIR, "cli_parse.cpp")


@needs("cli", "quorl-parse")
class CliParseVectors(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.cases = case_vectors.read(CASE_SOURCE)

    def test_one_vector_for_each_registered_case_in_registry_order(self):
        listing = run("cli", ["--list"])
        self.assertEqual(listing.status, 0, listing)
        self.assertEqual([case.name for case in self.cases], listed_names(listing.out))

    def test_each_vector_is_accepted_or_rejected_as_its_case_says(self):
        # "parse_" cases parse their vector, "reject_" cases expect an error.
        for case in self.cases:
            with self.subTest(case=case.name):
                self.assertEqual(case.words[0], b"quorl")
                result = run("quorl-parse", case.words[1:])
                self.assertEqual(result.status, 2 if case.name.startswith("reject_") else 0,
                                 result)


# A case source with the forms the cases use; VECTOR is the second case's.
SOURCE = """namespace {
TC(parse_b) {
    const ParsedCommand command = parse({"quorl", "b"});
    check_eq(command.get_if<CommandRecords::B>()->x, "x");
}

TC(parse_a) {
    const bool rejected = is_rejected({VECTOR});
}
}  // namespace
constexpr auto case_entries = std::to_array({
    TC_ENTRY(parse_a, 7),
    TC_ENTRY(parse_b, 2),
});
"""


class Reader(unittest.TestCase):
    def read(self, source):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "cases.cpp")
            with open(path, "w", encoding="utf-8") as cases:
                cases.write(source)
            return case_vectors.read(path)

    def test_names_lines_and_words(self):
        vector = '"quorl", "t\\x01\\033\\"\\\\ab", "caf\u00e9", "-"'
        cases = self.read(SOURCE.replace("VECTOR", vector))
        self.assertEqual([(c.name, c.line, c.words) for c in cases],
                         [("parse_a", 7, [b"quorl", b't\x01\x1b"\\ab', "café".encode(), b"-"]),
                          ("parse_b", 2, [b"quorl", b"b"])])
        header = case_vectors.header(cases)
        self.assertIn('{"parse_a", 7, {"quorl", "t\\001\\033\\"\\\\ab", "caf\\303\\251", "-"}},\n',
                      header)
        self.assertIn('{"parse_b", 2, {"quorl", "b"}},\n', header)
        self.assertIn("\ninline constexpr std::size_t kCaseCount = 2;\n", header)

    def test_seeds_are_the_words_joined_by_nul_and_nothing_else(self):
        cases = self.read(SOURCE.replace("VECTOR", '"quorl", "", "a"'))
        with tempfile.TemporaryDirectory() as folder:
            with open(os.path.join(folder, "parse_removed"), "wb"):
                pass
            case_vectors.write_seeds(cases, folder)
            seeds = {}
            for name in os.listdir(folder):
                with open(os.path.join(folder, name), "rb") as seed:
                    seeds[name] = seed.read()
        self.assertEqual(seeds, {"parse_a": b"quorl\0\0a", "parse_b": b"quorl\0b"})

    def test_what_cannot_be_read_names_the_case_and_its_line(self):
        rows = [
            (SOURCE.replace("is_rejected({VECTOR})", "is_rejected(words)"),
             ":7: error: case 'parse_a' has 0 argument vectors"),
            (SOURCE.replace("VECTOR", '"quorl"}) && parse({"quorl"'),
             ":7: error: case 'parse_a' has 2 argument vectors"),
            (SOURCE.replace("VECTOR", '"quorl", kName'),
             ":8: error: cannot read the argument vector of case 'parse_a': word 2 is not a "
             "plain string literal"),
            (SOURCE.replace("VECTOR", '"quorl", "a" "b"'),
             "case 'parse_a': word 2 is not followed by a comma"),
            (SOURCE.replace("VECTOR", r'"quorl", "\u00e9"'), r"does not know: \u"),
            (SOURCE.replace("VECTOR", r'"quorl", "a\0"'), "a NUL byte"),
            (SOURCE.replace("VECTOR", '"quorl", "a'), "does not end on its line"),
            (SOURCE.replace("VECTOR", '"quorl"').replace("    TC_ENTRY(parse_b, 2),\n", ""),
             "declared with TC and registered with TC_ENTRY differ: ['parse_b']"),
            ("int main() {}\n", ":1: error: no case declared"),
        ]
        for source, message in rows:
            with self.subTest(message=message):
                with self.assertRaises(case_vectors.VectorError) as raised:
                    self.read(source)
                self.assertIn(message, str(raised.exception))


if __name__ == "__main__":
    harness.main()
