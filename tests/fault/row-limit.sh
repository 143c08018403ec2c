#!/usr/bin/env bash
# A relation holds at most 2^31 - 1 rows. Every change that would take one past the limit (an
# INSERT of a row or of a relation's rows, a union, a cross product, the same statements
# replayed by OPEN, a CSV import) is refused with the out-of-memory line and changes nothing,
# and a result of exactly the limit is made. The limit is lowered here to 1000 rows with
# DBMS_ROW_LIMIT; the statements take the same paths as at the real limit.
set -eu
source "$(dirname "$0")/common.bash" "$@"

PYTHONPATH="$HERE" python3 - <<'PY'
from dbms_text import *
lines, outputs = [], []
def run(line, output):
    lines.append(line)
    outputs.append(output)

def show(name, columns):
    """SHOW of a relation: columns is a list of (name, cells)."""
    return echo("SHOW") + relation(name, *(column(c, "INTEGER", cells) for c, cells in columns))

run(b"CREATE TABLE a ( k INTEGER ) ;", echo("CREATE"))
run(b"CREATE TABLE b ( j INTEGER ) ;", echo("CREATE"))
for i in range(25):
    run(b"INSERT INTO a VALUES FROM ( %d ) ;" % i, echo("INSERT"))
for i in range(40):
    run(b"INSERT INTO b VALUES FROM ( %d ) ;" % i, echo("INSERT"))
# p: every pair (k, j) with k < 25 and j < 40, exactly the limit.
pk = [b"%d" % k for k in range(25) for j in range(40)]
pj = [b"%d" % j for k in range(25) for j in range(40)]
p = [("k", pk), ("j", pj)]
run(b"p <- a * b ;", QUERY)
run(b"SHOW p ;", show("p", p))
# A cross product past the limit.
run(b"SHOW ( p * a ) ;", echo("SHOW") + OUT_OF_MEMORY)
# A union whose operands hold more rows than the limit but whose result holds exactly it,
# then one whose result holds more: q has the pairs with k < 40 and j < 25, 375 of them not
# in p.
run(b"u <- p + p ;", QUERY)
run(b"SHOW u ;", show("u", p))
run(b"q <- rename ( k , j ) ( rename ( x , y ) ( b * a ) ) ;", QUERY)
run(b"SHOW ( p + q ) ;", echo("SHOW") + OUT_OF_MEMORY)
run(b"v <- q + p ;", QUERY + OUT_OF_MEMORY)
run(b"INSERT INTO q VALUES FROM RELATION p + q ;", echo("INSERT") + OUT_OF_MEMORY)
# A row, and a relation's own rows, into a relation at the limit.
run(b"INSERT INTO p VALUES FROM ( 1 , 2 ) ;", echo("INSERT") + OUT_OF_MEMORY)
run(b"INSERT INTO p VALUES FROM RELATION p ;", echo("INSERT") + OUT_OF_MEMORY)
run(b"SHOW p ;", show("p", p))
# Two relations of one name, the first with room for the rows and the second without: neither
# takes them.
run(b"m <- select ( k < 3 ) a ;", QUERY)
run(b"m <- project ( k ) p ;", QUERY)
run(b"INSERT INTO m VALUES FROM RELATION a ;", echo("INSERT") + OUT_OF_MEMORY)
run(b"SHOW m ;", show("m", [("k", [b"0", b"1", b"2"])]))
run(b"CLOSE m ;", echo("CLOSE"))
# The same statements replayed: each refused as typed, and the replay goes on.
open("grow.txt", "wb").write(b"INSERT INTO p VALUES FROM ( 1 , 2 ) ;\n"
                             b"INSERT INTO p VALUES FROM RELATION q ;\n"
                             b"INSERT INTO a VALUES FROM ( 25 ) ;\n")
run(b"OPEN grow ;", echo("OPEN") + echo("INSERT") + OUT_OF_MEMORY + echo("INSERT")
    + OUT_OF_MEMORY + echo("INSERT"))
run(b"SHOW p ;", show("p", p))
run(b"SHOW a ;", show("a", [("k", [b"%d" % i for i in range(26)])]))
open("limit.in", "wb").write(b"\n".join(lines) + b"\n")
open("limit.expected", "wb").write(session(*outputs))

open("full.csv", "wb").write(b"n\n" + b"7\n" * 1000)
open("over.csv", "wb").write(b"n\n" + b"7\n" * 1001)
PY

DBMS_ROW_LIMIT=1000 run_dbms limit limit.in
expect_status limit 0
expect_same limit limit.expected limit.out

# A CSV file of more rows than a relation holds is refused when it is read; one of exactly the
# limit is imported.
status=0
DBMS_ROW_LIMIT=1000 "$DBMS" --import full.csv full </dev/null >full.out 2>full.err || status=$?
expect_status "import of 1000 rows" 0
[ "$(grep -c 'INSERT INTO full' full.txt)" = 1000 ] || fail "import of 1000 rows: full.txt is incomplete"
status=0
DBMS_ROW_LIMIT=1000 "$DBMS" --import over.csv over </dev/null >over.out 2>over.err || status=$?
expect_status "import of 1001 rows" 1
[ "$(cat over.err)" = "Failure to import: over.csv has more rows than a relation can hold; nothing was imported." ] ||
  fail "import of 1001 rows: standard error holds: $(head -c 300 over.err)"
[ ! -e over.txt ] || fail "import of 1001 rows: over.txt was written"
finish
