#!/usr/bin/env bash
# Deep expressions under a small stack: with `ulimit -s 256`, 500 levels of
# `a + ( a + ( ... ) )` and of `rename ( k ) ( rename ... )` are refused with the nesting
# message instead of overflowing the stack, and the session goes on. The depth allowed follows
# the stack the process really has, so the same lines on the default stack are evaluated
# (deep-expressions covers 1000 levels there).
set -eu
source "$(dirname "$0")/common.bash" "$@"

PYTHONPATH="$HERE" python3 - <<'PY'
from dbms_text import *

a = relation("a", column("k", "INTEGER", [b"1"]))
lines = [
    b"CREATE TABLE a ( k INTEGER ) ;",
    b"INSERT INTO a VALUES FROM ( 1 ) ;",
    b"x <- " + union_chain(500) + b" ;",
    b"SHOW " + rename_chain(500) + b" ;",
    b"SHOW select ( k == 1 ) ( " + union_chain(500) + b" ) ;",
    b"SHOW a ;",
]
outputs = [
    echo("CREATE"), echo("INSERT"),
    QUERY + TOO_DEEP,
    echo("SHOW") + TOO_DEEP + relation("TEMP"),
    echo("SHOW") + TOO_DEEP + relation("TEMP"),
    echo("SHOW") + a,
]
open("small.in", "wb").write(b"\n".join(lines) + b"\n")
open("small.expected", "wb").write(session(*outputs))
# Ten levels fit in any stack the program can start with.
open("shallow.in", "wb").write(b"\n".join(lines[:2] + [b"SHOW " + union_chain(10) + b" ;"]) + b"\n")
open("shallow.expected", "wb").write(session(echo("CREATE"), echo("INSERT"), echo("SHOW") + a))
PY

for stack in 256 160; do
  set +e
  (
    ulimit -s "$stack"
    exec timeout -k 5 60 "$DBMS" <small.in >small-$stack.out 2>small-$stack.err
  )
  status=$?
  set -e
  expect_status "small stack of $stack kB" 0
  [ -s small-$stack.err ] && fail "small stack of $stack kB: wrote to standard error: $(head -c 500 small-$stack.err)"
  expect_same "small stack of $stack kB" small.expected small-$stack.out
done

set +e
(
  ulimit -s 160
  exec timeout -k 5 60 "$DBMS" <shallow.in >shallow.out 2>shallow.err
)
status=$?
set -e
expect_status "shallow expression on a small stack" 0
expect_same "shallow expression on a small stack" shallow.expected shallow.out
finish
