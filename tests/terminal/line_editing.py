#!/usr/bin/env python3
"""Line editing at a terminal: moving in a line with the arrow keys, recalling
lines (Up, Ctrl-R) from the in-memory history, Ctrl-C at the prompt and Ctrl-D, a
statement over several lines and console commands at its ...> prompt, a blank line, and a
bracketed paste.

Usage: line_editing.py BINARY
"""

import os
import re
import sys

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from pty_session import (BACKSPACE, CTRL_C, CTRL_D, CTRL_R, LEFT, PROMPT, UP, ScratchFolder,
                         Terminal, binary_from_argv, check, run_cases)

BINARY = binary_from_argv()
CREATE = "CREATE TABLE t ( id INTEGER , name VARCHAR(20) ) PRIMARY KEY ( id ) ;"


def rows_of_table(output):
    """The (id, name) rows that \\table t printed, in order."""
    return re.findall(r"^ *(\d+) \| (\S+)$", output, re.M)


def start(cwd):
    term = Terminal(BINARY, cwd)
    term.expect_prompt()
    term.run(CREATE)
    return term


def typo_fixed_with_arrow_keys():
    with ScratchFolder() as cwd, start(cwd) as term:
        line = 'INSERT INTO t VALUES FROM ( 9 , "bo" ) ;'
        term.type_and_see(line, line)
        # Back to just behind the 9, rub it out, type 7, and Enter from the middle of the line.
        term.send(LEFT * (len(line) - line.index("9") - 1) + BACKSPACE + "7")
        term.send("\r")
        term.expect_prompt()
        rows = rows_of_table(term.run("\\table t"))
        check(rows == [("7", "bo")], "the edited line was not the one run: %r" % rows)


def up_recalls_lines_without_blanks_or_repeats():
    with ScratchFolder() as cwd, start(cwd) as term:
        term.run('INSERT INTO t VALUES FROM ( 1 , "ann" ) ;')
        term.run('INSERT INTO t VALUES FROM ( 2 , "bo" ) ;')
        term.run('INSERT INTO t VALUES FROM ( 2 , "bo" ) ;')  # a repeat is not kept twice
        term.run("")                                          # nor is an empty line
        term.run("   ")
        # Two steps back is the ann line; with repeats or blank lines kept it would be bo.
        term.run(UP + UP)
        rows = rows_of_table(term.run("\\table t"))
        check(rows == [("1", "ann"), ("2", "bo"), ("2", "bo"), ("1", "ann")],
              "Up Up did not run the ann line again: %r" % rows)


def ctrl_r_finds_an_earlier_line():
    with ScratchFolder() as cwd, start(cwd) as term:
        term.run('INSERT INTO t VALUES FROM ( 5 , "cy" ) ;')
        term.run('INSERT INTO t VALUES FROM ( 6 , "di" ) ;')
        term.send(CTRL_R)
        term.type_and_see('"cy', 'FROM ( 5 , "cy" ) ;')
        term.send("\r")
        term.expect_prompt()
        rows = rows_of_table(term.run("\\table t"))
        check(rows == [("5", "cy"), ("6", "di"), ("5", "cy")],
              "Ctrl-R did not run the cy line: %r" % rows)


def ctrl_c_at_the_prompt_drops_the_line():
    with ScratchFolder() as cwd, start(cwd) as term:
        term.type_and_see('INSERT INTO t VALUES FROM ( 3 , "x" )', '"x" )')
        term.send(CTRL_C)
        term.expect(r"\^C\n" + re.escape(PROMPT))
        # The dropped text is gone: the next line runs on its own, and is not in the history.
        output = term.run("\\table t")
        check("(0 rows)" in output, "the dropped line left something behind", output)
        term.send(UP + UP)
        term.expect(re.escape(CREATE))
        term.send(CTRL_C)
        term.expect(r"\^C\n" + re.escape(PROMPT))
        # The program goes on and Ctrl-C before a statement does not stop the next one.
        term.run('INSERT INTO t VALUES FROM ( 4 , "y" ) ;')
        rows = rows_of_table(term.run("\\table t"))
        check(rows == [("4", "y")], "the line after Ctrl-C did not run: %r" % rows)


def ctrl_d_ends_with_status_0_on_a_new_line():
    with ScratchFolder() as cwd, start(cwd) as term:
        term.type_and_see("SHOW", "SHOW")
        term.send(CTRL_D)  # not on an empty line: deletes nothing and ends nothing
        term.send(BACKSPACE * 4)
        term.send(CTRL_D)
        status = term.wait_exit()
        check(status == 0, "exit status %r after Ctrl-D" % status)
        tail = term.text()[term.pos:]
        check(tail.endswith("\n") and "Passing" not in tail,
              "the session did not end with a line break right after the prompt: %r" % tail)


