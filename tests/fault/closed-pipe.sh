#!/usr/bin/env bash
# Standard output whose reader goes away: the program must end soon and quietly, with no word
# on standard error, whether SIGPIPE ends it or (with SIGPIPE ignored, as some parents leave
# it) the failed write does.
set -eu
source "$(dirname "$0")/common.bash" "$@"

# A relation of 2000 rows shown 2000 times: far more output than a pipe holds.
python3 - <<'PY'
lines = ["CREATE TABLE t ( k INTEGER ) ;"]
lines += ["INSERT INTO t VALUES FROM ( %d ) ;" % i for i in range(2000)]
lines += ["SHOW t ;"] * 2000
open("big.in", "w").write("\n".join(lines) + "\n")
PY
# What a reader that stays gets first.
run_dbms whole big.in 120
expect_status whole 0
head -c 100 whole.out >first100

for mode in default ignored; do
  set +e
  (
    [ "$mode" = ignored ] && trap '' PIPE
    exec timeout -k 5 30 "$DBMS" <big.in 2>"$mode.err"
  ) | head -c 100 >"$mode.head"
  status="${PIPESTATUS[0]}"
  set -e
  case "$status" in
    124 | 137) fail "$mode: still running 30 s after the reader went away" ;;
    0) fail "$mode: ended with status 0 although its output was lost" ;;
  esac
  [ -s "$mode.err" ] && { fail "$mode: wrote to standard error:"; head -c 2000 "$mode.err"; echo; }
  expect_same "$mode: what the reader got" first100 "$mode.head"
done
finish
