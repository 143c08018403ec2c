#!/usr/bin/env bash
# SAVE past the file-size limit (`ulimit -f 64`, a log of about 200 kB) with SIGXFSZ at its
# default action, as a shell leaves it: the program must not die of the signal. The write fails
# with "File too large", SAVE reports it, leaves no temporary file, and the session goes on.
# The test leaves the signal alone on purpose; the program has to ignore it itself.
set -eu
source "$(dirname "$0")/common.bash" "$@"

PYTHONPATH="$HERE" python3 - <<'PY'
from dbms_text import *
made = [b"CREATE TABLE t ( k INTEGER ) ;"]
filler = [b"INSERT INTO t VALUES FROM ( %d ) ;" % i for i in range(6000)]
lines = made + filler + [b"SAVE big ;", b"CLOSE t ;", b"SAVE again ;"]
open("xfsz.in", "wb").write(b"\n".join(lines) + b"\n")
open("xfsz.expected", "wb").write(session(
    echo("CREATE"), *[echo("INSERT")] * len(filler),
    echo("SAVE") + save_failed("big", "File too large"), echo("CLOSE"), echo("SAVE") + save_failed("again", "File too large")))
PY

# Standard output goes through a pipe, so that only SAVE meets the limit.
set +e
(
  ulimit -f 64
  exec timeout -k 5 60 "$DBMS" <xfsz.in 2>xfsz.err
) | cat >xfsz.out
status="${PIPESTATUS[0]}"
set -e
expect_status xfsz 0
[ -s xfsz.err ] && fail "xfsz: wrote to standard error: $(head -c 500 xfsz.err)"
expect_same xfsz xfsz.expected xfsz.out
leftover=$(find . -mindepth 1 ! -name 'xfsz.*' | sort)
[ -z "$leftover" ] || fail "files left behind: $leftover"
finish
