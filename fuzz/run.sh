#!/usr/bin/env bash
# Runs the fuzz target over a working corpus kept under build/fuzz-run/ (never in the source
# tree). The corpus is seeded from fuzz/seeds, fuzz/regressions and the current transcript
# inputs; what the fuzzer adds stays there for the next run.
# Usage: run.sh BINARY [libFuzzer flags]
#   run.sh build/fuzz/fuzz/dbms_fuzz -max_total_time=3600 -jobs=8 -workers=8
# Flags given here come after the defaults and win over them. Without a -max_total_time of
# its own a run stops after DBMS_FUZZ_CAP_SECONDS (default 120), so a -runs=N smoke stays short
# on a slow machine. Crashing inputs land in build/fuzz-run/artifacts/; the status is
# libFuzzer's, non-zero when it found a crash, a leak or a timeout.
set -eu
[ $# -ge 1 ] || { echo "usage: $0 BINARY [libFuzzer flags]" >&2; exit 2; }
root="$(cd "$(dirname "$0")/.." && pwd)"
binary="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
shift
[ -x "$binary" ] || { echo "run.sh: no fuzz binary at $binary (make fuzz-build)" >&2; exit 2; }

work="$root/build/fuzz-run"
corpus="$work/corpus"
artifacts="$work/artifacts"
mkdir -p "$corpus" "$artifacts"
bash "$root/fuzz/make_seeds.sh" "$corpus" >/dev/null
for dir in "$root/fuzz/seeds" "$root/fuzz/regressions"; do
  [ -d "$dir" ] || continue
  find "$dir" -maxdepth 1 -type f ! -name '*.md' -exec cp -n -t "$corpus" {} +
done

# SAVE syncs every script it writes: a scratch folder in memory keeps that cheap.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  scratch="$(mktemp -d /dev/shm/dbms-fuzz-run.XXXXXX)"
else
  mkdir -p "$work/scratch"
  scratch="$(mktemp -d "$work/scratch/run.XXXXXX")"
fi
trap 'rm -rf "$scratch"' EXIT

export TMPDIR="$scratch"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
cd "$work"
status=0
"$binary" "$corpus" \
  -dict="$root/fuzz/dbms.dict" \
  -artifact_prefix="$artifacts/" \
  -max_len=4096 \
  -timeout=30 \
  -rss_limit_mb=2048 \
  -max_total_time="${DBMS_FUZZ_CAP_SECONDS:-120}" \
  -print_final_stats=1 \
  "$@" || status=$?
if [ "$status" != 0 ]; then
  echo "run.sh: the fuzzer stopped with status $status; inputs that failed are in $artifacts" >&2
fi
exit "$status"
