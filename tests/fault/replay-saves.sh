#!/usr/bin/env bash
# Scripts that save and reopen each other, under one typed OPEN and the real line bound: every
# replayed SAVE writes the whole growing log, so they would take hours to reach the 10^8 lines.
# The SAVEs one typed OPEN replays may write only so much (a multiple of the log, and a fixed
# allowance): the replay stops within seconds, with its one line, and the session goes on. A
# script that saves a log larger than the allowance several times replays whole.
set -eu
source "$(dirname "$0")/common.bash" "$@"

PYTHONPATH="$HERE" python3 - <<'PY'
from dbms_text import *
loop = [b" SAVE n1 ;", b" OPEN n1 ;", b" SAVE n2 ;", b" OPEN n2 ;", b" SAVE n3 ;", b" OPEN n3 ;"]
open("loop.txt", "wb").write(b"\n".join(loop) + b"\n")
open("loop.in", "wb").write(b"OPEN loop ;\nCREATE TABLE t ( k INTEGER ) ;\nSHOW t ;\n")
# 8 MB of lines of 1000 bytes with a SAVE after every 1000 of them: 36 MB saved in all.
line = b"x" * 1000 + b"\n"
open("saves.txt", "wb").write((line * 1000 + b"SAVE s ;\n") * 8)
open("saves.in", "wb").write(b"OPEN saves ;\n")
open("saves.expected", "wb").write(
    session(echo("OPEN") + (MISSING_SEMICOLON * 1000 + echo("SAVE")) * 8))
PY

start=$(date +%s)
run_dbms loop loop.in 60
elapsed=$(($(date +%s) - start))
expect_status loop 0
PYTHONPATH="$HERE" python3 - <<'PY' || failures=$((failures + 1))
import re, sys
from dbms_text import *
parts = segments(open("loop.out", "rb").read())
problems = []
if len(parts) != 3:
    problems.append("%d lines were answered, expected 3" % len(parts))
else:
    stops = re.findall(rb"Failure to open: the replay stopped after \d+ lines\.\n", parts[0])
    if len(stops) != 1 or not parts[0].endswith(stops[0]):
        problems.append("the replay did not end with one line saying it stopped: %r" % parts[0][-200:])
    if parts[1:] != [echo("CREATE"), echo("SHOW") + relation("t", column("k", "INTEGER", []))]:
        problems.append("the session did not go on after the stopped replay")
for p in problems:
    print("FAIL: loop: " + p)
sys.exit(1 if problems else 0)
PY
[ "$elapsed" -le 30 ] || fail "loop: took $elapsed s"

run_dbms saves saves.in 60
expect_status saves 0
expect_same saves saves.expected saves.out
[ "$(wc -l <s.txt)" = 8000 ] || fail "saves: the last SAVE wrote $(wc -l <s.txt) lines, expected 8000"
finish
