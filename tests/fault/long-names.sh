#!/usr/bin/env bash
# Script names as long as a file name may be: a name of 240 to 251 bytes gives a file name of
# 244 to 255 bytes with ".txt", the most the system allows. SAVE writes each (its temporary
# file must have a short name of its own) and OPEN replays it. One byte more is a name the
# system refuses: SAVE reports it and leaves nothing behind.
set -eu
source "$(dirname "$0")/common.bash" "$@"

PYTHONPATH="$HERE" python3 - <<'PY'
from dbms_text import *
names = [b"n" * n for n in (240, 244, 248, 251)]
made = b"CREATE TABLE t ( k INTEGER ) ;"
lines = [made] + [b"SAVE " + n + b" ;" for n in names] + [b"SAVE " + b"n" * 252 + b" ;"]
open("save.in", "wb").write(b"\n".join(lines) + b"\n")
open("save.expected", "wb").write(session(echo("CREATE"), *[echo("SAVE")] * len(names),
    echo("SAVE") + save_failed("n" * 252, "File name too long")))
open("open.in", "wb").write(b"".join(b"OPEN " + n + b" ;\n" for n in names) + b"SHOW t ;\n")
shown = echo("SHOW") + relation("t", column("k", "INTEGER", []))
open("open.expected", "wb").write(session(*[echo("OPEN") + echo("CREATE")] * len(names), shown))
PY

run_dbms save save.in 20
expect_status save 0
expect_same save save.expected save.out
for n in 240 244 248 251; do
  name="$(printf 'n%.0s' $(seq "$n")).txt"
  [ -f "$name" ] || fail "no script of a $n-byte name"
done
run_dbms open open.in 20
expect_status open 0
expect_same open open.expected open.out
leftover=$(find . -mindepth 1 -name '.*' | sort)
[ -z "$leftover" ] || fail "temporary files left behind: $leftover"
finish
