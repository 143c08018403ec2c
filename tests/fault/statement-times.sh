#!/usr/bin/env bash
# The benchmark's statement times: with DBMS_STATEMENT_TIMES naming a file, the process appends
# one line "<depth> <seconds>" for each statement that ended (a replayed one at depth 1), at the
# end of input and on EXIT alike, and its standard output is the same bytes as without it.
set -eu
source "$(dirname "$0")/common.bash" "$@"

printf 'CREATE TABLE t ( k INTEGER ) ;\nINSERT INTO t VALUES FROM ( 1 ) ;\n' > inner.txt
printf 'OPEN inner ;\nSHOW t ;\n' > times.in
printf 'OPEN inner ;\nEXIT ;\n' > exit.in

run_dbms plain times.in
expect_status plain 0
DBMS_STATEMENT_TIMES=times.txt run_dbms timed times.in
expect_status "recording statement times" 0
expect_same "recording statement times" plain.out timed.out
DBMS_STATEMENT_TIMES=exit-times.txt run_dbms exit exit.in
expect_status "recording statement times up to EXIT" 0

# The two replayed statements, then the OPEN and the SHOW that contain or follow them; the
# EXIT itself never ends.
depths() { [ -f "$1" ] && awk '$2 ~ /^[0-9]+\.[0-9]+$/ { printf "%s ", $1 }' "$1"; }
[ "$(depths times.txt)" = "1 1 0 0 " ] || fail "statement times at end of input: $(cat times.txt 2>&1)"
[ "$(depths exit-times.txt)" = "1 1 0 " ] || fail "statement times up to EXIT: $(cat exit-times.txt 2>&1)"
finish
