#!/usr/bin/env bash
# Statements that run out of memory halfway, under an address-space limit: copying 270 MB of
# rows into a relation, and cross products of 4 GB. Each prints the out-of-memory line, the
# catalogue is exactly as it was before the statement (shown before and after), and the session
# goes on. Skipped on the sanitizer build, whose shadow memory does not fit such a limit.
set -eu
source "$(dirname "$0")/common.bash" "$@"
if [ "$SANITIZED" = 1 ]; then
  echo "skipped: the sanitizer build reserves more address space than the limit"
  exit 77
fi

PYTHONPATH="$HERE" python3 - <<'PY'
from dbms_text import *
w = b"w" * 1000
# Distinct texts of 1 kB: a column with many distinct texts keeps one entry per cell, so the
# copies below cost their full size (a column of few distinct texts stores codes).
vals = [w[:-3] + b"%03d" % i for i in range(256)]
lines = [b"CREATE TABLE a ( k INTEGER v VARCHAR(1000) ) ;",
         b"CREATE TABLE b ( k INTEGER v VARCHAR(1000) ) ;",
         b"CREATE TABLE t ( k INTEGER v VARCHAR(1000) ) ;",
         b"INSERT INTO t VALUES FROM ( 1 , \"one\" ) ;"]
lines += [b"INSERT INTO a VALUES FROM ( 0 , \"" + v + b"\" ) ;" for v in vals]
lines += [b"INSERT INTO b VALUES FROM ( 7 , \"" + v + b"\" ) ;" for v in vals]
lines += [b"INSERT INTO a VALUES FROM RELATION a ;"] * 10   # 262,144 rows of 1 kB
lines += [b"INSERT INTO b VALUES FROM RELATION b ;"] * 3    # 2,048 rows of 1 kB
outputs = [echo("CREATE")] * 3 + [echo("INSERT")] * (1 + 2 * len(vals) + 10 + 3)

t1 = relation("t", column("k", "INTEGER", [b"1"]), column("v", "VARCHAR(1000)", [b"one"]))
t2 = relation("t", column("k", "INTEGER", [b"1", b"2"]), column("v", "VARCHAR(1000)", [b"one", b"two"]))
bshown = echo("SHOW") + relation("b", column("k", "INTEGER", [b"7"] * 2048),
                                 column("v", "VARCHAR(1000)", vals * 8))
steps = [
    (b"SHOW t ;", echo("SHOW") + t1),
    # The copy of a fits; appending it to t does not.
    (b"INSERT INTO t VALUES FROM RELATION a ;", echo("INSERT") + OUT_OF_MEMORY),
    (b"SHOW t ;", echo("SHOW") + t1),
    (b"SHOW b ;", bshown),
    (b"c <- b * b ;", QUERY + OUT_OF_MEMORY),
    (b"SHOW c ;", echo("SHOW") + relation("TEMP")),
    (b"SHOW ( b * b ) ;", echo("SHOW") + OUT_OF_MEMORY),
    (b"INSERT INTO t VALUES FROM RELATION b * b ;", echo("INSERT") + OUT_OF_MEMORY),
    (b"SHOW b ;", bshown),
    # The session goes on.
    (b"INSERT INTO t VALUES FROM ( 2 , \"two\" ) ;", echo("INSERT")),
    (b"SHOW t ;", echo("SHOW") + t2),
]
lines += [line for line, _ in steps]
outputs += [out for _, out in steps]
open("oom.in", "wb").write(b"\n".join(lines) + b"\n")
open("oom.expected", "wb").write(session(*outputs))
PY

# About 700 MB of address space: a (270 MB) and its copy fit, the copy's cells appended to t
# do not. No smaller limit holds the copy, and more room lets the append succeed.
set +e
(
  ulimit -v 700000
  exec timeout -k 5 120 "$DBMS" <oom.in >oom.out 2>oom.err
)
status=$?
set -e
[ "$status" = 124 ] && fail "oom: did not finish within 120 s"
expect_status oom 0
[ -s oom.err ] && fail "oom: wrote to standard error: $(head -c 500 oom.err)"
expect_same oom oom.expected oom.out
finish
