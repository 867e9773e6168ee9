#!/usr/bin/env python3
"""Names the test classes of end-to-end scripts, as each script's own
--list-groups does, in one interpreter: a line per script, its file name,
a colon, then its classes separated by commas. A last line names the
executables the scripts drive, from the harness's list: "executables:",
then OPTION=TARGET pairs separated by commas.

    python3 cmake/list_e2e_groups.py tests/e2e/test_runs.py ...

CMake lists them when it configures; one interpreter for every script keeps
that to one start of python and one import of the harness.
"""
import contextlib
import io
import os
import runpy
import sys


def main():
    scripts = sys.argv[1:]
    for script in scripts:
        sys.argv = [script, "--list-groups"]
        sys.path.insert(0, os.path.dirname(os.path.abspath(script)))
        printed = io.StringIO()
        with contextlib.redirect_stdout(printed):
            runpy.run_path(script, run_name="__main__")
        classes = printed.getvalue().split()
        print(f"{script}:{','.join(classes)}")
    harness = sys.modules["harness"]  # imported by every script
    pairs = (f"{option}={target}" for option, target in harness.FILE_NAMES.items())
    print(f"executables:{','.join(pairs)}")


if __name__ == "__main__":
    main()
