#!/usr/bin/env python3
"""Tables a person can read at a terminal: \\table of an expression, evaluated
without storing or logging anything; one block a row when a grid does not fit the
width; \\schema as the CREATE TABLE line that makes the relation; long output
through the pager in PAGER.

Usage: readable_tables.py BINARY
"""

import os
import re
import sys

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from pty_session import ScratchFolder, Terminal, binary_from_argv, check, dbms_text, run_cases

ABANDONED_COMMAND = dbms_text.text(dbms_text.ABANDONED_COMMAND)

BINARY = binary_from_argv()
PEOPLE = [
    "CREATE TABLE people ( id INTEGER , name VARCHAR(20) ) PRIMARY KEY ( id ) ;",
    'INSERT INTO people VALUES FROM ( 3 , "ann" ) ;',
    'INSERT INTO people VALUES FROM ( 8 , "bo" ) ;',
    "CREATE TABLE pets ( pet VARCHAR(10) ) ;",
    'INSERT INTO pets VALUES FROM ( "rex" ) ;',
]
# Twelve columns with everyday names: their headers alone are wider than 80 columns.
STAFF_COLUMNS = [("id", "INTEGER", "1"), ("first_name", "VARCHAR(20)", "Annabel"),
                 ("last_name", "VARCHAR(20)", "Lee-Whitfield"),
                 ("email", "VARCHAR(40)", "annabel.lee-whitfield@example.org"),
                 ("city", "VARCHAR(20)", "Rome"), ("country", "VARCHAR(20)", "Italy"),
                 ("phone", "VARCHAR(20)", "+39-06-5550123"), ("age", "INTEGER", "34"),
                 ("salary", "INTEGER", "52000"), ("department", "VARCHAR(20)", "Sales"),
                 ("start_date", "VARCHAR(10)", "2021-03-01"), ("active", "VARCHAR(5)", "yes")]


def start(cwd, lines=PEOPLE, **options):
    term = Terminal(BINARY, cwd, **options)
    term.expect_prompt()
    for line in lines:
        term.run(line)
    return term


def shown(term, command):
    """What a console command printed, without the echo of its line."""
    return term.run(command).split("\n", 1)[1]


def table_shows_expressions_without_storing_them():
    with ScratchFolder() as cwd, start(cwd) as term:
        listing = shown(term, "\\list")
        cases = [
            ("\\table ( people * pets )",
             "id | name | pet\n---+------+----\n 3 | ann  | rex\n 8 | bo   | rex\n(2 rows)\n"),
            ("\\table select ( id > 5 ) people", "id | name\n---+-----\n 8 | bo\n(1 row)\n"),
            ("\\table rename ( key , label ) people",
             "key | label\n----+------\n  3 | ann\n  8 | bo\n(2 rows)\n"),
            ("\\table project ( name ) ( people - people )", "name\n----\n(0 rows)\n"),
            # Errors that end the program in a statement on a pipe end nothing here.
            ("\\table project name people", "Projection syntax incorrect.\n" + ABANDONED_COMMAND),
            ("\\table select ( name < 3 ) people",
             "Attribute type is not an INTEGER.\n" + ABANDONED_COMMAND),
        ]
        for command, expected in cases:
            got = shown(term, command)
            check(got == expected, "%s printed:\n%s" % (command, got))
        check(shown(term, "\\list") == listing, "an expression was stored")
        term.run("SAVE s ;")
        with open(os.path.join(cwd, "s.txt")) as f:
            check(f.read() == "\n".join(PEOPLE) + "\n", "a console command was logged")


def wide_relations_show_one_block_a_row():
    create = ("CREATE TABLE staff ( " + " , ".join("%s %s" % (n, t) for n, t, _ in STAFF_COLUMNS)
              + " ) PRIMARY KEY ( id ) ;")
    values = " , ".join(v if t == "INTEGER" else '"%s"' % v for _, t, v in STAFF_COLUMNS)
    second = values.replace('"Annabel"', '"Bo"').replace("1 ,", "2 ,", 1)
    lines = [create, "INSERT INTO staff VALUES FROM ( %s ) ;" % values,
             "INSERT INTO staff VALUES FROM ( %s ) ;" % second]
    with ScratchFolder() as cwd, start(cwd, lines, cols=80) as term:
        got = shown(term, "\\table staff")
        check(all(len(line) <= 80 for line in got.split("\n")), "a line is wider than 80:\n" + got)
        blocks = re.split(r"^-\[ row \d+ \]-*\n", got, flags=re.M)
        check(blocks[0] == "" and len(blocks) == 3 and blocks[2].endswith("(2 rows)\n"),
              "not one block a row:\n" + got)
        for block, first in zip(blocks[1:], ["Annabel", "Bo"]):
            pairs = re.findall(r"^(\S+) +\| (.*)$", block, re.M)
            expected = [(n, first if n == "first_name" else v) for n, _, v in STAFF_COLUMNS]
            expected[0] = (expected[0][0], "1" if first == "Annabel" else "2")
            check(pairs == expected, "a block does not hold every column and value whole:\n"
                  + block)
        # A narrow expression of the same relation stays a grid.
        got = shown(term, "\\table project ( id , city ) staff")
        check(got == "id | city\n---+-----\n 1 | Rome\n 2 | Rome\n(2 rows)\n", "not a grid:\n" + got)


