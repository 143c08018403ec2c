#!/usr/bin/env bash
# Runs the fuzz target over a working corpus kept under build/ (never in the source tree),
# seeded from the transcript inputs (copied by the fuzz build into seeds/ beside the binary, and
# again here, so that a transcript added since counts) and fuzz/regressions.
# Usage: run.sh BINARY [libFuzzer flags]
#   FUZZ_JOBS=8 run.sh build/fuzz/fuzz/dbms_fuzz -max_total_time=3600
# A run with -runs=N is a smoke run: it starts from the seeds alone, in build/fuzz-smoke/, so
# that it takes the same short time wherever it runs. Any other run works on build/fuzz-run/,
# where what the fuzzer adds stays for the next run.
# With FUZZ_JOBS=N above 1 the run is spread over N processes (libFuzzer's fork mode), which
# share the corpus and stop the whole run at the first failure, as one process would.
# Flags given here come after the defaults and win over them. Without a -max_total_time of
# its own a run stops after DBMS_FUZZ_CAP_SECONDS (default 120), so a smoke run stays short on
# a slow machine. Failing inputs land in the folder's artifacts/; the status is libFuzzer's,
# non-zero when it found a crash, a leak or a time-out.
set -eu
[ $# -ge 1 ] || { echo "usage: $0 BINARY [libFuzzer flags]" >&2; exit 2; }
root="$(cd "$(dirname "$0")/.." && pwd)"
binary="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
shift
[ -x "$binary" ] || { echo "run.sh: no fuzz binary at $binary (make fuzz-build)" >&2; exit 2; }

# Each target but the line entry's keeps a corpus of its own.
suffix=""
[ "$(basename "$binary")" = dbms_fuzz ] || suffix="-$(basename "$binary")"
work="$root/build/fuzz-run$suffix"
for arg in "$@"; do
  case "$arg" in -runs=*) work="$root/build/fuzz-smoke$suffix" ;; esac
done
corpus="$work/corpus"
artifacts="$work/artifacts"
[ "$work" = "$root/build/fuzz-smoke$suffix" ] && rm -rf "$corpus"
mkdir -p "$corpus" "$artifacts"
bash "$root/fuzz/make_seeds.sh" "$corpus" >/dev/null
for dir in "$(dirname "$binary")/seeds" "$root/fuzz/regressions"; do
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
# The sanitizer's allocator keeps the pages of every size class an input ever filled; given
# back every half second, the resident size follows what inputs use now, not all they ever used.
export ASAN_OPTIONS="${ASAN_OPTIONS:-allocator_release_to_os_interval_ms=500}"
cd "$work"
# Inputs that run past the target's time budget are kept as slow-* here; in fork mode the lines
# that say so go to the processes' own logs, so the run counts them at the end.
started="$scratch/started"
touch "$started"
status=0
parallel=()
[ "${FUZZ_JOBS:-1}" -gt 1 ] && parallel=("-fork=$FUZZ_JOBS" -ignore_timeouts=0 -ignore_ooms=0 -ignore_crashes=0)
# The RSS limit leaves room above the target's 64 MB budget for the sanitizers' quarantine and
# shadow memory and for libFuzzer's own corpus, which grow over a long run.
"$binary" "$corpus" \
  -dict="$root/fuzz/dbms.dict" \
  -artifact_prefix="$artifacts/" \
  -max_len=16384 \
  -timeout=30 \
  -rss_limit_mb=3072 \
  -max_total_time="${DBMS_FUZZ_CAP_SECONDS:-120}" \
  -print_final_stats=1 \
  "${parallel[@]}" \
  "$@" || status=$?
slow=$(find . -maxdepth 1 -name 'slow-*' -newer "$started" | wc -l)
if [ "$slow" != 0 ]; then
  echo "run.sh: $slow input(s) ran past the time budget; kept as slow-* in $work"
fi
if [ "$status" != 0 ]; then
  echo "run.sh: the fuzzer stopped with status $status; inputs that failed are in $artifacts" >&2
fi
exit "$status"
