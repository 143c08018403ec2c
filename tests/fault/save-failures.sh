#!/usr/bin/env bash
# SAVE that cannot write its script: through a missing folder, through a regular file, onto a
# directory, and past the file-size limit halfway through the write. Each failure is reported
# with the file's name and reason, whatever was there before stays as it was, and no temporary
# file is left behind. (Permission bits would not stop root, so none of these rely on them.)
set -eu
source "$(dirname "$0")/common.bash" "$@"

mkdir sub s.txt
echo inner >s.txt/inner
echo plain >afile

PYTHONPATH="$HERE" python3 - <<'PY'
from dbms_text import *

def failed(name, reason):
    return echo("SAVE") + save_failed(name, reason)

made = [b"CREATE TABLE t ( k INTEGER ) ;", b"INSERT INTO t VALUES FROM ( 1 ) ;"]
lines = made + [b"SAVE nofolder/s ;", b"SAVE afile/s ;", b"SAVE s ;", b"SAVE sub/ok ;", b"SHOW t ;"]
outputs = [echo("CREATE"), echo("INSERT"),
           failed("nofolder/s", "No such file or directory"),
           failed("afile/s", "Not a directory"),
           failed("s", "Is a directory"),
           echo("SAVE"),
           echo("SHOW") + relation("t", column("k", "INTEGER", [b"1"]))]
open("folders.in", "wb").write(b"\n".join(lines) + b"\n")
open("folders.expected", "wb").write(session(*outputs))
open("sub-ok.expected", "wb").write(b"\n".join(made) + b"\n")

# A log of some 4 kB against a limit of 1 kB: the write fails halfway.
filler = [b"INSERT INTO t VALUES FROM ( %d ) ;" % i for i in range(120)]
open("limit.in", "wb").write(b"\n".join(made + filler + [b"SAVE keep ;"]) + b"\n")
open("limit.expected", "wb").write(session(echo("CREATE"), *[echo("INSERT")] * 121,
                                           failed("keep", "File too large")))
PY

run_dbms folders folders.in
expect_status folders 0
expect_same folders folders.expected folders.out
expect_same "the script written beside the failures" sub-ok.expected sub/ok.txt
[ -d s.txt ] && [ "$(cat s.txt/inner)" = inner ] || fail "the directory s.txt was not left as it was"
[ "$(cat afile)" = plain ] || fail "afile was changed"
[ ! -e nofolder ] || fail "a folder nofolder appeared"

# keep.txt holds an earlier script; the failed SAVE must not touch it.
printf 'CREATE TABLE old ( k INTEGER ) ;\n' >keep.txt
cp keep.txt keep.before
set +e
(
  trap '' XFSZ
  ulimit -f 1
  exec timeout -k 5 60 "$DBMS" <limit.in 2>limit.err
) | cat >limit.out
status="${PIPESTATUS[0]}"
set -e
expect_status limit 0
[ -s limit.err ] && fail "limit: wrote to standard error: $(head -c 500 limit.err)"
expect_same limit limit.expected limit.out
expect_same "the earlier script after the failed SAVE" keep.before keep.txt

# Nothing but the files the test made and the one script that could be written.
# (the listing is made before its own file exists, so it never lists itself)
listing=$(find . -mindepth 1 | sort)
printf '%s\n' "$listing" >files
printf '%s\n' ./afile ./folders.err ./folders.expected ./folders.in ./folders.out \
  ./keep.before ./keep.txt ./limit.err ./limit.expected ./limit.in ./limit.out \
  ./s.txt ./s.txt/inner ./sub ./sub-ok.expected ./sub/ok.txt | sort >files.expected
expect_same "files left in the folder (a temporary file left behind?)" files.expected files
finish