def schema_prints_the_create_table_line():
    with ScratchFolder() as cwd, start(cwd) as term:
        term.run("CREATE TABLE odd ( a CHAR(3) , b INTEGER , c VARCHAR(7) ) PRIMARY KEY ( c , b ) ;")
        cases = [
            ("people", PEOPLE[0]),
            ("pets", "CREATE TABLE pets ( pet VARCHAR(10) ) ;"),
            ("odd", "CREATE TABLE odd ( a CHAR(3) , b INTEGER , c VARCHAR(7) ) PRIMARY KEY ( b , c ) ;"),
        ]
        for name, line in cases:
            got = shown(term, "\\schema " + name)
            check(got == line + "\n", "\\schema %s printed:\n%s" % (name, got))
        # The line makes a relation with the same columns, types, lengths and keys.
        term.run(shown(term, "\\schema odd").replace("TABLE odd", "TABLE copy").strip())
        check(shown(term, "\\schema copy") == cases[2][1].replace("odd", "copy") + "\n",
              "the printed line does not make the same relation")
        check(shown(term, "\\schema nothing") == "No relation is named nothing.\n",
              "an unknown relation")


def long_output_goes_through_the_pager():
    lines = PEOPLE + ["CREATE TABLE many ( n INTEGER ) PRIMARY KEY ( n ) ;"]
    lines += ["INSERT INTO many VALUES FROM ( %d ) ;" % i for i in range(30)]
    with ScratchFolder() as cwd:
        paged = os.path.join(cwd, "paged")
        with start(cwd, lines, rows=20, extra_env={"PAGER": "cat > '%s'" % paged}) as term:
            got = shown(term, "\\table many")
            with open(paged) as f:
                text = f.read()
            check(re.findall(r"^ *(\d+)$", text, re.M) == [str(i) for i in range(30)]
                  and text.endswith("(30 rows)\n"), "the pager did not get the table:\n" + text)
            check(got == "", "the paged table was printed as well:\n" + got)
            os.remove(paged)
            check("(2 rows)" in shown(term, "\\table people") and not os.path.exists(paged),
                  "a short table went through the pager")
    # A pager that cannot be run, or that fails having read nothing, leaves the output to the
    # console; one that fails after reading it has shown it. The wide table is more than a pipe
    # holds, so the console must notice the pager's end while it waits to write the rest.
    failed = "The pager in PAGER could not be run; the output follows.\n"
    cell = "x" * 300
    with ScratchFolder() as cwd:
        with open(os.path.join(cwd, "wide.txt"), "w") as f:
            f.write("CREATE TABLE wide ( n INTEGER , a VARCHAR(300) , b VARCHAR(300) ) ;\n")
            f.writelines('INSERT INTO wide VALUES FROM ( %d , "%s" , "%s" ) ;\n' % (i, cell, cell)
                         for i in range(200))
        paged = os.path.join(cwd, "paged")
        for pager, command, ending, says_failed in [
                ("/no/such/pager", "\\table many", "\n29\n(30 rows)\n", True),
                ("false", "\\table many", "\n29\n(30 rows)\n", True),
                ("exit 3", "\\table wide", "\n(200 rows)\n", True),
                ("cat > '%s'; exit 1" % paged, "\\table many", "\n29\n(30 rows)\n", False)]:
            with start(cwd, lines + ["OPEN wide ;"], rows=20, extra_env={"PAGER": pager}) as term:
                got = shown(term, command)
            if says_failed:
                # The shell may say first why it could not run the command.
                check(failed in got and got.split(failed, 1)[1].endswith(ending),
                      "PAGER=%s: the output did not follow the message:\n%s" % (pager, got[-2000:]))
            else:
                with open(paged) as f:
                    check(f.read().endswith(ending) and got == "",
                          "PAGER=%s: the pager read the table, yet the console printed:\n%s"
                          % (pager, got))

run_cases([
    ("\\table shows expressions without storing them", table_shows_expressions_without_storing_them),
    ("wide relations show one block a row", wide_relations_show_one_block_a_row),
    ("\\schema prints the CREATE TABLE line", schema_prints_the_create_table_line),
    ("long output goes through the pager", long_output_goes_through_the_pager),
])