def statement_over_several_lines():
    with ScratchFolder() as cwd, start(cwd) as term:
        more = re.escape("...> ")
        # A line without its ";" goes on on the next; the joined line runs, and is the one
        # the history and SAVE keep.
        term.send('INSERT INTO t VALUES FROM (\r')
        term.expect(more)
        term.send('1 , "al" )\r')
        term.expect(more)
        shown = term.run(";")
        check("Command: INSERT" in shown and "error:" not in shown, "the joined line did not run",
              shown)
        check(rows_of_table(term.run("\\table t")) == [("1", "al")], "the row is not there")
        term.send(UP + UP)  # past the \\table line
        term.expect(re.escape('INSERT INTO t VALUES FROM ( 1 , "al" ) ;'))
        term.send(CTRL_C)
        term.expect_prompt()
        term.run("SAVE s ;")
        with open(os.path.join(cwd, "s.txt")) as f:
            check(f.read() == CREATE + '\nINSERT INTO t VALUES FROM ( 1 , "al" ) ;\n',
                  "SAVE does not keep the joined line")
        # An empty line, Ctrl-C or Ctrl-D drops the statement: nothing runs, and the session
        # goes on.
        for ending in ["\r", CTRL_C, CTRL_D]:
            term.send("DELETE FROM t\r")
            term.expect(more)
            term.send(ending)
            shown = term.expect_prompt()
            check("The statement was dropped; nothing ran." in shown and "Command:" not in shown,
                  "%r did not drop the statement" % ending, shown)
        check(rows_of_table(term.run("\\table t")) == [("1", "al")], "a dropped line ran")


def console_commands_at_the_continuation_prompt():
    with ScratchFolder() as cwd, start(cwd) as term:
        term.run('INSERT INTO t VALUES FROM ( 1 , "al" ) ;')
        # A command is not statement text: the statement is dropped and the command runs.
        term.send("DELETE FROM t\r")
        term.expect(re.escape("...> "))
        shown = term.run("\\table t")
        check("The statement was dropped; nothing ran." in shown and "Command:" not in shown and
              rows_of_table(shown) == [("1", "al")], "\\table at ...> was not a command", shown)
        term.send("DELETE FROM t\r")
        term.expect(re.escape("...> "))
        term.send("\\q\r")
        check(term.wait_exit() == 0, "\\q at ...> did not end the session", term.text()[-300:])


def blank_line_at_the_prompt_says_nothing():
    with ScratchFolder() as cwd, start(cwd) as term:
        for blank in ["", "   "]:
            shown = term.run(blank)
            check(shown.strip() == "", "a blank line printed something", shown)


def paste_keeps_tabs_and_runs_line_by_line():
    """A terminal that marks pastes is asked to; a pasted TAB is a blank, not a completion,
    each pasted line runs on its own as typed lines do, and an unfinished last line waits."""
    with ScratchFolder() as cwd, Terminal(BINARY, cwd, extra_env={"TERM": "xterm"}) as term:
        term.expect("\x1b\\[\\?2004h")  # bracketed paste asked of the terminal
        term.expect_prompt()
        term.run(CREATE)
        term.send("\x1b[200~" + 'INSERT INTO t VALUES FROM (\t1 , "al" ) ;\n'
                  'u <- select ( name == "al"\t&& id == 1 ) t ;\r\n'
                  "SHOW\tu\x1b[201~")
        first = term.expect_prompt()
        second = term.expect_prompt()
        check("Command: INSERT" in first and "error" not in first + second,
              "the pasted lines did not run cleanly", first + second)
        term.expect(r"SHOW\s+u")  # waits to be finished (the editor shows the TAB as blanks)
        shown = term.run(" ;")
        check(rows_of_table(shown) == [] and re.search(r"^ *1\s*$", shown, re.M),
              "the pasted select did not keep its TAB", shown)


run_cases([
    ("a statement over several lines", statement_over_several_lines),
    ("console commands at the continuation prompt", console_commands_at_the_continuation_prompt),
    ("a blank line at the prompt says nothing", blank_line_at_the_prompt_says_nothing),
    ("a paste keeps its TABs and runs line by line", paste_keeps_tabs_and_runs_line_by_line),
    ("typo fixed with the arrow keys", typo_fixed_with_arrow_keys),
    ("Up recalls lines, without blank lines or repeats", up_recalls_lines_without_blanks_or_repeats),
    ("Ctrl-R finds an earlier line", ctrl_r_finds_an_earlier_line),
    ("Ctrl-C at the prompt drops the line", ctrl_c_at_the_prompt_drops_the_line),
    ("Ctrl-D ends with status 0 on a new line", ctrl_d_ends_with_status_0_on_a_new_line),
])
