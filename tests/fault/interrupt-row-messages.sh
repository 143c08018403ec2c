#!/usr/bin/env bash
# At a terminal, Ctrl-C stops a statement that prints a message per row: INSERT INTO t VALUES
# FROM RELATION x, where x has 2,000,000 rows of another width than t, prints the size message
# once per row, some 86 MB. Ctrl-C right after the first messages stops it long before its end,
# with the interruption line, and t stays as it was. Runs in a pseudo-terminal; skipped where
# the binary has no line editing or no pseudo-terminal can be had.
set -eu
source "$(dirname "$0")/common.bash" "$@"

status=0
PYTHONPATH="$HERE/../terminal/support:$HERE" python3 - "$DBMS" <<'PY' || status=$?
import os, re, sys
from pty_session import CTRL_C, Terminal, binary_from_argv, check, run_cases
from dbms_text import SIZES_DO_NOT_MATCH

BINARY = binary_from_argv()
ROWS = 1415  # x holds ROWS * ROWS rows, some 2,000,000
SIZES = SIZES_DO_NOT_MATCH.decode()

def messages_stop_at_ctrl_c():
    cwd = os.getcwd()
    lines = ["CREATE TABLE b ( v INTEGER ) ;"]
    lines += ["INSERT INTO b VALUES FROM ( %d ) ;" % i for i in range(ROWS)]
    lines += ["w <- rename ( u ) b ;", "x <- b * w ;", "CREATE TABLE t ( k INTEGER ) ;"]
    with open(os.path.join(cwd, "rows.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")
    with Terminal(BINARY, cwd) as term:
        term.expect_prompt()
        term.run("OPEN rows ;")
        term.send("INSERT INTO t VALUES FROM RELATION x ;\r")
        term.expect(re.escape(SIZES))
        term.send(CTRL_C)
        output = term.expect_prompt(timeout=60)
        shown = output.count(SIZES)
        check(shown < ROWS * ROWS // 2,
              "%d of %d size messages were printed after Ctrl-C" % (shown, ROWS * ROWS))
        check("Interrupted: nothing was changed.\n" in output, "no interruption line",
              output[-300:])
        shown_t = term.run("SHOW t ;")
        check("\nt\n-------------\nk\nINTEGER\n\n-------------\n" in shown_t, "t changed",
              shown_t[-300:])

run_cases([("size messages stop at Ctrl-C", messages_stop_at_ctrl_c)])
PY
if [ "$status" = 77 ]; then exit 77; fi
[ "$status" = 0 ] || fail "interrupt-row-messages: the terminal case failed"
finish
