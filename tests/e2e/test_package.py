#!/usr/bin/env python3
"""End-to-end tests of the runner as the package QuorlTest, installed from
the build (`cmake --install BUILD --prefix P`): the public headers alone
(byte for byte what the project holds, and all that a case file needs),
the runner's static libraries, the CMake package files and pkg-config's;
an internal header out of a case file's reach; a case file compiled and
linked with pkg-config's flags runs its cases; the version file takes 1.x
alone. Whole projects on the package, installed and as a subdirectory, are
examples/consumer/check.sh's (a CI stage)."""
import os
import re
import subprocess
import tempfile
import unittest

import harness
from harness import build_dir, cmake_cache, environment, needs, needs_installed

PUBLIC_HEADERS = ["runner/bench.h", "runner/case.h", "runner/check.h", "runner/runner.h",
                  "runner/test.h", "text/debug_quote.h", "text/debug_text.h"]
LIBRARIES = ["quorl_test_main", "quorl_runner", "quorl_runner_cli", "quorl_runner_report",
             "quorl_runner_run", "quorl_runner_base", "quorl_text"]

CASES = """#include "runner/test.h"

QUORL_TEST(adds) { runner::check_eq(1 + 1, 2); }
QUORL_TEST(fails_as_it_should, runner::should_fail("no")) { runner::fail("no"); }
QUORL_TEST(waits, runner::ignored("later")) {}
"""


