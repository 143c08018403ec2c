#!/usr/bin/env python3
"""The README's examples work as they stand. Every ```dbms block is pasted into a
fresh console on a pipe: each line is a statement that runs without a complaint
and the session ends with status 0. Every ```console block is a real session: its
lines after the prompt are typed at a terminal, one run after each "$ " line, in one
scratch folder, and the screen must read as the block does (blanks at line ends
aside).

Usage: readme_examples.py BINARY [README]
"""

import os
import re
import subprocess
import sys

sys.dont_write_bytecode = True  # keep the source tree clean
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "support"))
from pty_session import PROMPT, TIMEOUT, ScratchFolder, Terminal, check, run_cases

if len(sys.argv) not in (2, 3):
    sys.stderr.write("usage: %s BINARY [README]\n" % sys.argv[0])
    sys.exit(2)
BINARY = os.path.abspath(sys.argv[1])
README = sys.argv[2] if len(sys.argv) == 3 else os.path.join(HERE, "..", "..", "README.md")
COMMAND = "./build/release/dbms"  # how the README starts the console

# What the console prints when a line is not what the user meant.
COMPLAINTS = ["ERROR! missing semicolon", "Not a valid command or query.", "Syntax error",
              "Failure", "FAILURE", "does not exist", "Incorrect type",
              "Too many values", "Too few values", "incorrect", "not an INTEGER", "is neither",
              "is not a comparison", "is not an integer", "could not"]


def blocks(kind):
    """The fenced blocks of the README whose fence names kind, with their line numbers."""
    with open(README) as f:
        text = f.read()
    found = []
    for match in re.finditer(r"^```(\w*)\n(.*?)^```$", text, re.M | re.S):
        if match.group(1) == kind:
            found.append((text.count("\n", 0, match.start()) + 1, match.group(2)))
    return found


def statement_blocks_paste_cleanly():
    found = blocks("dbms")
    check(found, "the README has no ```dbms block")
    for line_number, block in found:
        with ScratchFolder() as cwd:
            run = subprocess.run([BINARY], input=block.encode(), stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, cwd=cwd, timeout=TIMEOUT)
        output = run.stdout.decode("latin-1")
        complaints = [c for c in COMPLAINTS if c in output]
        check(not complaints and run.returncode == 0 and not run.stderr,
              "the block at README line %d: status %d, complaints %r" %
              (line_number, run.returncode, complaints), output)


def screen_of_run(cwd, typed):
    """What the screen shows when the lines are typed into a console started in cwd."""
    with Terminal(BINARY, cwd) as term:
        for line in typed:
            term.expect_prompt()
            term.send(line + "\r")
        term.wait_exit()
        return term.text().replace("\r", "")


def without_line_end_blanks(text):
    return "\n".join(line.rstrip() for line in text.split("\n"))


def sessions_show_what_the_console_prints():
    found = blocks("console")
    check(found, "the README has no ```console block")
    for line_number, block in found:
        runs = re.split(r"^\$ (.*)\n", block, flags=re.M)
        check(runs[0] == "", "the block at README line %d does not start with $" % line_number)
        with ScratchFolder() as cwd:
            for command, shown in zip(runs[1::2], runs[2::2]):
                check(command == COMMAND, "README line %d runs %r" % (line_number, command))
                typed = [line[len(PROMPT):] for line in shown.split("\n")
                         if line.startswith(PROMPT) and line[len(PROMPT):].strip()]
                screen = screen_of_run(cwd, typed)
                check(without_line_end_blanks(screen) == without_line_end_blanks(shown),
                      "the session at README line %d shows instead:" % line_number,
                      "$ %s\n%s" % (command, screen))


cases = [("statement blocks paste cleanly", statement_blocks_paste_cleanly)]
with open(BINARY, "rb") as f:
    edits_lines = b"rl_callback_handler_install" in f.read()
if edits_lines:
    cases.append(("sessions show what the console prints", sessions_show_what_the_console_prints))
else:
    print("built without readline: the sessions are not typed")
run_cases(cases)
