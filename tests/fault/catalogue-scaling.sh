#!/usr/bin/env bash
# Catalogue look-ups must not scan the catalogue: `q <- nosuch ;` looks up a missing name and
# adds one more relation q, so with a scanning look-up n such lines take time in n squared.
# 160,000 lines may take about four times as long as 40,000, not sixteen: the best of three runs
# of each must stay within a ratio of 9.
# Skipped on the sanitizer build: a debug build checks every relation after every statement.
set -eu
source "$(dirname "$0")/common.bash" "$@"
if [ "$SANITIZED" = 1 ]; then
  echo "skipped: the debug build checks the whole catalogue after each statement, by design"
  exit 77
fi

python3 - "$DBMS" <<'PY' || failures=$((failures + 1))
import subprocess, sys, time
binary = sys.argv[1]

def best_time(lines):
    data = b"q <- nosuch ;\n" * lines
    best = None
    for _ in range(3):
        start = time.perf_counter()
        done = subprocess.run([binary], input=data, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, timeout=300)
        took = time.perf_counter() - start
        if done.returncode != 0 or done.stderr:
            print("FAIL: scaling: status %d, standard error %r" % (done.returncode, done.stderr[:300]))
            sys.exit(1)
        best = took if best is None else min(best, took)
    return best

small, large = best_time(40000), best_time(160000)
ratio = large / small
print("40,000 lines: %.3f s; 160,000 lines: %.3f s; ratio %.1f" % (small, large, ratio))
if ratio > 9:
    print("FAIL: scaling: four times the lines took %.1f times as long" % ratio)
    sys.exit(1)
PY
finish