@needs("cli")
class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.values = cmake_cache()
        cls.folder = tempfile.TemporaryDirectory()
        cls.prefix = os.path.join(cls.folder.name, "prefix")
        installed = subprocess.run([cls.values["CMAKE_COMMAND"], "--install", build_dir(),
                                    "--prefix", cls.prefix], capture_output=True, text=True,
                                   timeout=harness.TIMEOUT)
        assert installed.returncode == 0, installed.stdout + installed.stderr
        cls.include = os.path.join(cls.prefix, "include", "quorl-test")
        # The build's own flags, so that the libraries link: its sanitizers
        # and counters.
        cls.flags = ["-std=c++20", "-Wall", "-Wextra", "-Wpedantic", "-Werror"]
        sanitizers = cls.values.get("QUORL_SANITIZE", "")
        if sanitizers:
            cls.flags.append("-fsanitize=" + sanitizers.replace(";", ","))
        if cls.values.get("QUORL_COVERAGE", "OFF").upper() in ("ON", "1", "TRUE", "YES"):
            cls.flags.append("--coverage")

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def installed(self):
        """Every file installed, by its path from the prefix."""
        return sorted(os.path.relpath(os.path.join(folder, name), self.prefix)
                      for folder, _, names in os.walk(self.prefix) for name in names)

    def compile(self, source, *args):
        """Compiles `source` (text) in a scratch folder with the build's
        compiler and flags and `args`: the finished process."""
        with open(os.path.join(self.folder.name, "probe.cpp"), "w", encoding="utf-8") as probe:
            probe.write(source)
        return subprocess.run([self.values["CMAKE_CXX_COMPILER"], *self.flags, "probe.cpp", *args],
                              cwd=self.folder.name, capture_output=True, text=True,
                              timeout=harness.TIMEOUT)

    def test_the_public_headers_alone_the_libraries_and_the_package_files(self):
        files = self.installed()
        libdir = os.path.dirname(next(f for f in files if f.endswith("/libquorl_runner.a")))
        package = libdir + "/cmake/QuorlTest/"
        configs = [f for f in files
                   if re.fullmatch(re.escape(package) + r"QuorlTestTargets-\w+\.cmake", f)]
        self.assertEqual(len(configs), 1, files)
        self.assertEqual(files, sorted(
            ["include/quorl-test/" + header for header in PUBLIC_HEADERS] +
            ["%s/lib%s.a" % (libdir, library) for library in LIBRARIES] +
            [package + name for name in ("QuorlTestConfig.cmake", "QuorlTestConfigVersion.cmake",
                                         "QuorlTestTargets.cmake", "QuorlDiscoverCases.cmake",
                                         "QuorlAddTestExecutable.cmake")] + configs +
            [libdir + "/pkgconfig/quorl-test.pc", libdir + "/pkgconfig/quorl-test-main.pc"]))
        for header in PUBLIC_HEADERS:
            with self.subTest(header=header):
                with open(os.path.join(harness.PROJECT_DIR, header), "rb") as source, \
                        open(os.path.join(self.include, header), "rb") as copy:
                    self.assertEqual(copy.read(), source.read())

    def test_a_case_file_reaches_the_public_headers_and_no_other(self):
        every_one = "".join('#include "%s"\n' % header for header in PUBLIC_HEADERS)
        compiled = self.compile(every_one, "-fsyntax-only", "-I", self.include)
        self.assertEqual(compiled.returncode, 0, compiled.stderr)
        for internal in ("runner/run/capture.h", "runner/settings.h", "text/utf8.h"):
            with self.subTest(header=internal):
                compiled = self.compile('#include "%s"\n' % internal, "-fsyntax-only",
                                        "-I", self.include)
                self.assertNotEqual(compiled.returncode, 0, internal)
                self.assertIn(internal, compiled.stderr)

    @needs_installed("pkg-config")
    def test_a_case_file_linked_with_pkg_configs_flags_runs_its_cases(self):
        pc_dir = os.path.dirname(next(f for f in self.installed() if f.endswith("quorl-test.pc")))
        flags = subprocess.run(["pkg-config", "--cflags", "--libs", "quorl-test-main"],
                               env=environment({"PKG_CONFIG_PATH": os.path.join(self.prefix, pc_dir)}),
                               capture_output=True, text=True, timeout=harness.TIMEOUT)
        self.assertEqual(flags.returncode, 0, flags.stderr)
        words = flags.stdout.split()
        # The runner's libraries in link order, then what they need.
        self.assertEqual([w for w in words if w.startswith("-l") or w == "-pthread"],
                         ["-l" + library for library in LIBRARIES] +
                         ["-ltinfo", "-ldl", "-pthread"])
        linked = self.compile(CASES, *words, "-o", "cases")
        self.assertEqual(linked.returncode, 0, linked.stderr)
        run = subprocess.run([os.path.join(self.folder.name, "cases")], cwd=self.folder.name,
                             env=environment(), capture_output=True, text=True,
                             timeout=harness.TIMEOUT)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertIn("test result: ok. 2 passed; 0 failed; 1 ignored;", run.stdout)

    def test_the_version_file_takes_the_same_major_version(self):
        version_file = next(f for f in self.installed()
                            if f.endswith("QuorlTestConfigVersion.cmake"))
        for wanted, compatible in (("1", True), ("1.0", True), ("1.0.0", True), ("1.1", False),
                                   ("0.9", False), ("2.0", False)):
            with self.subTest(wanted=wanted):
                script = os.path.join(self.folder.name, "version.cmake")
                with open(script, "w", encoding="utf-8") as lines:
                    lines.write('set(PACKAGE_FIND_VERSION "%s")\n'
                                'string(REPLACE "." ";" parts "%s")\n'
                                'list(GET parts 0 PACKAGE_FIND_VERSION_MAJOR)\n'
                                'set(CMAKE_SIZEOF_VOID_P 8)\n'
                                'include("%s")\n'
                                'message("${PACKAGE_VERSION} ${PACKAGE_VERSION_COMPATIBLE}")\n'
                                % (wanted, wanted, os.path.join(self.prefix, version_file)))
                answer = subprocess.run([self.values["CMAKE_COMMAND"], "-P", script],
                                        capture_output=True, text=True, timeout=harness.TIMEOUT)
                self.assertEqual(answer.stderr.split(),
                                 ["1.0.0", "TRUE" if compatible else "FALSE"], answer.stderr)


if __name__ == "__main__":
    harness.main()
