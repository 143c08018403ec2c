#!/usr/bin/env bash
# Scripts that open each other: a cycle is cut where a script being replayed would be opened
# again (by whatever path it is named), and a chain of 100 distinct scripts stops at 64 levels.
# In both the replay then goes on with the next line of each script, and nothing overflows.
set -eu
source "$(dirname "$0")/common.bash" "$@"

PYTHONPATH="$HERE" python3 - <<'PY'
from dbms_text import *

def refused(path):
    return already_replaying(path)

def shown(name):
    return echo("SHOW") + relation(name, column("k", "INTEGER", []))

# a opens b, b opens a again under another path and then itself; c opens itself.
open("a.txt", "wb").write(b"CREATE TABLE ta ( k INTEGER ) ;\nOPEN b ;\nSHOW ta ;\n")
open("b.txt", "wb").write(b"CREATE TABLE tb ( k INTEGER ) ;\nOPEN ./a ;\nOPEN b ;\nSHOW tb ;\n")
open("c.txt", "wb").write(b"OPEN c ;\nCREATE TABLE tc ( k INTEGER ) ;\n")
open("cycle.in", "wb").write(b"OPEN a ;\nOPEN c ;\nSHOW tc ;\n")
open("cycle.expected", "wb").write(session(
    echo("OPEN") + echo("CREATE") + echo("OPEN")
    + echo("CREATE") + echo("OPEN") + refused("./a") + echo("OPEN") + refused("b") + shown("tb")
    + shown("ta"),
    echo("OPEN") + echo("OPEN") + refused("c") + echo("CREATE"),
    shown("tc")))

# f1 opens f2 ... f99 opens f100. f1 to f64 replay; the OPEN of f65 in f64 is refused.
for i in range(1, 101):
    open("f%d.txt" % i, "wb").write(
        b"CREATE TABLE t%d ( k INTEGER ) ;\nOPEN f%d ;\nSHOW t%d ;\n" % (i, i + 1, i))
out = echo("OPEN")
for i in range(1, 65):
    out += echo("CREATE") + echo("OPEN")
out += SCRIPTS_TOO_DEEP
for i in range(64, 0, -1):
    out += shown("t%d" % i)
open("chain.in", "wb").write(b"OPEN f1 ;\nSHOW t65 ;\n")
open("chain.expected", "wb").write(session(out, echo("SHOW") + relation("TEMP")))
PY

for name in cycle chain; do
  run_dbms "$name" "$name.in" 60
  expect_status "$name" 0
  expect_same "$name" "$name.expected" "$name.out"
done
finish
