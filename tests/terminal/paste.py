#!/usr/bin/env python3
"""A paste at a terminal: thousands of INSERT lines typed ahead all at once, or pasted where the
terminal marks pastes, run one by one with their hints, each shown once after its prompt and
kept in the history in order; and the console's time for them within a bound of what the same
lines cost it on a pipe whose output goes to a terminal too (bench/paste.py measures the ratio).
Lines typed ahead that hold editing keys are still edited.

Showing a byte on a terminal costs the kernel the same whoever writes it, and several times
what writing it into a pipe costs; at the terminal the console shows more than on a pipe (each
line after its prompt, the hints under it). So the times are compared per byte shown; the
ratios of the times themselves, and to a pipe into a pipe, are printed as well.

Usage: paste.py BINARY
"""

import os
import re
import signal
import sys
import termios

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from paste_cost import paste, pipe_cost
from pty_session import PROMPT, ScratchFolder, Terminal, binary_from_argv, check, run_cases

BINARY = binary_from_argv()
# The sanitizer build is several times slower at everything: there the pastes are smaller, their
# costs are not measured, and the one into 20,000 rows does not run.
SANITIZED = os.environ.get("DBMS_SANITIZED") == "1"
LINES = int(os.environ.get("PASTE_LINES", "1000" if SANITIZED else "10000"))
# The console's time a byte shown for a paste at the terminal against its time a byte shown for
# the same lines on a pipe onto a terminal, measured in the same run: 1.5 to 3 here (bench/paste.py
# measures it pinned, over repetitions). The bound is wide, for a machine busy with other tests;
# it still fails a paste that costs a search of every row a line, and the count of writes fails
# one taken a piece at a time.
RATIO = 12.0
# What the console spends on a paste is too little to measure below this.
RESOLUTION = 0.03
CREATE = "CREATE TABLE t ( k INTEGER , v VARCHAR(10) ) PRIMARY KEY ( k ) ;"
DUPLICATE_HINT = "already; the row is added all the same"


def insert(key, value="v"):
    return 'INSERT INTO t VALUES FROM ( %d , "%s" ) ;' % (key, value)


def check_cost(name, spent, shown, written, lines, cwd, setup, pasted):
    """The paste's time against the pipe's for the same lines, per byte shown (see above), and
    its writes: one a line for its prompt, echo and output, one more for the hints under it,
    and a few for the line the editor takes key by key at the end of each block of keys read."""
    onto_terminal, pipe_shown = pipe_cost(BINARY, cwd, setup, pasted, True)
    into_pipe, _ = pipe_cost(BINARY, cwd, setup, pasted, False)
    ratio = (spent / shown) / (onto_terminal / pipe_shown)
    print("  %s: %.3f s of the console's time for %d bytes shown; on a pipe onto a terminal "
          "%.3f s for %d bytes (%.1f times the time, %.1f times a byte), into a pipe %.4f s "
          "(%.0f times)" % (name, spent, shown, onto_terminal, pipe_shown, spent / onto_terminal,
                            ratio, into_pipe, spent / into_pipe))
    # A pipe's time below what can be measured counts as that much.
    bound = (spent / shown) / (max(onto_terminal, RESOLUTION) / pipe_shown)
    check(spent < RESOLUTION or bound < RATIO,
          "%s took %.1f times the pipe's time a byte shown (%.3f s for %d bytes against %.3f s "
          "for %d)" % (name, ratio, spent, shown, onto_terminal, pipe_shown))
    if written is not None:
        print("  %s: %d writes for %d lines" % (name, written, lines))
        blocks = len(pasted) // 4096 + 1
        check(written <= 2 * lines + 8 * blocks, "%s: %d writes for %d lines"
              % (name, written, lines))


