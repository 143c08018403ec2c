#!/usr/bin/env python3
"""Console commands at a terminal: \\list, \\table, \\timing, \\help and unknown
commands. They are the console's own and never reach the statement language, so
SAVE leaves them out.

Usage: console_commands.py BINARY
"""

import os
import re
import sys

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from pty_session import ScratchFolder, Terminal, binary_from_argv, check, run_cases

BINARY = binary_from_argv()
CREATE = "CREATE TABLE t ( id INTEGER , name VARCHAR(20) ) PRIMARY KEY ( id ) ;"


def start(cwd, cols=200):
    term = Terminal(BINARY, cwd, cols=cols)
    term.expect_prompt()
    return term


def shown(term, command):
    """What a console command printed, without the echo of its line."""
    return term.run(command).split("\n", 1)[1]


def list_shows_every_relation_and_repeated_names():
    with ScratchFolder() as cwd, start(cwd) as term:
        check(shown(term, "\\list") == "No relations are stored.\n", "the empty catalogue")
        term.run(CREATE)
        term.run('INSERT INTO t VALUES FROM ( 1 , "ann" ) ;')
        term.run("u <- project ( name ) t ;")
        term.run("t <- t + t ;")
        term.run("t <- u ;")
        expected = (
            "relation             | columns                          | rows\n"
            "---------------------+----------------------------------+-----\n"
            "t                    | id INTEGER key, name VARCHAR(20) |    1\n"
            "u                    | name VARCHAR(20)                 |    1\n"
            "t (2nd of that name) | id INTEGER key, name VARCHAR(20) |    1\n"
            "t (3rd of that name) | name VARCHAR(20)                 |    1\n"
            "(4 relations)\n")
        got = shown(term, "  \\list")  # blanks before the backslash are allowed
        check(got == expected, "\\list printed:\n" + got)


def table_aligns_cuts_and_caps_rows():
    with ScratchFolder() as cwd, start(cwd) as term:
        term.run(CREATE)
        term.run('INSERT INTO t VALUES FROM ( 1 , "ann" ) ;')
        term.run('INSERT INTO t VALUES FROM ( 22 , "bo" ) ;')
        term.run("t <- t ;")
        term.run('INSERT INTO t VALUES FROM ( 3 , "cy" ) ;')  # reaches both relations named t
        term.run("CLOSE t ;")
        term.run(CREATE)
        term.run('INSERT INTO t VALUES FROM ( 1 , "ann" ) ;')
        term.run('INSERT INTO t VALUES FROM ( 22 , "bo" ) ;')
        term.run("t <- project ( name ) t ;")
        # The first relation of the name; numbers to the right, text to the left.
        got = shown(term, "\\table t")
        check(got == "id | name\n---+-----\n 1 | ann\n22 | bo\n(2 rows)\n", "\\table t:\n" + got)
        check(shown(term, "\\table nothing") == "No relation is named nothing.\n",
              "an unknown relation")

        # A cell too wide for the terminal is cut to fit, and the cut is marked. (A row typed
        # for relations of one name but two widths would go into none of them.)
        long_text = "x" * 150
        term.run("CLOSE t ;")
        term.run(CREATE)
        term.run('INSERT INTO t VALUES FROM ( 7 , "%s" ) ;' % long_text)
        term.resize(40)
        got = shown(term, "\\table t")
        lines = got.split("\n")[:-1]
        check(all(len(line) <= 40 for line in lines) and
              re.search(r"^ 7 \| x+\.\.\.$", got, re.M) and long_text not in got,
              "the wide cell was not cut to 40 columns:\n" + got)
        term.resize(200)

        # At most 200 rows are printed, with a note of how many were left out.
        with open(os.path.join(cwd, "many.txt"), "w") as f:
            f.write("CREATE TABLE many ( n INTEGER ) PRIMARY KEY ( n ) ;\n")
            f.write("".join("INSERT INTO many VALUES FROM ( %d ) ;\n" % i for i in range(250)))
        term.run("OPEN many ;")
        got = shown(term, "\\table many")
        rows = re.findall(r"^ *(\d+)$", got, re.M)
        check(rows == [str(i) for i in range(200)] and got.endswith("(250 rows, 50 not shown)\n"),
              "\\table many did not print the first 200 of 250 rows:\n" + got[-300:])


def timing_toggles_a_time_line():
    with ScratchFolder() as cwd, start(cwd) as term:
        check(shown(term, "\\timing") == "Timing is on.\n", "\\timing did not turn timing on")
        output = term.run(CREATE)
        check(re.search(r"\nCommand: CREATE\nTime: \d+\.\d{3} ms\n$", output),
              "no time line after the statement's output", output)
        # The time stands on a line of its own even after output that does not end a line: the
        # second relation named t has one column, so the row does not fit it.
        term.run("t <- project ( name ) t ;")
        output = term.run('INSERT INTO t VALUES FROM ( 1 , "ann" ) ;')
        check(re.search(r"\nFailure to insert: the sizes do not match\.\n(Nothing was changed.*\n)?"
                        r"Time: \d+\.\d{3} ms\n", output),
              "the time line does not stand on its own line", output)
        check(shown(term, "\\timing") == "Timing is off.\n", "\\timing did not turn timing off")
        check("Time:" not in term.run("SHOW t ;"), "a time line with timing off")


def help_unknown_commands_and_usage():
    with ScratchFolder() as cwd, start(cwd) as term:
        text = shown(term, "\\help")
        for form in ["CREATE TABLE", "INSERT INTO", "VALUES FROM RELATION", "UPDATE", "DELETE FROM",
                     "SHOW", "SAVE", "OPEN", "CLOSE", "EXIT", "<-", "select (", "project (",
                     "rename (", "\\list", "\\table NAME", "\\timing"]:
            check(form in text, "\\help does not mention %s" % form, text)
        check(shown(term, "\\frobnicate") == "Unknown command \\frobnicate; try \\help.\n",
              "an unknown command")
        check(shown(term, "\\table") == "Usage: \\table NAME\n", "\\table without a name")
        check(shown(term, "\\list all") == "Usage: \\list (it takes no argument)\n",
              "\\list with an argument")


def commands_are_not_logged():
    with ScratchFolder() as cwd, start(cwd) as term:
        term.run(CREATE)
        term.run("\\list")
        term.run("\\timing")
        term.run("\\timing")
        term.run("\\nonsense ;")
        term.run('INSERT INTO t VALUES FROM ( 1 , "ann" ) ;')
        term.run("SAVE s ;")
        with open(os.path.join(cwd, "s.txt")) as f:
            saved = f.read()
        check(saved == CREATE + '\nINSERT INTO t VALUES FROM ( 1 , "ann" ) ;\n',
              "the saved script holds more than the statements:\n" + saved)


run_cases([
    ("\\list shows every relation and repeated names", list_shows_every_relation_and_repeated_names),
    ("\\table aligns, cuts wide cells and caps rows", table_aligns_cuts_and_caps_rows),
    ("\\timing toggles a time line", timing_toggles_a_time_line),
    ("\\help, unknown commands and usage", help_unknown_commands_and_usage),
    ("console commands are not logged", commands_are_not_logged),
])
