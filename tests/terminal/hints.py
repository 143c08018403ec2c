#!/usr/bin/env python3
"""Hints at a terminal: after a typed statement's own output, its diagnostics stand under
the line with a caret, in colour unless NO_COLOR is set or the terminal is dumb; the corrected
line is the newest line of the history, so that Up brings it back to run, and once run it is
in the history file; a message longer than the terminal breaks between words; a clean line
gets no hint; and on a pipe none of this is printed.

Usage: hints.py BINARY
"""

import os
import re
import subprocess
import sys

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from pty_session import UP, ScratchFolder, Terminal, binary_from_argv, check, run_cases

BINARY = binary_from_argv()
CREATE = "CREATE TABLE staff ( id INTEGER , name VARCHAR(20) ) PRIMARY KEY ( id ) ;"
CORRECTED = "Up brings back the line corrected: "


def start(cwd, **env):
    term = Terminal(BINARY, cwd, extra_env=env)
    term.expect_prompt()
    term.run(CREATE)
    return term


def caret_under_the_mistake_and_the_fix_one_key_away():
    with ScratchFolder() as cwd, start(cwd) as term:
        output = term.run("SHOW staff;")
        lines = output.split("\n") + ["", ""]
        at = lines.index("  SHOW staff;") if "  SHOW staff;" in lines else -3
        check(at >= 0 and lines[at + 1] == "       ^~~~~~" and lines[at + 2].startswith("error: "),
              "no caret under the glued \";\"", output)
        if at < 0:
            return
        check(output.index("ERROR! missing semicolon") < output.index("  SHOW staff;"),
              "the hint should come after the statement's own output", output)
        check(CORRECTED + "SHOW staff ;\n" in output, "no corrected line offered", output)
        # Up brings the corrected line back; Enter runs it, and it gets no hint.
        term.send(UP)
        term.expect("SHOW staff ;")
        term.send("\r")
        shown = term.expect_prompt()
        check("Command: SHOW" in shown and "error:" not in shown and "warning:" not in shown,
              "the corrected line did not run cleanly", shown)


def warnings_and_colour():
    with ScratchFolder() as cwd, start(cwd, TERM="xterm") as term:
        output = term.run("SHOW nosuch ;")
        check("\x1b[1;33mwarning:\x1b[0m no relation is named \"nosuch\"" in output,
              "the warning is not in colour where the terminal has it", output)
    with ScratchFolder() as cwd, start(cwd, TERM="xterm", NO_COLOR="1") as term:
        output = term.run("SHOW nosuch ;")
        # The editor's own sequences (bracketed paste on and off) are not colour.
        check("\nwarning: no relation is named \"nosuch\"" in output and
              not re.search(r"\x1b\[[0-9;]*m", output), "NO_COLOR should turn colour off", output)


def corrected_line_run_is_kept_in_the_history_file():
    with ScratchFolder() as cwd:
        history = os.path.join(cwd, "history")
        with start(cwd, DBMS_HISTORY=history) as term:
            output = term.run("SHOW staff;")
            check(CORRECTED + "SHOW staff ;\n" in output, "no corrected line offered", output)
            term.send(UP)
            term.expect("SHOW staff ;")
            term.send("\r")
            term.expect_prompt()
            with open(history) as f:
                kept = f.read().split("\n")
            # The offered line is written once it runs, not when it is offered.
            check(kept == [CREATE, "SHOW staff;", "SHOW staff ;", ""],
                  "the corrected line that ran is not in the history file: %r" % kept)


