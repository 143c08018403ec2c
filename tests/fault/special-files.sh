#!/usr/bin/env bash
# SAVE onto a name that is not a regular file, and --import of one. Nothing that exists and is
# not a regular file is ever replaced: a character device (directly or through a link) and a
# FIFO with a reader are written in place, a full device's ENOSPC and a FIFO with no reader fail
# at once with their reason, and a socket or a block device is refused as not a regular file.
# An import reads regular files only and never waits for a FIFO's writer.
set -eu
source "$(dirname "$0")/common.bash" "$@"

# Root links to device nodes of its own: a program that replaced what a link names would
# otherwise replace the system's /dev/null. Others cannot, and link to the system's.
if [ "$(id -u)" = 0 ]; then
  mknod null c 1 3
  mknod full c 1 7
  printf x 2>/dev/null >null || { echo "skipped: device nodes do not work in $WORK"; exit 77; }
  ln -s null null.txt
  ln -s full full.txt
else
  ln -s /dev/null null.txt
  ln -s /dev/full full.txt
fi
mkfifo lonely.txt read.txt
python3 -c 'import socket; socket.socket(socket.AF_UNIX).bind("sock.txt")'
if [ "$(id -u)" = 0 ]; then  # device nodes named directly rather than through a link
  mknod node.txt c 1 3
  mknod blk.txt b 7 250
  node="SAVE node ;"
  blk="SAVE blk ;"
else
  node="SAVE null ;"  # the same outputs, so that the expected bytes need no second form
  blk="SAVE sock ;"
fi

PYTHONPATH="$HERE" NODE="$node" BLK="$blk" python3 - <<'PY'
import os
from dbms_text import *
made = [b"CREATE TABLE t ( k INTEGER ) ;", b"INSERT INTO t VALUES FROM ( 1 ) ;"]
lines = made + [b"SAVE null ;", b"SAVE full ;", b"SAVE lonely ;", b"SAVE sock ;",
                b(os.environ["NODE"]), b(os.environ["BLK"]), b"SAVE read ;"]
blk = os.environ["BLK"].split()[1]
open("save.in", "wb").write(b"\n".join(lines) + b"\n")
open("save.expected", "wb").write(session(
    echo("CREATE"), echo("INSERT"),
    echo("SAVE"),
    echo("SAVE") + save_failed("full", "No space left on device"),
    echo("SAVE") + save_failed("lonely", "No such device or address"),
    echo("SAVE") + save_failed("sock", "not a regular file"),
    echo("SAVE"),
    echo("SAVE") + save_failed(blk, "not a regular file"),
    echo("SAVE")))
open("read.expected", "wb").write(b"\n".join(made) + b"\n")
PY

# read.txt gets a reader before the run; what SAVE wrote into it is read after.
PYTHONPATH="$HERE" DBMS="$DBMS" python3 - <<'PY'
import os, subprocess
reader = os.open("read.txt", os.O_RDONLY | os.O_NONBLOCK)
with open("save.in", "rb") as i, open("save.out", "wb") as o, open("save.err", "wb") as e:
    try:
        status = subprocess.run([os.environ["DBMS"]], stdin=i, stdout=o, stderr=e,
                                timeout=60).returncode
    except subprocess.TimeoutExpired:
        status = 124  # as run_dbms says it
open("save.status", "w").write(str(status))
got = b""
try:
    while chunk := os.read(reader, 65536):
        got += chunk
except BlockingIOError:
    pass
open("read.got", "wb").write(got)
PY
status="$(cat save.status)"
[ "$status" != 124 ] || fail "save: did not finish within 60 s"
[ ! -s save.err ] || fail "save: wrote to standard error: $(head -c 300 save.err)"
expect_status save 0
expect_same save save.expected save.out
expect_same "the script SAVE wrote into a FIFO" read.expected read.got
for link in null full; do
  [ -L $link.txt ] || fail "$link.txt is no longer a symbolic link"
done
[ -p lonely.txt ] && [ -p read.txt ] || fail "a FIFO was replaced"
[ -S sock.txt ] || fail "the socket was replaced"
if [ "$(id -u)" = 0 ]; then
  [ -c node.txt ] || fail "the character device node was replaced: $(ls -l node.txt)"
  [ -b blk.txt ] || fail "the block device node was replaced: $(ls -l blk.txt)"
  [ -c null ] && [ -c full ] || fail "a device a link names was replaced: $(ls -l null full)"
fi
[ "$(ls -A | grep -c '^\.')" = 0 ] || fail "a temporary file was left: $(ls -A | grep '^\.')"

# --import of a FIFO with no writer, and of a device, fails at once; nothing is written.
mkfifo ff.csv
ln -s /dev/zero zero.csv
for source in ff zero; do
  status=0
  timeout -k 5 20 "$DBMS" --import $source.csv y </dev/null >import.out 2>import.err || status=$?
  expect_status "--import $source.csv" 1
  [ "$(cat import.err)" = \
    "Failure to import: cannot read $source.csv (not a regular file); nothing was imported." ] ||
    fail "--import $source.csv: standard error holds: $(head -c 300 import.err)"
  [ ! -s import.out ] || fail "--import $source.csv printed: $(head -c 300 import.out)"
  [ ! -e y.txt ] || fail "--import $source.csv wrote y.txt"
done
finish
