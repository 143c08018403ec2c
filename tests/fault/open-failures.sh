#!/usr/bin/env bash
# OPEN of a script that exists but cannot be opened says so in one line with the reason: a
# directory, a file the user may not read, and a chain of scripts that runs out of file
# descriptors (`ulimit -n 16`, on the plain build). A missing file stays silent. The replay goes on with the next
# line in each case. The unreadable file needs a user other than root: as root the test runs
# that part as nobody when it can, and skips it otherwise.
set -eu
source "$(dirname "$0")/common.bash" "$@"

mkdir dir.txt
PYTHONPATH="$HERE" python3 - <<'PY'
from dbms_text import *
open("plain.in", "wb").write(b"OPEN missing ;\nOPEN dir ;\nCREATE TABLE t ( k INTEGER ) ;\n")
open("plain.expected", "wb").write(session(
    echo("OPEN"), echo("OPEN") + open_failed("dir.txt", "Is a directory"), echo("CREATE")))
# s1 opens s2, ..., s29 opens s30; each then creates its table.
for i in range(1, 31):
    open("s%d.txt" % i, "wb").write(b"OPEN s%d ;\nCREATE TABLE t%d ( k INTEGER ) ;\n" % (i + 1, i))
open("chain.in", "wb").write(b"OPEN s1 ;\n")
open("secret.txt", "wb").write(b"CREATE TABLE hidden ( k INTEGER ) ;\n")
open("secret.in", "wb").write(b"OPEN secret ;\nCREATE TABLE t ( k INTEGER ) ;\n")
open("secret.expected", "wb").write(session(
    echo("OPEN") + open_failed("secret.txt", "Permission denied"), echo("CREATE")))
PY

run_dbms plain plain.in 20
expect_status plain 0
expect_same plain plain.expected plain.out

# With 16 descriptors the chain stops somewhere: exactly one line names the script that could
# not be opened, and every script opened before it still creates its table (s31 is missing).
# Not on the sanitizer build: its type checks need descriptors of their own and, finding none,
# report every virtual call as one on a bad object.
if [ "$SANITIZED" = 1 ]; then
  echo "skipped the chain out of descriptors: the sanitizer runtime needs descriptors itself"
else
set +e
(
  ulimit -n 16
  exec timeout -k 5 20 "$DBMS" <chain.in >chain.out 2>chain.err
)
status=$?
set -e
expect_status chain 0
[ -s chain.err ] && fail "chain: wrote to standard error: $(head -c 500 chain.err)"
PYTHONPATH="$HERE" python3 - <<'PY' || failures=$((failures + 1))
import re, sys
from dbms_text import *
out = open("chain.out", "rb").read()
found = re.findall(rb"Failure to open: s(\d+)\.txt \(Too many open files\)\.\n", out)
if len(found) != 1:
    print("FAIL: chain: %d lines about running out of descriptors, expected 1" % len(found))
    sys.exit(1)
stopped = int(found[0])
created = out.count(echo("CREATE"))
if created != stopped - 1:
    print("FAIL: chain: s%d could not be opened, but %d tables were created" % (stopped, created))
    sys.exit(1)
PY
fi

chmod 000 secret.txt
if as_other_user; then
  run_dbms_as_other secret secret.in 20
  expect_status secret 0
  expect_same secret secret.expected secret.out
else
  echo "skipped the unreadable script: $NO_OTHER"
fi
finish
