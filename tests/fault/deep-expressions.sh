#!/usr/bin/env bash
# Expressions nested very deeply on lines of a few megabytes: 1000 levels of parentheses are
# evaluated, deeper ones are refused with a message (the value is then the empty TEMP, and a
# statement around it changes nothing), and a run of "(" that only names no relation is just a
# failed look-up. No case may crash or take long.
set -eu
source "$(dirname "$0")/common.bash" "$@"

PYTHONPATH="$HERE" python3 - <<'PY'
from dbms_text import *

a = relation("a", column("k", "INTEGER", [b"1", b"2"]))
a_as = lambda name: relation(name, column("k", "INTEGER", [b"1", b"2"]))
deep = 300000
lines = [
    b"CREATE TABLE a ( k INTEGER ) ;",
    b"INSERT INTO a VALUES FROM ( 1 ) ;",
    b"INSERT INTO a VALUES FROM ( 2 ) ;",
    b"x <- " + union_chain(1000) + b" ;",
    b"SHOW x ;",
    b"y <- " + union_chain(1001) + b" ;",
    b"SHOW y ;",
    b"z <- " + union_chain(deep) + b" ;",
    b"SHOW z ;",
    b"SHOW " + rename_chain(deep) + b" ;",
    b"SHOW select ( k == 1 ) ( " + union_chain(deep) + b" ) ;",
    b"SHOW project ( k ) ( " + union_chain(deep) + b" ) ;",
    b"INSERT INTO a VALUES FROM RELATION " + union_chain(deep) + b" ;",
    b"SHOW " + b"( " * deep + b"a" + b" )" * deep + b" ;",
    b"SHOW a ;",
]
outputs = [
    echo("CREATE"), echo("INSERT"), echo("INSERT"),
    QUERY, echo("SHOW") + a_as("x"),
    QUERY + TOO_DEEP, echo("SHOW") + relation("y"),
    QUERY + TOO_DEEP, echo("SHOW") + relation("z"),
    echo("SHOW") + TOO_DEEP + relation("TEMP"),
    echo("SHOW") + TOO_DEEP + relation("TEMP"),
    echo("SHOW") + TOO_DEEP + relation("TEMP"),
    echo("INSERT") + TOO_DEEP,
    echo("SHOW") + NOT_FOUND + a,
    echo("SHOW") + a,
]
open("deep.in", "wb").write(b"\n".join(lines) + b"\n")
open("deep.expected", "wb").write(session(*outputs))
PY

start=$(date +%s)
run_dbms deep deep.in 60
elapsed=$(($(date +%s) - start))
expect_status deep 0
expect_same deep deep.expected deep.out
limit=10
[ "$SANITIZED" = 1 ] && limit=30
[ "$elapsed" -le "$limit" ] || fail "deep: took $elapsed s (more than $limit s)"
finish
