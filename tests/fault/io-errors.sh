#!/usr/bin/env bash
# A read that fails is not the end of the input. OPEN of a script whose read fails (a link to
# /proc/self/mem, a regular file whose first bytes cannot be read) says so in one line with
# the reason, and the session goes on with the next line. Standard input that cannot be read (a
# directory) ends the program with the reason on standard error and status 1, where the end
# of the input would end it with status 0. Standard output that cannot be written (/dev/full)
# ends it with status 1 and the reason on standard error; a reader that went away is quiet
# (closed-pipe.sh).
set -eu
source "$(dirname "$0")/common.bash" "$@"

ln -s /proc/self/mem mem.txt
mkdir folder
PYTHONPATH="$HERE" python3 - <<'PY'
from dbms_text import *
open("script.in", "wb").write(b"OPEN mem ;\nCREATE TABLE t ( k INTEGER ) ;\nSHOW t ;\n")
open("script.expected", "wb").write(session(
    echo("OPEN") + open_failed("mem.txt", "Input/output error"),
    echo("CREATE"),
    echo("SHOW") + relation("t", column("k", "INTEGER", []))))
open("stdin.expected", "wb").write(PROMPT)
open("stdin.err.expected", "wb").write(READ_FAILED + b"Is a directory\n")
open("full.err.expected", "wb").write(WRITE_FAILED + b"No space left on device\n")
PY

run_dbms script script.in 20
expect_status script 0
expect_same script script.expected script.out

status=0
timeout -k 5 20 "$DBMS" <folder >stdin.out 2>stdin.err || status=$?
expect_status stdin 1
expect_same stdin stdin.expected stdin.out
expect_same stdin-err stdin.err.expected stdin.err

if [ -w /dev/full ]; then
  status=0
  timeout -k 5 20 "$DBMS" <script.in >/dev/full 2>full.err || status=$?
  expect_status full 1
  expect_same full-err full.err.expected full.err
else
  echo "skipped the full output: no /dev/full"
fi
finish
