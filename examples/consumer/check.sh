#!/usr/bin/env bash
# Checks the test runner as a package, from this example's point of view (a
# project of its own): CI runs it (.ci/run), and so can anyone, from
# anywhere, with cmake, ninja (or make), a C++20 compiler, python3 and
# pkg-config:
#
#   bash examples/consumer/check.sh           # in a temporary folder, removed after
#   bash examples/consumer/check.sh DIR       # in DIR, kept
#
# 1. the package, built alone from a fresh build folder (the runner, no
#    tests) and installed into DIR/prefix;
# 2. this example against it (find_package, CMAKE_PREFIX_PATH): built, and
#    its cases run by ctest;
# 3. this example with the project as a subdirectory (QUORL_TEST_SOURCE_DIR,
#    FetchContent) and CI=true, which must not make the runner's warnings
#    errors: built, and its cases run by ctest;
# 4. `cmake --install` of that build installs nothing;
# 5. no internal header reaches a case file: `#include "runner/run/capture.h"`
#    fails to compile as the case files compile in both builds, and with
#    pkg-config's flags, while `#include "runner/test.h"` compiles;
# 6. a case file compiled and linked with `pkg-config --cflags --libs
#    quorl-test-main`, and run.
#
# Each check that fails prints a line "check.sh: failed: WHAT" (CI shows
# them on the stage's verdict); a check that needs one that failed is not
# made. Exits 1 when any failed.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "${here}/../.." && pwd)"
if [ $# -gt 1 ]; then
  echo "usage: bash examples/consumer/check.sh [DIR]" >&2
  exit 2
elif [ $# -eq 1 ]; then
  mkdir -p "$1"
  work="$(cd "$1" && pwd)"
else
  work="$(mktemp -d)"
  trap 'rm -rf "${work}"' EXIT
fi
compiler="${CXX:-c++}"
generator=()
if [ -z "${CMAKE_GENERATOR:-}" ] && command -v ninja >/dev/null; then
  generator=(-G Ninja)
fi
# What the example is built with: the project's own warnings, reported as
# warnings, so that a warning in a public header shows (build logs are read).
flags=(-Wall -Wextra -Wpedantic)

failures=()
failed() {
  failures+=("$1")
  echo "check.sh: failed: $1" >&2
}
step() { printf '\n--- %s\n' "$*"; }

# run LOG COMMAND...: runs COMMAND, its output shown and kept in LOG.
run() {
  local log="$1"
  shift
  "$@" 2>&1 | tee "${log}"
}

# warned LOG: whether a build log holds a compiler warning.
warned() { grep -q 'warning:' "$1"; }

# probe DB HEADER: compiles a file that includes HEADER as compile database DB
# compiles the example's frame_cases.cpp; its status is the compiler's.
probe() {
  python3 - "$1" "$2" "${work}/probe.cpp" <<'EOF'
import json, shlex, subprocess, sys

db, header, probe = sys.argv[1:]
with open(probe, "w", encoding="utf-8") as source:
    source.write('#include "%s"\n' % header)
with open(db, encoding="utf-8") as entries:
    entry = next(e for e in json.load(entries) if e["file"].endswith("/frame_cases.cpp"))
args = entry.get("arguments") or shlex.split(entry["command"])
words, skip = [], False
for word in args:
    if skip:
        skip = False
    elif word == "-o":
        skip = True
    elif word not in ("-c", entry["file"]):
        words.append(word)
sys.exit(subprocess.run(words + ["-fsyntax-only", probe], cwd=entry["directory"]).returncode)
EOF
}

# unreachable WHERE COMPILE...: COMPILE (a command that takes the header to
# include as its last word) compiles runner/test.h and fails, for want of it,
# on runner/run/capture.h.
unreachable() {
  local where="$1" log="${work}/probe.log"
  shift
  if ! "$@" runner/test.h; then
    failed "a file that includes runner/test.h does not compile (${where})"
  elif "$@" runner/run/capture.h >"${log}" 2>&1; then
    failed "a file that includes runner/run/capture.h compiles (${where}): an internal header is reachable"
  elif ! grep -q 'runner/run/capture.h' "${log}"; then
    cat "${log}"
    failed "a file that includes runner/run/capture.h fails, but not for want of it (${where})"
  else
    echo "runner/run/capture.h is out of reach (${where}): $(grep -m 1 'capture.h' "${log}")"
  fi
}

# pc_probe HEADER: compiles a file that includes HEADER with pkg-config's
# flags for quorl-test.
pc_probe() {
  local words
  read -r -a words <<<"$(pkg-config --cflags quorl-test)"
  printf '#include "%s"\n' "$1" >"${work}/probe.cpp"
  "${compiler}" -std=c++20 -fsyntax-only "${words[@]}" "${work}/probe.cpp"
}

# --- 1. the package ------------------------------------------------------------
prefix="${work}/prefix"
step "the package: configure, build and install into ${prefix}"
rm -rf "${work}/package" "${prefix}"
installed=false
if ! cmake -S "${root}" -B "${work}/package" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
  -DQUORL_RUNNER_ONLY=ON -DQUORL_BUILD_TESTS=OFF; then
  failed "configuring the package (QUORL_RUNNER_ONLY=ON)"
elif ! cmake --build "${work}/package"; then
  failed "building the package"
elif ! cmake --install "${work}/package" --prefix "${prefix}"; then
  failed "installing the package into ${prefix}"
else
  installed=true
fi

# --- 2. the example against the installed package -----------------------------------
if "${installed}"; then
  step "the example, with find_package(QuorlTest) from ${prefix}"
  build="${work}/installed"
  rm -rf "${build}"
  if ! cmake -S "${here}" -B "${build}" "${generator[@]}" -DCMAKE_PREFIX_PATH="${prefix}" \
    -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DCMAKE_CXX_FLAGS="${flags[*]}"; then
    failed "configuring the example against the installed package (find_package)"
  elif ! run "${work}/installed.log" cmake --build "${build}"; then
    failed "building the example against the installed package"
  else
    if warned "${work}/installed.log"; then
      failed "building the example against the installed package warns"
    fi
    if ! ctest --test-dir "${build}" --output-on-failure; then
      failed "ctest of the example against the installed package"
    fi
    unreachable "as the example's cases compile against the installed package" \
      probe "${build}/compile_commands.json"
  fi
fi

# --- 3, 4. the example with the project as a subdirectory -------------------------
step "the example, with the project as a subdirectory (FetchContent), CI=true"
build="${work}/subdirectory"
rm -rf "${build}"
if ! CI=true cmake -S "${here}" -B "${build}" "${generator[@]}" -DQUORL_TEST_SOURCE_DIR="${root}" \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DCMAKE_CXX_FLAGS="${flags[*]}"; then
  failed "configuring the example with the project as a subdirectory"
elif ! run "${work}/subdirectory.log" env CI=true cmake --build "${build}"; then
  failed "building the example with the project as a subdirectory"
else
  if warned "${work}/subdirectory.log"; then
    failed "building the example with the project as a subdirectory warns"
  fi
  if ! ctest --test-dir "${build}" --output-on-failure; then
    failed "ctest of the example with the project as a subdirectory"
  fi
  # The runner's own files compile with its warnings, none an error.
  if ! python3 - "${build}/compile_commands.json" "${here}" <<'EOF'; then
import json, sys

db, here = sys.argv[1:]
with open(db, encoding="utf-8") as entries:
    runner = [e for e in json.load(entries) if not e["file"].startswith(here + "/")]
if not runner:
    sys.exit("no file of the runner was compiled")
for entry in runner:
    command = entry.get("command") or " ".join(entry["arguments"])
    if "-Werror" in command.split():
        sys.exit("%s compiles with: %s" % (entry["file"], command))
print("none of the runner's %d compiles has -Werror" % len(runner))
EOF
    failed "with CI=true, the subdirectory's warnings are errors"
  fi
  unreachable "as the example's cases compile with the project as a subdirectory" \
    probe "${build}/compile_commands.json"

  step "cmake --install of that build installs nothing"
  rm -rf "${work}/nothing"
  if ! cmake --install "${build}" --prefix "${work}/nothing"; then
    failed "cmake --install of the subdirectory build"
  elif [ -n "$(find "${work}/nothing" -type f 2>/dev/null)" ]; then
    find "${work}/nothing" -type f
    failed "cmake --install of the subdirectory build installed files"
  else
    echo "nothing installed"
  fi
fi

# --- 6. pkg-config ------------------------------------------------------------------
if "${installed}"; then
  step "pkg-config: a case file compiled and linked with quorl-test-main's flags"
  pc_dir="$(dirname "$(find "${prefix}" -name quorl-test-main.pc | head -n 1)")"
  export PKG_CONFIG_PATH="${pc_dir}"
  if ! pc_flags="$(pkg-config --cflags --libs quorl-test-main)"; then
    failed "pkg-config --cflags --libs quorl-test-main (in ${pc_dir})"
  else
    echo "pkg-config --cflags --libs quorl-test-main: ${pc_flags}"
    read -r -a pc_words <<<"${pc_flags}"
    # The case file, then the code it tests, then the runner.
    if ! (cd "${here}" && "${compiler}" -std=c++20 "${flags[@]}" escape_cases.cpp codec.cpp \
      "${pc_words[@]}" -o "${work}/escape_cases"); then
      failed "compiling and linking escape_cases.cpp with pkg-config's flags"
    elif ! "${work}/escape_cases"; then
      failed "the cases of escape_cases.cpp linked with pkg-config's flags"
    fi
    unreachable "with pkg-config --cflags quorl-test" pc_probe
  fi
fi

echo
if [ ${#failures[@]} -gt 0 ]; then
  echo "check.sh: ${#failures[@]} check(s) failed:"
  printf '  %s\n' "${failures[@]}"
  exit 1
fi
echo "check.sh: the package, its consumer and its pkg-config files are as they should be"
