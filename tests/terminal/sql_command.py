#!/usr/bin/env python3
"""\\sql at a terminal: the SQL of the session so far (the lines an OPEN replayed included, once),
of one statement as it would run next (which does not run), in a dialect chosen, and the
refusal of a line no SQL follows.

Usage: sql_command.py BINARY
"""

import os
import sys

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from pty_session import ScratchFolder, Terminal, binary_from_argv, check, run_cases

BINARY = binary_from_argv()


def shown(term, command):
    """What a console command printed, without the echo of its line."""
    return term.run(command).split("\n", 1)[1]


def session_and_statement_as_sql():
    with ScratchFolder() as cwd:
        with open(os.path.join(cwd, "setup.txt"), "w") as script:
            script.write('CREATE TABLE t ( id INTEGER , name VARCHAR(20) ) PRIMARY KEY ( id ) ;\n'
                         'INSERT INTO t VALUES FROM ( 1 , "ann" ) ;\n')
        with Terminal(BINARY, cwd, cols=200) as term:
            term.expect_prompt()
            term.run("OPEN setup ;")
            term.run('INSERT INTO t VALUES FROM ( 2 , "O\'Neil" ) ;')
            term.run("u <- select ( id > 1 ) t ;")
            got = shown(term, "\\sql")
            check(got == 'CREATE TABLE "t" ("id" INTEGER, "name" TEXT);\n'
                         'INSERT INTO "t" VALUES (1, \'ann\');\n'
                         'INSERT INTO "t" VALUES (2, \'O\'\'Neil\');\n'
                         'CREATE TABLE "u" AS SELECT * FROM "t" WHERE "id" > 1;\n',
                  "\\sql printed:\n" + got)

            got = shown(term, "\\sql v <- t + ( u - t ) ;")
            check(got == 'CREATE TABLE "v" AS SELECT * FROM "t" UNION SELECT * FROM '
                         '(SELECT * FROM "u" EXCEPT SELECT * FROM "t") AS q1;\n',
                  "\\sql of a statement printed:\n" + got)
            check("v " not in shown(term, "\\list"), "the statement of \\sql ran")

            got = shown(term, "\\sql --dialect=sqlite w <- t * t ;")
            check(got.startswith('line:1:6: error: no SQL of SQLite does what this line does: the '
                                 'relation has two columns named "id"\n  w <- t * t ;\n'),
                  "the refusal printed:\n" + got)
            got = shown(term, "\\sql --dialect=oracle")
            check(got.startswith("Usage: \\sql [--dialect=NAME] [STATEMENT]"),
                  "an unknown dialect printed:\n" + got)

            term.run("SAVE s ;")
            with open(os.path.join(cwd, "s.txt")) as f:
                saved = f.read()
            check("\\sql" not in saved, "\\sql was logged:\n" + saved)


run_cases([
    ("\\sql writes the session and one statement as SQL", session_and_statement_as_sql),
])
