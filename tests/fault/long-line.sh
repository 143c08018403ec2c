#!/usr/bin/env bash
# A line on standard input longer than memory: under an address-space limit of about 300 MB, a
# line of 400 MB cannot be held. The console drops it with the out-of-memory line, reads and
# discards the rest of it up to its line break, and goes on with the next line; a last line
# that runs to the end of input without a break is dropped the same way. Skipped on the
# sanitizer build, whose shadow memory does not fit such a limit.
set -eu
source "$(dirname "$0")/common.bash" "$@"
if [ "$SANITIZED" = 1 ]; then
  echo "skipped: the sanitizer build reserves more address space than the limit"
  exit 77
fi

PYTHONPATH="$HERE" python3 - <<'PY'
from dbms_text import *
a = relation("a", column("k", "INTEGER", [b"1"]))
open("before.in", "wb").write(b"CREATE TABLE a ( k INTEGER ) ;\nINSERT INTO a VALUES FROM ( 1 ) ;\n")
open("after.in", "wb").write(b"\nSHOW a ;\nINSERT INTO a VALUES FROM ( 2 ) ;\n")
open("long.expected", "wb").write(session(
    echo("CREATE"), echo("INSERT"), OUT_OF_MEMORY, echo("SHOW") + a, echo("INSERT"),
    OUT_OF_MEMORY))
PY

# 400 MB of one line between the others, then 400 MB without a line break at the end.
set +e
{
  cat before.in
  head -c 400000000 /dev/zero
  cat after.in
  head -c 400000000 /dev/zero
} | (
  ulimit -v 300000
  exec timeout -k 5 120 "$DBMS" >long.out 2>long.err
)
status=$?
set -e
expect_status long 0
[ -s long.err ] && fail "long: wrote to standard error: $(head -c 500 long.err)"
expect_same long long.expected long.out
finish
