#!/usr/bin/env python3
"""A paste at a terminal: 10,000 INSERT lines into an empty keyed relation, typed ahead all at
once, run one by one with their hints, and cost the console little more time than a pipe:
neither a read and a select a key nor a search of every row for each line's key. The
duplicate-key hint still comes for a row pasted twice.

Usage: paste.py BINARY
"""

import os
import select
import sys

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from pty_session import ScratchFolder, Terminal, binary_from_argv, check, run_cases

BINARY = binary_from_argv()
LINES = int(os.environ.get("PASTE_LINES", "10000"))
# The console's own time for the paste, far above what it takes (about 0.3 s) and far below
# what a key at a time and a search of every row cost (over 3 s).
CPU_SECONDS = 1.5


def paste(term, text, until):
    """Types text all at once, reading what the console prints meanwhile so that neither side
    waits for the other, until the output holds until."""
    data = text.replace("\n", "\r").encode("latin-1")
    while data or until not in term.raw[-4000:]:
        readable, writable, _ = select.select([term.fd], [term.fd] if data else [], [], 60)
        if not readable and not writable:
            raise AssertionError("the console went quiet; output ends with:\n" + term.raw[-2000:])
        if readable:
            term._read(0)
        if writable and data:
            # A write the terminal cannot take whole would wait while the console waits for
            # its output to be read: the descriptor does not wait while writing.
            os.set_blocking(term.fd, False)
            try:
                data = data[os.write(term.fd, data[:4096]):]
            except BlockingIOError:
                pass
            finally:
                os.set_blocking(term.fd, True)


def a_paste_costs_little_more_than_a_pipe():
    if os.environ.get("DBMS_SANITIZED") == "1":
        return  # the sanitizer build takes several times as long for everything
    with ScratchFolder() as cwd, Terminal(BINARY, cwd) as term:
        term.expect_prompt()
        term.run("CREATE TABLE t ( k INTEGER , v VARCHAR(10) ) PRIMARY KEY ( k ) ;")
        start = term.cpu_seconds()
        lines = "".join('INSERT INTO t VALUES FROM ( %d , "v" ) ;\n' % i for i in range(LINES))
        paste(term, lines + "INSERT INTO t VALUES FROM ( 7 , \"again\" ) ;\nSHOW nosuch ;\n",
              'no relation is named "nosuch"')
        spent = term.cpu_seconds() - start
        print("  the paste of %d lines took %.2f s of the console's time" % (LINES, spent))
        check(spent < CPU_SECONDS, "the paste took %.2f s of the console's time" % spent)
        check('"t" has a row with the key k = 7 already' in term.raw[-4000:],
              "no hint for the row pasted twice", term.raw[-2000:])
        term.pos = len(term.text())
        output = term.run("\\list")
        check("%d" % (LINES + 1) in output, "not every pasted row is there", output)


run_cases([
    ("a paste costs little more than a pipe", a_paste_costs_little_more_than_a_pipe),
])