def a_paste_typed_ahead_or_marked_runs_every_line_as_typed():
    lines = "".join(insert(i) + "\n" for i in range(LINES))
    tail = insert(7, "again") + "\nSHOW nosuch ;\n"
    for marked in [False, True]:
        name = "a marked paste" if marked else "a paste typed ahead"
        text = ("\x1b[200~" + lines + tail + "\x1b[201~") if marked else lines + tail
        with ScratchFolder() as cwd, Terminal(BINARY, cwd,
                                              extra_env={"TERM": "xterm"} if marked else None) \
                as term:
            term.expect_prompt()
            term.run(CREATE)
            shown = PROMPT + insert(LINES // 2) + "\n\nPassing"
            spent, size, written, counts = paste(term, text, 'no relation is named "nosuch"',
                                                 counted=[PROMPT + "INSERT", '"v" ) ;', shown])
            # Each line once, after a prompt of its own (the first one's came before the paste):
            # the terminal echoed none itself.
            check(counts == {PROMPT + "INSERT": LINES, '"v" ) ;': LINES, shown: 1},
                  "%s: the lines were not shown once each after their prompts: %r"
                  % (name, counts))
            check(DUPLICATE_HINT in term.raw, "%s: no hint for the row pasted twice" % name,
                  term.raw[-2000:])
            term.expect_prompt()
            output = term.run("\\list")
            check("%d" % (LINES + 1) in output, "%s: not every pasted row is there" % name,
                  output)
            term.send("\\q\r")
            check(term.wait_exit() == 0, "%s: \\q did not end the session" % name)
            with open(os.path.join(cwd, ".dbms_history")) as f:
                history = f.read()
            check(history == CREATE + "\n" + lines + tail + "\\list\n\\q\n",
                  "%s: the history file does not hold the lines in order" % name, history[-500:])
            if not SANITIZED:
                check_cost(name, spent, size, written, LINES + 2, cwd, CREATE + "\n",
                           lines + tail)


def a_paste_into_20000_keyed_rows_each_line_a_repeated_key():
    if SANITIZED:
        return
    rows, count = 20000, 50000
    with ScratchFolder() as cwd:
        with open(os.path.join(cwd, "base.txt"), "w") as f:
            f.write(CREATE + "\n" + "".join(insert(10 ** 6 + i) + "\n" for i in range(rows)))
        lines = "".join(insert(10 ** 6 + i % rows) + "\n" for i in range(count))
        with Terminal(BINARY, cwd) as term:
            term.expect_prompt()
            term.run("OPEN base ;")
            spent, size, written, counts = paste(term, lines + "SHOW nosuch ;\n",
                                                 'no relation is named "nosuch"',
                                                 counted=[DUPLICATE_HINT])
            check(counts[DUPLICATE_HINT] == count, "%d duplicate-key hints for %d lines"
                  % (counts[DUPLICATE_HINT], count))
        check_cost("%d repeated keys" % count, spent, size, written, count, cwd, "OPEN base ;\n",
                   lines)


def typed_ahead_lines_with_editing_keys_are_edited():
    """Lines typed ahead all at once go through the line editor where they hold more than
    characters that insert themselves, or do not fit on a row of the screen."""
    keyed = [
        ('INSERT INTO t VALUES FROM ( 1 , "ab\x7f" ) ;', ("1", "a")),  # Backspace
        (insert(2, "b")[1:] + "\x01I", ("2", "b")),  # Ctrl-A to the start, then the I
        ("INSERT INTO t VALUES FROM ( 3 ," + " " * 150 + '"c" ) ;', ("3", "c")),  # a row and more
    ]
    with ScratchFolder() as cwd, Terminal(BINARY, cwd, cols=100) as term:
        term.expect_prompt()
        term.run(CREATE)
        term.send("".join(line + "\r" for line, _ in keyed) + "\\li\t\r" + "\\table t\r")
        for _ in keyed:
            term.expect_prompt()
        listed = term.expect_prompt()
        check("(1 relation)" in listed, "TAB typed ahead did not complete \\li", listed)
        table = term.expect_prompt()
        for line, (key, value) in keyed:
            check(re.search(r"^ *%s \| %s *$" % (key, value), table, re.M) is not None,
                  "the line typed ahead as %r was not edited" % line, table)


def in_own_modes(modes):
    """Whether stty -a shows the terminal's own modes: lines read whole, and echoed."""
    return all(re.search(r"(?<![-\w])%s\b" % mode, modes) for mode in ["icanon", "echo"])


def the_terminals_modes_while_keys_wait():
    """While keys typed ahead wait, the editor keeps its modes (no echo, key by key) across the
    lines they hold; a pager, and whatever runs once the console has ended, get the terminal's
    own. After a stop, during which the shell gave the terminal its own modes, the editor sets
    its modes again: a line is echoed once and read key by key."""
    with ScratchFolder() as cwd:
        script = os.path.join(cwd, "session.sh")
        with open(script, "w") as f:
            f.write('#!/bin/sh\n"%s"\nstty -a > after.txt\n' % BINARY)
        os.chmod(script, 0o755)
        pager = "stty -a < /dev/tty > pager.txt; cat > /dev/null"
        with Terminal(script, cwd, rows=20, extra_env={"PAGER": pager}) as term:
            term.expect_prompt()
            term.run(CREATE)
            # Stopped at the prompt; the shell's modes meanwhile: lines read whole, and echoed.
            os.killpg(term.pid, signal.SIGSTOP)  # the shell and the console
            modes = termios.tcgetattr(term.fd)  # the slave's
            modes[0] |= termios.ICRNL
            modes[3] |= termios.ICANON | termios.ECHO
            termios.tcsetattr(term.fd, termios.TCSANOW, modes)
            os.killpg(term.pid, signal.SIGCONT)
            term.expect(re.escape(PROMPT))  # shown again once the editor's modes are back
            shown = term.run("\\list")
            check(shown.count("\\list") == 1 and "(1 relation)" in shown,
                  "after a stop the line was not read as typed", shown)
            term.send("".join(insert(i) + "\r" for i in range(30)) + "\\table t\rSHOW t ;\r")
            term.expect(re.escape(PROMPT + "SHOW t ;"))
            term.expect_prompt()
            term.send("SHOW t ;\r\\q\rSHOW t ;\r")
            check(term.wait_exit() == 0, "the session did not end")
        for name in ["pager.txt", "after.txt"]:
            with open(os.path.join(cwd, name)) as f:
                modes = f.read()
            check(in_own_modes(modes), "%s: not the terminal's own modes" % name, modes)


run_cases([
    ("a paste, typed ahead or marked, runs every line as typed",
     a_paste_typed_ahead_or_marked_runs_every_line_as_typed),
    ("a paste into 20,000 keyed rows, each line a repeated key",
     a_paste_into_20000_keyed_rows_each_line_a_repeated_key),
    ("typed-ahead lines with editing keys are edited", typed_ahead_lines_with_editing_keys_are_edited),
    ("the terminal's modes while keys wait", the_terminals_modes_while_keys_wait),
])
