#!/usr/bin/env python3
"""Tab completion at a terminal: keywords, relation names, the attribute names of
the relations named on the line, console commands and script names. Each completed line is run, so that what the
completion wrote, blanks included, shows in what the statement did.

Usage: completion.py BINARY
"""

import os
import re
import sys

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from pty_session import CTRL_C, PROMPT, TAB, ScratchFolder, Terminal, binary_from_argv, check, \
    run_cases

BINARY = binary_from_argv()


def start(cwd):
    term = Terminal(BINARY, cwd)
    term.expect_prompt()
    return term


def keywords_types_and_key_columns_in_create():
    with ScratchFolder() as cwd, start(cwd) as term:
        # Lower-case keyword starts become the upper-case keywords; VARCHAR( takes its length
        # right after it, so no blank may follow it; the key list offers the columns declared.
        term.run("cre" + TAB + "ta" + TAB + "staff ( id in" + TAB + ", name va" + TAB +
                 "20) , tier INTEGER ) pri" + TAB + "k" + TAB + "( i" + TAB + ") ;")
        listing = term.run("\\list")
        check(re.search(r"^staff +\| id INTEGER key, name VARCHAR\(20\), tier INTEGER +\| +0$",
                        listing, re.M),
              "the completed CREATE TABLE line was not the intended one", listing)


def relation_and_attribute_names():
    with ScratchFolder() as cwd, start(cwd) as term:
        term.run("CREATE TABLE staff ( id INTEGER , name VARCHAR(20) , tier INTEGER ) "
                 "PRIMARY KEY ( id ) ;")
        term.run("CREATE TABLE depts ( code VARCHAR(8) , title VARCHAR(20) ) PRIMARY KEY ( code ) ;")
        term.run('INSERT INTO depts VALUES FROM ( "d1" , "clerk" ) ;')
        term.run('INSERT INTO depts VALUES FROM ( "d2" , "cook" ) ;')
        # "ti" begins both title (depts) and tier (staff); only depts is named on the line, so
        # title is the one completion. The relation name is completed too.
        term.run("UPDATE dep" + TAB + "SET ( ti" + TAB + '= "boss" ) WHERE ( co' + TAB +
                 '== "d1" ) ;')
        table = term.run("\\table depts")
        check(re.findall(r"^(d\d) +\| (\S+)$", table, re.M) == [("d1", "boss"), ("d2", "cook")],
              "the completed UPDATE line was not the intended one", table)

        # After SHOW: expression keywords and relation names, each followed by a blank, so
        # that the ";" typed right after the Tab is a token of its own.
        shown = term.run("SHOW proj" + TAB + "( na" + TAB + ") sta" + TAB + ";")
        check("staff Projection\n-------------\nname\nVARCHAR(20)\n" in shown,
              "the completed SHOW line was not the intended one", shown)

        # Two Tabs list every choice where an expression starts.
        term.send("SHOW " + TAB + TAB)
        listing = term.expect(r"depts.*\n(?:.*\n)*?" + re.escape(PROMPT) + "SHOW ").group(0)
        words = set(re.findall(r"\S+", listing.split(PROMPT)[0]))
        check(words == {"depts", "staff", "select", "project", "rename"},
              "the choices after SHOW were %s" % sorted(words), listing)
        term.send(CTRL_C)
        term.expect_prompt()


def no_completion_where_nothing_fits():
    with ScratchFolder() as cwd, start(cwd) as term:
        term.run("CREATE TABLE staff ( id INTEGER ) PRIMARY KEY ( id ) ;")
        # The target of a query is a new name and an INSERT's values are values: a Tab there
        # adds nothing (with relation names offered, these lines would end the program).
        output = term.run("sta" + TAB + "ff2 <- staff ;")
        check("Passing query to dbEngine." in output, "staff2 <- staff ; did not run", output)
        listing = term.run("\\list")
        check(re.search(r"^staff2 +\| id INTEGER key +\| +0$", listing, re.M),
              "a Tab at the start of a query changed its target", listing)
        term.run("INSERT INTO staff VALUES FROM ( s" + TAB + "1 ) ;")
        table = term.run("\\table staff")
        check(re.search(r"^s1$", table, re.M), "a Tab among values inserted something", table)


def console_commands_and_script_names():
    with ScratchFolder() as cwd:
        for name in ["setup.txt", "notes.dat"]:
            with open(os.path.join(cwd, name), "w") as f:
                f.write("CREATE TABLE staff ( id INTEGER ) PRIMARY KEY ( id ) ;\n")
        with start(cwd) as term:
            # A backslash starts a console command; OPEN and SAVE take a script of the current
            # folder, named without its .txt.
            check("Passing the following arguments to dbEngine: \nCommand: OPEN" in
                  term.run("OPEN se" + TAB + ";"), "OPEN se<Tab> ; did not run")
            listing = term.run("\\li" + TAB)
            check(re.search(r"^staff +\| id INTEGER key +\| +0$", listing, re.M),
                  "\\li<Tab> did not become \\list, or OPEN setup did not run", listing)


run_cases([
    ("keywords, types and key columns in CREATE TABLE", keywords_types_and_key_columns_in_create),
    ("relation and attribute names", relation_and_attribute_names),
    ("no completion where nothing fits", no_completion_where_nothing_fits),
    ("console commands and script names", console_commands_and_script_names),
])
