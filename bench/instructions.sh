#!/usr/bin/env bash
# Instructions per call of Cli::parse_argv (its fresh tree included) for each
# of the 43 case vectors and their median, for the rejected vector, and of
# Cli::build_command alone, counted by callgrind. Each figure is
# (Ir at N=1000 - Ir at N=0) / 1000, so process start-up and the driver
# itself are subtracted. First, the instructions per case of a whole run:
# (Ir of `cli_parse --test-threads 1` - Ir of `cli_parse --test-threads 1
# zzz`) / cases, whole process (every thread, start-up and exit included), so
# what a run costs beyond selecting nothing is counted per case: its thread,
# its parse and checks, its report.
#
#   bench/instructions.sh               # builds the bench preset (build-bench/)
#   bench/instructions.sh BUILD_DIR     # a tree with the benchmarks (bench preset)
#   ROUNDS=200 bench/instructions.sh    # fewer rounds: faster, within about 0.3%
#   TOP=1 bench/instructions.sh         # also callgrind's top entries for two vectors
#   RUN_ONLY=1 bench/instructions.sh    # the whole run's figure alone
set -euo pipefail

source_dir="$(cd "$(dirname "$0")/.." && pwd)"
rounds="${ROUNDS:-1000}"

if [ $# -ge 1 ]; then
  build_dir="$(cd "$1" && pwd)"
  if ! grep -qx 'QUORL_BUILD_BENCHMARKS:BOOL=ON' "$build_dir/CMakeCache.txt" 2>/dev/null; then
    echo "$build_dir has no benchmarks (it is not a tree of the bench preset): give build-bench/" \
      "(cmake --preset bench configures it), or no BUILD_DIR" >&2
    exit 2
  fi
  cmake --build "$build_dir" --target instruction_driver cli_parse >/dev/null
else
  (cd "$source_dir" && cmake --preset bench >/dev/null &&
    cmake --build --preset bench --target instruction_driver cli_parse >/dev/null)
  build_dir="$source_dir/build-bench"
fi
driver="$build_dir/instruction_driver"
command -v valgrind >/dev/null || { echo "valgrind is needed (apt-get install valgrind)" >&2; exit 2; }

# Instructions of one driver run.
count() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$driver" "$@" 2>&1 |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}

# Instructions of one call: the difference between N rounds and none.
per_call() {
  local base full
  base="$(count "$1" "$2" 0)"
  full="$(count "$1" "$2" "$rounds")"
  echo $(((full - base + rounds / 2) / rounds))
}

# Instructions of one cli_parse run, every thread counted: the median of
# five, since how the threads meet (who waits for whom) moves a run's count
# by about 1%.
count_run() {
  for _ in 1 2 3 4 5; do
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$build_dir/cli_parse" "$@" 2>&1 \
      >/dev/null | sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
  done | sort -n | sed -n 3p
}
cases="$("$build_dir/cli_parse" --list | grep -c ': test$')"
run_all="$(count_run --test-threads 1)"
run_none="$(count_run --test-threads 1 zzz)"
echo "instructions per case of a whole run, (Ir of --test-threads 1 - Ir of --test-threads 1 zzz) / $cases"
printf '%-42s %8s   (%s - %s, medians of 5 runs)\n' "cli_parse, per case" \
  "$(((run_all - run_none + cases / 2) / cases))" "$run_all" "$run_none"
[ "${RUN_ONLY:-0}" != 0 ] && exit 0
echo

echo "instructions per call, (Ir at N=$rounds - Ir at N=0) / $rounds, driver: $driver"
echo
printf '%-42s %8s\n' "Cli::build_command" "$(per_call build 0)"
printf '%-42s %8s\n' "parse_argv, rejected vector" "$(per_call rejected 0)"
echo

mapfile -t names < <("$driver" names 0 0)
vectors="${#names[@]}"
figures=()
for ((i = 0; i < vectors; i++)); do
  figure="$(per_call parse "$i")"
  figures+=("$figure")
  printf '%-42s %8s\n' "parse_argv, ${names[$i]}" "$figure"
done
median="$(printf '%s\n' "${figures[@]}" | sort -n | sed -n "$(((vectors + 1) / 2))p")"
echo
printf '%-42s %8s   (min %s, max %s)\n' "parse_argv, median of $vectors" "$median" \
  "$(printf '%s\n' "${figures[@]}" | sort -n | head -1)" \
  "$(printf '%s\n' "${figures[@]}" | sort -n | tail -1)"

if [ "${TOP:-0}" != 0 ]; then
  # Only what runs inside parse_argv is collected, so start-up stays out.
  for index in 36 8; do
    out="$(mktemp)"
    valgrind --tool=callgrind --callgrind-out-file="$out" --toggle-collect='quorl::Cli::parse_argv*' \
      "$driver" parse "$index" "$rounds" >/dev/null 2>&1
    echo
    echo "callgrind's top entries (exclusive), parse_argv ${names[$index]}, $rounds calls:"
    callgrind_annotate "$out" 2>/dev/null | sed -n '/^Ir/,$p' | sed -n '3,20p' |
      sed -E 's/ \[[^]]*\]$//; s/std::basic_string_view<char, std::char_traits<char> >/string_view/g' |
      sed -E 's/^( *[0-9,]+ \( *[0-9.]+%\)  )(\?\?\?|[^ ]*\.[chS]):/\1/' | cut -c1-150
    rm -f "$out"
  done
fi
