#!/usr/bin/env bash
# Runs inputs through the fuzz target again and again, making allocation N fail for N = FROM,
# FROM+STEP, ... up to TO (DBMS_FUZZ_FAIL_AT), and prints one line for each run that ended in a
# sanitizer report or std::terminate: the input, N, the report's first line, and the first
# frame of the program under it. Inputs are files or folders of them.
# Usage: oom_sweep.sh BINARY FROM TO STEP INPUT...   (DBMS_SWEEP_JOBS runs in parallel, default 4)
set -eu
[ $# -ge 5 ] || { echo "usage: $0 BINARY FROM TO STEP INPUT..." >&2; exit 2; }
binary="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
from=$2 to=$3 step=$4
shift 4
scratch="$(mktemp -d "${TMPDIR:-/tmp}/dbms-sweep.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
find "$@" -type f ! -name '*.md' | while read -r input; do
  for n in $(seq "$from" "$step" "$to"); do echo "$n $input"; done
done | TMPDIR="$scratch" xargs -P "${DBMS_SWEEP_JOBS:-4}" -L 1 sh -c '
  out=$(DBMS_FUZZ_FAIL_AT=$0 "'"$binary"'" "$1" 2>&1) || true
  report=$(printf "%s\n" "$out" | grep -m1 -E "ERROR: (Address|Leak|libFuzzer)|runtime error|terminate called" || true)
  [ -n "$report" ] || exit 0
  frame=$(printf "%s\n" "$out" | sed -n "/fails here/,\$p" | grep -m1 -E " in .*/src/([a-z]+/)?[A-Za-z]+\.cpp" |
    sed -e "s/.* in //" -e "s/(.*) / /" || true)
  echo "$1 N=$0: $report | first program frame after the failure: $frame"
'
