#!/usr/bin/env python3
"""The argument vector of every grammar case, read from tests/cli_parse.cpp,
the one place the vectors are written. The build runs this to generate the
header of case vectors (for the grammar's unit tests and the benchmarks) and
the fuzz seeds, so a new case needs no edit anywhere else.

    case_vectors.py CASES.cpp --header OUT.h   # case_vectors(), for tests and benchmarks
    case_vectors.py CASES.cpp --seeds DIR      # one seed a case: words joined by NUL
    case_vectors.py CASES.cpp                  # name, then the words, one case a line

A case is `TC(name) {` at the start of a line, up to the next line that starts
with `}`; its vector is the one `parse({...})` or `is_rejected({...})` in
it, a list of plain string literals. Anything else is an error that names the
case and its line, and fails the build.
"""
import os
import re
import sys

_DECLARATION = re.compile(r"TC\((\w+)\)")
_ENTRY = re.compile(r"TC_ENTRY\((\w+),")
_CALL = re.compile(r"\b(?:parse|is_rejected)\(\{")
_SIMPLE_ESCAPES = {"\\": "\\", '"': '"', "'": "'", "?": "?", "a": "\a", "b": "\b",
                   "f": "\f", "n": "\n", "r": "\r", "t": "\t", "v": "\v"}


class VectorError(Exception):
    pass


class Case:
    def __init__(self, name, line, words):
        self.name, self.line, self.words = name, line, words

    def __repr__(self):
        return "Case(%r, %d, %r)" % (self.name, self.line, self.words)


def _literal(text, at):
    """The bytes of the string literal that starts at text[at] (a double
    quote) and the index just past it."""
    value = bytearray()
    i = at + 1
    while i < len(text) and text[i] != '"':
        char = text[i]
        if char == "\n":
            break
        if char != "\\":
            value += char.encode("utf-8")
            i += 1
            continue
        escape = text[i + 1:i + 2]
        if escape in _SIMPLE_ESCAPES:
            value += _SIMPLE_ESCAPES[escape].encode()
            i += 2
        elif escape == "x":
            digits = re.match(r"[0-9A-Fa-f]{1,2}", text[i + 2:])
            if not digits:
                raise VectorError("a \\x escape without hex digits")
            value.append(int(digits.group(), 16))
            i += 2 + len(digits.group())
        elif escape.isdigit() and escape < "8":
            digits = re.match(r"[0-7]{1,3}", text[i + 1:]).group()
            value.append(int(digits, 8) & 0xFF)
            i += 1 + len(digits)
        else:
            raise VectorError("an escape this reader does not know: \\" + escape)
    if i >= len(text) or text[i] != '"':
        raise VectorError("a string literal that does not end on its line")
    if 0 in value:
        raise VectorError("a NUL byte, which no command-line word can hold")
    return bytes(value), i + 1


def _vector(text, at):
    """The words of the brace list that starts at text[at] (after "({")."""
    words = []
    i = at
    while True:
        while i < len(text) and text[i].isspace():
            i += 1
        if text.startswith("})", i) and not words:
            return words
        if not text.startswith('"', i):
            raise VectorError("word %d is not a plain string literal: %s"
                              % (len(words) + 1, text[i:i + 30].split("\n")[0]))
        word, i = _literal(text, i)
        words.append(word)
        while i < len(text) and text[i].isspace():
            i += 1
        if text.startswith("})", i):
            return words
        if not text.startswith(",", i):
            raise VectorError("word %d is not followed by a comma or the end of the list"
                              % len(words))
        i += 1


