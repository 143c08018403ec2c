#!/usr/bin/env python3
"""Ctrl-C while a statement runs at a terminal: the statement stops, one line says
so, the session goes on, and the catalogue is exactly as it was before.

Usage: interrupt.py BINARY
"""

import os
import re
import sys
import time

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from pty_session import CTRL_C, PROMPT, dbms_text, TIMEOUT, ScratchFolder, Terminal, binary_from_argv, \
    check, run_cases

BINARY = binary_from_argv()
ROWS = 1500
# A selection over the cross product of two relations of ROWS rows: ROWS * ROWS rows, each
# compared COMPARISONS times. Several seconds of work on a fast machine; it is stopped well
# before its end.
COMPARISONS = 1500
LONG_QUERY = ("x <- select ( " + " && ".join(["v >= 0"] * COMPARISONS) +
              " ) ( big * wide ) ;")
STOPPED = dbms_text.text(dbms_text.INTERRUPTED)


def write_rows_script(cwd):
    lines = ["CREATE TABLE big ( v INTEGER ) PRIMARY KEY ( v ) ;"]
    lines += ["INSERT INTO big VALUES FROM ( %d ) ;" % i for i in range(ROWS)]
    lines.append("wide <- rename ( w ) big ;")
    with open(os.path.join(cwd, "rows.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


def start(cwd):
    write_rows_script(cwd)
    # Wide enough that the long line is echoed as it is, without horizontal scrolling.
    term = Terminal(BINARY, cwd, cols=4000)
    term.expect_prompt()
    term.run("OPEN rows ;")
    return term


def interrupt_when_busy(term, line):
    """Types the line, waits until the statement has used half a second of processor
    time, then presses Ctrl-C; returns the output up to the next prompt."""
    begin = term.pos
    used = term.cpu_seconds()
    term.send(line + "\r")
    deadline = time.monotonic() + TIMEOUT
    while term.cpu_seconds() < used + 0.5:
        check(time.monotonic() < deadline, "the statement never got busy")
        check(PROMPT not in term.text()[begin:],
              "the statement ended before Ctrl-C; it must run longer", term.text()[begin:])
        term._read(0.02)
    term.send(CTRL_C)
    return term.expect_prompt()


def listing(term):
    """The \\list table without the echo of the command line."""
    return term.run("\\list").split("\n", 1)[1]


def statement_stops_and_catalogue_is_intact():
    with ScratchFolder() as cwd, start(cwd) as term:
        before = listing(term)
        check(re.search(r"^wide +\| w INTEGER key +\| +%d$" % ROWS, before, re.M),
              "the setup did not build its relations", before)
        output = interrupt_when_busy(term, LONG_QUERY)
        check(output.count(STOPPED) == 1, "no single interruption line", output)
        check(listing(term) == before, "the catalogue changed", before)
        # The session goes on, and the next statement runs to its end.
        term.run("n <- project ( v ) big ;")
        check(re.search(r"^n +\| v INTEGER key +\| +%d$" % ROWS, listing(term), re.M),
              "the statement after the interruption did not run")


def script_lines_run_before_the_stop_are_reported():
    with ScratchFolder() as cwd, start(cwd) as term:
        with open(os.path.join(cwd, "slow.txt"), "w") as f:
            f.write("y <- big ;\n" + LONG_QUERY + "\n")
        output = interrupt_when_busy(term, "OPEN slow ;")
        # The script's first line stored y; saying that nothing changed would be untrue.
        check(STOPPED not in output and
              dbms_text.text(dbms_text.INTERRUPTED_SCRIPT)
              in output, "the interruption of a script was not reported as such", output)
        after = listing(term)
        check(re.search(r"^y +\|", after, re.M) and not re.search(r"^x +\|", after, re.M),
              "the script's first line should stay done and its stopped line undone", after)


run_cases([
    ("a statement stops and the catalogue is intact", statement_stops_and_catalogue_is_intact),
    ("script lines run before the stop are reported", script_lines_run_before_the_stop_are_reported),
])
