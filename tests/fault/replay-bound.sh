#!/usr/bin/env bash
# Scripts that save and reopen themselves: typed lines ` SAVE n1 ;`, ` OPEN n1 ;` ... ` OPEN n3 ;`
# (the leading blanks keep them in the saved scripts) replay without end while the scripts grow.
# One typed OPEN may replay a bounded number of lines in all; past it the replay stops with one
# line saying so and the session goes on. The bound is lowered here to 1000 with
# DBMS_REPLAY_LIMIT; a script of exactly that many lines still replays whole.
set -eu
source "$(dirname "$0")/common.bash" "$@"

PYTHONPATH="$HERE" python3 - <<'PY'
from dbms_text import *
limit = 1000
open("full.txt", "wb").write(b"foo\n" * limit)
open("over.txt", "wb").write(b"foo\n" * (limit + 1))
loop = [b" SAVE n1 ;", b" OPEN n1 ;", b" SAVE n2 ;", b" OPEN n2 ;", b" SAVE n3 ;", b" OPEN n3 ;"]
lines = [b"OPEN full ;", b"OPEN over ;"] + loop + [b"CREATE TABLE t ( k INTEGER ) ;", b"SHOW t ;"]
open("bound.in", "wb").write(b"\n".join(lines) + b"\n")
PY

start=$(date +%s)
DBMS_REPLAY_LIMIT=1000 run_dbms bound bound.in 60
elapsed=$(($(date +%s) - start))
expect_status bound 0

PYTHONPATH="$HERE" python3 - "$elapsed" <<'PY' || failures=$((failures + 1))
import sys
from dbms_text import *
out = open("bound.out", "rb").read()
parts = segments(out)
problems = []
want_full = echo("OPEN") + MISSING_SEMICOLON * 1000
want_over = echo("OPEN") + MISSING_SEMICOLON * 1000 + replay_stopped(1000)
if len(parts) != 10:
    problems.append("%d lines were answered, expected 10" % len(parts))
else:
    if parts[0] != want_full:
        problems.append("a script of exactly 1000 lines did not replay whole")
    if parts[1] != want_over:
        problems.append("a script of 1001 lines did not stop after 1000 with one line")
    stops = [p.count(replay_stopped(1000)) for p in parts[2:8]]
    if sum(stops) < 1 or max(stops) > 1:
        problems.append("the saving and reopening lines stopped %r times, line by line" % stops)
    if parts[8] != echo("CREATE") or parts[9] != echo("SHOW") + relation("t", column("k", "INTEGER", [])):
        problems.append("the session did not go on after the stopped replays")
for p in problems:
    print("FAIL: bound: " + p)
sys.exit(1 if problems else 0)
PY
[ "$elapsed" -le 30 ] || fail "bound: took $elapsed s"
finish
