#!/usr/bin/env bash
# A long session: 1,000,000 short statements (200,000 on the sanitizer build, which is several
# times slower), mostly INSERTs into a few relations with queries, updates, deletions, closes
# and bad lines among them, then SAVE. Typed on standard input and replayed through OPEN, it
# must finish both ways with the same output and the same saved script, which holds exactly
# the lines a script keeps; on the sanitizer build the leak check at exit must stay silent.
set -eu
source "$(dirname "$0")/common.bash" "$@"

count=1000000
[ "$SANITIZED" = 1 ] && count=${DBMS_SOAK_STATEMENTS_SANITIZED:-200000}

PYTHONPATH="$HERE" python3 - "$count" <<'PY'
import sys
count = int(sys.argv[1])
lines = [b"CREATE TABLE r%d ( k INTEGER v VARCHAR(12) ) PRIMARY KEY ( k ) ;" % r for r in range(3)]
lines += [b"CREATE TABLE s ( k INTEGER v VARCHAR(12) ) ;", b"CREATE TABLE w ( c INTEGER ) ;"]
lines += [b"INSERT INTO w VALUES FROM ( %d ) ;" % c for c in range(3)]
every = {
    990: b"INSERT INTO s VALUES FROM ( %d , \"s\" ) ;",
    991: b"q <- select ( k > 5 && v == \"s\" ) s ;",
    992: b"SHOW select ( k == %d ) s ;",
    993: b"UPDATE s SET ( v = \"u\" ) WHERE ( k == %d ) ;",
    994: b"q2 <- w * rename ( d ) w ;",
    995: b"INSERT INTO s VALUES FROM RELATION s - q ;",
    996: b"DELETE FROM s WHERE ( v == \"u\" || k < %d ) ;",
    997: b"CLOSE q ;",
    998: b"CLOSE q2 ;",
    999: b"not a statement",
}
while len(lines) < count:
    i = len(lines)
    form = every.get(i % 1000)
    if form is None:
        lines.append(b"INSERT INTO r%d VALUES FROM ( %d , \"v%d\" ) ;" % (i % 3, i, i))
    else:
        lines.append(form % (i - 2000) if b"%d" in form else form)
script = b"".join(line + b"\n" for line in lines)
open("soak.txt", "wb").write(script)
open("typed.in", "wb").write(script + b"SAVE typed ;\n")
open("replayed.in", "wb").write(b"OPEN soak ;\nSAVE replayed ;\n")
kept = [l for l in lines if l[:4] not in (b"SAVE", b"SHOW", b"OPEN") and l[:5] != b"CLOSE"]
open("saved.expected", "wb").write(b"".join(l + b"\n" for l in kept))
PY

seconds=600
for name in typed replayed; do
  run_dbms "$name" "$name.in" "$seconds"
  expect_status "$name" 0
done
expect_same "script saved from the typed session" saved.expected typed.txt
expect_same "script saved from the replayed session" saved.expected replayed.txt

# Without prompts, the replay prints what the typed session printed, after the OPEN's echo.
PYTHONPATH="$HERE" python3 - <<'PY' || fail "the replayed session printed other text than the typed one"
import sys
from dbms_text import *
typed = open("typed.out", "rb").read().replace(PROMPT, b"")
replayed = open("replayed.out", "rb").read().replace(PROMPT, b"")
if not replayed.startswith(echo("OPEN")) or replayed[len(echo("OPEN")):] != typed:
    sys.exit(1)
PY
finish