def long_messages_break_between_words():
    """A message longer than the terminal is broken at a blank, its later lines under the
    text after the label, instead of the terminal cutting it wherever the edge falls."""
    with ScratchFolder() as cwd, Terminal(BINARY, cwd, cols=120) as term:
        term.expect_prompt()
        term.run("CREATE TABLE a ( x INTEGER , n VARCHAR(5) ) ;")
        term.run("CREATE TABLE b ( y VARCHAR(5) ) ;")
        output = term.run("c <- a + b ;")
        lines = output.split("\n")
        at = [i for i, line in enumerate(lines) if line.startswith("error: ")]
        check(at and all(len(line) <= 120 for line in lines),
              "a line passes the terminal's 120 columns", output)
        message = lines[at[0]]
        for line in lines[at[0] + 1:]:
            if not line.startswith(" " * len("error: ")):
                break
            message += " " + line.strip()
        check(message.endswith("are needed; the value is the first relation") and
              len(lines[at[0]]) < len(message),
              "the message was not broken between its words", output)


def caret_under_the_token_after_wide_characters():
    with ScratchFolder() as cwd, start(cwd, LC_ALL="C.UTF-8") as term:
        wide = "\u65e5\u672c\u8a9e".encode("utf-8").decode("latin-1")  # as the terminal reads it
        output = term.run(wide + " <- staf ;")
        check("\n  " + wide + " <- staf ;\n" + " " * 12 + "^~~~\n" in output,
              "the caret is not under \"staf\" after three double-width characters", output)


def open_of_a_fifo_answers_at_once():
    with ScratchFolder() as cwd:
        os.mkfifo(os.path.join(cwd, "p.txt"))
        with start(cwd) as term:
            term.send("OPEN p ;\r")
            output = term.expect_prompt(timeout=10)
            check("Failure to open: p.txt (not a regular file)." in output,
                  "OPEN of a FIFO is not refused as not a regular file", output)
            check("there is no script" not in output, "a FIFO that is there is called missing",
                  output)


def hints_cost_no_memory_a_line_needs():
    # Under an address-space limit that the statements fit in easily, the search for a name
    # near one of 20,000 characters neither fails the line nor says it ran out of memory.
    # The sanitizer build reserves more address space than the limit.
    if os.environ.get("DBMS_SANITIZED") == "1":
        return
    with ScratchFolder() as cwd:
        limited = os.path.join(cwd, "limited.sh")
        with open(limited, "w") as f:
            f.write("#!/bin/sh\nulimit -v 2000000\nexec '%s'\n" % os.path.abspath(BINARY))
        os.chmod(limited, 0o755)
        name = "n" * 20000
        with Terminal(limited, cwd) as term:
            term.expect_prompt()
            term.run("CREATE TABLE %s ( k INTEGER ) ;" % name)
            for line in ("SHOW %sm ;" % name[1:], "INSERT INTO %s VALUES FROM ( 1 ) ;" % name):
                output = term.run(line)
                check("out of memory" not in output and "Failure" not in output,
                      "a hint made the line fail", output[-300:])
            output = term.run("SHOW %s ;" % name)
            check("\n1\n" in output, "the row was not inserted", output[-300:])


def nothing_on_a_pipe():
    with ScratchFolder() as cwd:
        run = subprocess.run([BINARY], input=b"SHOW staff;\nshow x ;\n", stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, cwd=cwd, timeout=30)
    check(b"^" not in run.stdout and b"error:" not in run.stdout and not run.stderr,
          "a pipe got hints", run.stdout.decode("latin-1"))


run_cases([
    ("a caret under the mistake, the fix one key away", caret_under_the_mistake_and_the_fix_one_key_away),
    ("warnings, and colour where the terminal has it", warnings_and_colour),
    ("the caret under the token after double-width characters",
     caret_under_the_token_after_wide_characters),
    ("OPEN of a FIFO answers at once", open_of_a_fifo_answers_at_once),
    ("hints cost no memory that a line needs", hints_cost_no_memory_a_line_needs),
    ("a corrected line run with Up is kept in the history file",
     corrected_line_run_is_kept_in_the_history_file),
    ("long messages break between words", long_messages_break_between_words),
    ("nothing on a pipe", nothing_on_a_pipe),
])
