#!/usr/bin/env bash
# OPEN of a script name that is a FIFO with no writer, or a device that never ends: opening
# must not wait and nothing that is not a regular file is replayed. Each is reported in one
# line as a file that cannot be opened, and the session goes on at once.
set -eu
source "$(dirname "$0")/common.bash" "$@"

mkfifo fifo.txt
ln -s /dev/zero zero.txt
PYTHONPATH="$HERE" python3 - <<'PY'
from dbms_text import *
open("fifo.in", "wb").write(b"OPEN fifo ;\nOPEN zero ;\nCREATE TABLE t ( k INTEGER ) ;\n")
open("fifo.expected", "wb").write(session(
    echo("OPEN") + open_failed("fifo.txt", "not a regular file"),
    echo("OPEN") + open_failed("zero.txt", "not a regular file"),
    echo("CREATE")))
PY

run_dbms fifo fifo.in 20
expect_status fifo 0
expect_same fifo fifo.expected fifo.out
finish
