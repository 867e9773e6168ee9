# shellcheck shell=bash
# How .ci/run runs its stages, sourced by it: first the list of stages, each
# with its usual time, then every stage in turn, even after one has failed,
# so that one failure hides no other result; each stage's verdict as soon as
# it ends, and every verdict at the end. SIGINT or SIGTERM ends the running
# stage (its process group), prints the verdicts so far, that stage's as
# "interrupted", and exits with 130 or 143.
#
# A stage is one line of the array `stages`:
#
#   "NAME|SECONDS|COMMAND [WORD...]|CHECK"
#
#   NAME     what its header and its verdict call it
#   SECONDS  how long it usually takes on an idle 2-processor machine
#   COMMAND  a function or program, run with the WORDs (split at blanks) in a
#            subshell with errexit, in a process group of its own; its
#            failure fails the stage, and `note TEXT` in it says why on the
#            verdict line
#   CHECK    optional: a function that prints why the stage cannot run here,
#            and nothing when it can; a stage that cannot run is skipped,
#            or fails where run_by_ci is true
#
# The caller sets dry_run and run_by_ci (true or false) and `stages`, then
# calls list_stages, run_stages (unless dry_run) and print_verdicts, which
# fails when a stage failed.

verdicts=()
stage_notes="$(mktemp)"
trap 'rm -f "${stage_notes}"' EXIT

# What a stage says about its failure, shown on its verdict line.
note() { printf '%s; ' "$*" >>"${stage_notes}"; }

elapsed() { printf '%dm%02ds' $(($1 / 60)) $(($1 % 60)); }

# Splits each line of `stages` into stage_names, stage_seconds,
# stage_commands and stage_checks.
read_stages() {
  local line fields
  stage_names=() stage_seconds=() stage_commands=() stage_checks=()
  # shellcheck disable=SC2154 # the caller's
  for line in "${stages[@]}"; do
    IFS='|' read -r -a fields <<<"${line}"
    if [ "${#fields[@]}" -lt 3 ] || ! [[ "${fields[1]}" =~ ^[0-9]+$ ]]; then
      echo "error: a stage is \"NAME|SECONDS|COMMAND|CHECK\", not \"${line}\"" >&2
      exit 2
    fi
    stage_names+=("${fields[0]}")
    stage_seconds+=("${fields[1]}")
    stage_commands+=("${fields[2]}")
    stage_checks+=("${fields[3]:-}")
  done
}

# Why stage $1 cannot run here; nothing when it can.
cannot_run_reason() {
  if [ -n "${stage_checks[$1]}" ]; then
    "${stage_checks[$1]}"
  fi
}

# The verdict of a stage that cannot run here.
# shellcheck disable=SC2154 # the caller's
cannot_run_word() { if "${run_by_ci}"; then echo FAILED; else echo skipped; fi; }

list_stages() {
  read_stages
  local i width=0 total=0 reason line
  for i in "${!stage_names[@]}"; do
    if [ "${#stage_names[i]}" -gt "${width}" ]; then
      width="${#stage_names[i]}"
    fi
    total=$((total + stage_seconds[i]))
  done
  echo "=== ${#stage_names[@]} stages, usually $(elapsed "${total}") in all on an idle 2-processor machine"
  for i in "${!stage_names[@]}"; do
    line="$(printf '%2d. %-*s  ~%s' $((i + 1)) "${width}" "${stage_names[i]}" \
      "$(elapsed "${stage_seconds[i]}")")"
    reason="$(cannot_run_reason "${i}")"
    if [ -n "${reason}" ]; then
      line+="  ($(cannot_run_word): ${reason})"
    fi
    echo "${line}"
  done
}

# verdict WORD TEXT: records a verdict line and prints it at once.
verdict() {
  verdicts+=("$(printf '%-7s %s' "$1" "$2")")
  echo "${verdicts[-1]}"
}

run_stage() {
  local i="$1" name="${stage_names[$1]}" reason status=0 detail words stage_pid
  stage_started="${SECONDS}"
  reason="$(cannot_run_reason "${i}")"
  if [ -n "${reason}" ]; then
    printf '\n=== %s\ncannot run: %s\n' "${name}" "${reason}"
    verdict "$(cannot_run_word)" "${name}: ${reason}"
    return
  fi
  echo
  echo "=== ${name} (usually ~$(elapsed "${stage_seconds[i]}"))"
  : >"${stage_notes}"
  read -r -a words <<<"${stage_commands[i]}"
  # A process group of its own, so that an interrupt ends all of it, and a
  # wait that a trapped signal cuts short.
  set -m
  (
    set -e
    "${words[@]}"
  ) </dev/null &
  stage_pid=$!
  set +m
  wait "${stage_pid}" || status=$?
  detail="$(elapsed $((SECONDS - stage_started)))"
  if [ "${status}" -eq 0 ]; then
    verdict ok "${name} (${detail})"
  elif [ -s "${stage_notes}" ]; then
    verdict FAILED "${name} (${detail}): $(sed 's/; $//' "${stage_notes}")"
  else
    verdict FAILED "${name} (${detail}): exit status ${status}, output above"
  fi
}

run_stages() {
  local i
  runs_started="${SECONDS}"
  trap 'interrupted INT 130' INT
  trap 'interrupted TERM 143' TERM
  for i in "${!stage_names[@]}"; do
    run_stage "${i}"
  done
  trap - INT TERM
}

# The trap of SIGNAL: ends the running stage and exits with STATUS after
# the verdicts so far. A second signal ends the script at once.
interrupted() {
  local signal="$1" status="$2" i
  trap - INT TERM
  # The running stage is the last job started, a process group of its own
  # ($!, there even when the signal came before its pid was kept). Once
  # its shell has ended, whatever of it is left is killed: a process it was
  # forking as TERM came took it before it ran its program, which then
  # never saw it.
  if [ -n "${!:-}" ]; then
    kill -TERM -- "-$!" 2>/dev/null || true
    wait 2>/dev/null || true
    kill -KILL -- "-$!" 2>/dev/null || true
  fi
  # Each stage that ended has its verdict: the next one was running.
  i="${#verdicts[@]}"
  if [ "${i}" -lt "${#stage_names[@]}" ]; then
    echo
    verdict interrupted "${stage_names[i]} ($(elapsed $((SECONDS - stage_started))))"
  fi
  for ((i = i + 1; i < ${#stage_names[@]}; i++)); do
    verdicts+=("$(printf '%-7s %s' "not run" "${stage_names[i]}")")
  done
  echo
  echo "=== stopped by SIG${signal} ($(elapsed $((SECONDS - runs_started))))"
  printf '%s\n' "${verdicts[@]}"
  exit "${status}"
}

# Every verdict; fails when a stage failed.
print_verdicts() {
  local line
  echo
  echo "=== verdict ($(elapsed $((SECONDS - runs_started))))"
  printf '%s\n' "${verdicts[@]}"
  for line in "${verdicts[@]}"; do
    [[ "${line}" != FAILED* ]] || return 1
  done
}