def read(path):
    """Every case of the case source, in registry order (byte order of names)."""
    with open(path, encoding="utf-8") as source:
        lines = source.read().split("\n")
    def fail(line, message):
        raise VectorError("%s:%d: error: %s" % (path, line, message))

    cases = []
    for index, line in enumerate(lines):
        declared = _DECLARATION.match(line)
        if not declared:
            continue
        name, number = declared.group(1), index + 1
        end = next((i for i in range(index + 1, len(lines)) if lines[i].startswith("}")), None)
        if end is None:
            fail(number, "case '%s' has no closing brace at the start of a line" % name)
        body = "\n".join(lines[index:end])
        calls = list(_CALL.finditer(body))
        if len(calls) != 1:
            fail(number, "case '%s' has %d argument vectors; it needs exactly one "
                 "parse({...}) or is_rejected({...})" % (name, len(calls)))
        try:
            words = _vector(body, calls[0].end())
        except VectorError as error:
            fail(number + body.count("\n", 0, calls[0].start()),
                 "cannot read the argument vector of case '%s': %s" % (name, error))
        cases.append(Case(name, number, words))

    declared = sorted(case.name for case in cases)
    registered = sorted(_ENTRY.findall("\n".join(lines)))
    if not cases:
        fail(1, "no case declared with TC(name)")
    if declared != registered:
        fail(1, "the cases declared with TC and registered with TC_ENTRY differ: %s"
             % sorted(set(declared) ^ set(registered)))
    return sorted(cases, key=lambda case: case.name.encode())


def _cpp_literal(word):
    """A C++ string literal of the bytes `word`; octal escapes end by themselves."""
    text = ""
    for byte in word:
        char = chr(byte)
        if char in '"\\':
            text += "\\" + char
        elif 0x20 <= byte < 0x7F:
            text += char
        else:
            text += "\\%03o" % byte
    return '"%s"' % text


def header(cases):
    rows = "".join('      {"%s", %d, {%s}},\n' % (case.name, case.line,
                                                  ", ".join(map(_cpp_literal, case.words)))
                   for case in cases)
    return ("// Generated from tests/cli_parse.cpp by tests/case_vectors.py: edit the cases,\n"
            "// not this file.\n"
            "// The argument vector of every grammar case, in registry order, with the\n"
            "// name and declaration line of the case that parses it.\n"
            "#pragma once\n\n"
            "#include <cstddef>\n#include <cstdint>\n#include <string_view>\n"
            "#include <vector>\n\n"
            "namespace bench_inputs {\n\n"
            "// How many cases there are, for what needs the count alone.\n"
            "inline constexpr std::size_t kCaseCount = %d;\n\n"
            "struct CaseVector {\n"
            "  std::string_view name;  // the grammar case that parses `argv`\n"
            "  std::uint32_t line;     // where that case is declared\n"
            "  std::vector<std::string_view> argv;\n"
            "};\n\n"
            "inline const std::vector<CaseVector>& case_vectors() {\n"
            "  static const std::vector<CaseVector> vectors = {\n"
            "%s"
            "  };\n"
            "  return vectors;\n"
            "}\n\n"
            "}  // namespace bench_inputs\n" % (len(cases), rows))


def _write_if_changed(path, data):
    """Leaves an unchanged file alone, so nothing that depends on it rebuilds."""
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    try:
        with open(path, "rb") as old:
            if old.read() == data:
                return
    except FileNotFoundError:
        pass
    with open(path, "wb") as new:
        new.write(data)


def write_seeds(cases, folder):
    """One seed a case, named after it; the folder holds nothing else, so a
    renamed or removed case leaves no seed behind."""
    os.makedirs(folder, exist_ok=True)
    names = {case.name for case in cases}
    for entry in os.listdir(folder):
        if entry not in names:
            os.remove(os.path.join(folder, entry))
    for case in cases:
        _write_if_changed(os.path.join(folder, case.name), b"\0".join(case.words))


def main(argv):
    if len(argv) not in (2, 4) or (len(argv) == 4 and argv[2] not in ("--header", "--seeds")):
        sys.stderr.write(__doc__)
        return 2
    try:
        cases = read(argv[1])
    except VectorError as error:
        sys.stderr.write("%s\n" % error)
        return 1
    if len(argv) == 2:
        for case in cases:
            print(case.name, *(word.decode("utf-8", "backslashreplace") for word in case.words))
    elif argv[2] == "--header":
        _write_if_changed(argv[3], header(cases).encode())
    else:
        write_seeds(cases, argv[3])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
