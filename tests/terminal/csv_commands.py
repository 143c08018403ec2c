#!/usr/bin/env python3
"""\\import and \\export at a terminal: an import prints one line instead of the echoes
of its statements, which are logged and saved; a refused file, and an import stopped
by Ctrl-C, leave the catalogue and the log as they were; an export writes CSV and is
not logged.

Usage: csv_commands.py BINARY
"""

import os
import re
import select
import shutil
import stat
import sys
import time

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from pty_session import CTRL_C, PROMPT, TIMEOUT, ScratchFolder, Terminal, binary_from_argv, \
    check, run_cases

BINARY = binary_from_argv()
PEOPLE = 'id,name,city\r\n1,ann,"Rome,IT"\r\n2,"say""hi""",\r\n'
BIG_ROWS = 3000000
# A script and the exact file \\export writes for each relation it makes; the browser tests
# hold the page's CSV to the same files.
EXPORT_FIXTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "web", "csv-export")


def start(cwd):
    term = Terminal(BINARY, cwd)
    term.expect_prompt()
    return term


def shown(term, line):
    """What a line printed, without the echo of the line."""
    return term.run(line).split("\n", 1)[1]


def read(cwd, name):
    with open(os.path.join(cwd, name), newline="") as f:
        return f.read()


def write(cwd, name, text):
    with open(os.path.join(cwd, name), "w", newline="") as f:
        f.write(text)


def saved_script(term, cwd):
    term.run("SAVE s ;")
    return read(cwd, "s.txt")


def import_logs_its_statements_and_export_is_not_logged():
    with ScratchFolder() as cwd, start(cwd) as term:
        write(cwd, "people.csv", PEOPLE)
        got = shown(term, "\\import people.csv people id")
        check(got == "Imported 2 rows into people: id INTEGER key, name VARCHAR(7), "
                     "city VARCHAR(7).\n", "the import's line", got)
        listing = shown(term, "\\list")
        check(re.search(r"^people +\| id INTEGER key, name VARCHAR\(7\), city VARCHAR\(7\) +\| +2$",
                        listing, re.M), "the imported relation is not listed", listing)
        got = shown(term, "\\export ( select ( id > 1 ) people ) two.csv")
        check(got == "Exported 1 row to two.csv.\n", "the export's line", got)
        check(read(cwd, "two.csv") == 'id,name,city\r\n2,"say""hi""",""\r\n',
              "the exported file", read(cwd, "two.csv"))
        got = shown(term, "\\export people all.csv")
        check(got == "Exported 2 rows to all.csv.\n", "the export's line", got)
        check(read(cwd, "all.csv") == 'id,name,city\r\n1,ann,"Rome,IT"\r\n2,"say""hi""",""\r\n',
              "the exported file", read(cwd, "all.csv"))
        script = saved_script(term, cwd)
        check(script ==
              "CREATE TABLE people ( id INTEGER , name VARCHAR(7) , city VARCHAR(7) ) "
              "PRIMARY KEY ( id ) ;\n"
              'INSERT INTO people VALUES FROM ( 1 , "ann" , "Rome,IT" ) ;\n'
              'INSERT INTO people VALUES FROM ( 2 , "say"hi"" , "" ) ;\n',
              "the saved script holds other lines than the import's statements", script)


def refused_file_changes_nothing():
    with ScratchFolder() as cwd, start(cwd) as term:
        term.run("CREATE TABLE t ( x INTEGER ) ;")
        before = shown(term, "\\list")
        write(cwd, "bad.csv", "a,b\n1,2\n3,4,5\n")
        got = shown(term, "\\import bad.csv b")
        check(got == "Failure to import: bad.csv, line 3, column 3: the row has more fields than "
                     "the header's 2; nothing was imported.\n", "the refusal", got)
        got = shown(term, "\\import missing.csv b")
        check(got.startswith("Failure to import: cannot read missing.csv ("), "a missing file", got)
        check(shown(term, "\\list") == before, "the catalogue changed")
        check(saved_script(term, cwd) == "CREATE TABLE t ( x INTEGER ) ;\n", "the log changed")


def ctrl_c_stops_an_import_and_takes_it_back():
    with ScratchFolder() as cwd:
        with open(os.path.join(cwd, "big.csv"), "w") as f:
            f.write("id,name,city\n")
            f.write("".join("%d,n%d,c%d\n" % (i, i % 997, i % 13) for i in range(BIG_ROWS)))
        with start(cwd) as term:
            term.run("CREATE TABLE t ( x INTEGER ) ;")
            begin = term.pos
            used = term.cpu_seconds()
            term.send("\\import big.csv big\r")
            deadline = time.monotonic() + TIMEOUT
            while term.cpu_seconds() < used + 0.5:
                check(time.monotonic() < deadline, "the import never got busy")
                check(PROMPT not in term.text()[begin:],
                      "the import ended before Ctrl-C; it must run longer", term.text()[begin:])
                term._read(0.02)
            term.send(CTRL_C)
            output = term.expect_prompt()
            check(output.endswith("\rInterrupted: nothing was imported.\n"),
                  "no interruption line", output[-300:])
            listing = shown(term, "\\list")
            check("big" not in listing, "the stopped import left its relation", listing)
            check(saved_script(term, cwd) == "CREATE TABLE t ( x INTEGER ) ;\n",
                  "the stopped import left lines in the log")
            # The name is free again.
            write(cwd, "people.csv", PEOPLE)
            got = shown(term, "\\import people.csv big")
            check(got.startswith("Imported 2 rows into big: "), "the import after the stop", got)


def export_writes_the_fixture_bytes():
    expected = sorted(f for f in os.listdir(EXPORT_FIXTURE) if f.endswith(".csv"))
    with ScratchFolder() as cwd, start(cwd) as term:
        shutil.copy(os.path.join(EXPORT_FIXTURE, "fixture.txt"), cwd)
        term.run("OPEN fixture ;")
        for name in expected:
            relation = name[: -len(".csv")]
            got = shown(term, "\\export %s out.csv" % relation)
            check(got.startswith("Exported "), "\\export " + relation, got)
            with open(os.path.join(cwd, "out.csv"), "rb") as f:
                written = f.read()
            with open(os.path.join(EXPORT_FIXTURE, name), "rb") as f:
                want = f.read()
            check(written == want, "%s: \\export wrote %r, the fixture holds %r" % (name, written, want))


def files_that_are_not_regular_files():
    """A target that exists and is not a regular file is never replaced: a device or a FIFO
    with a reader is written in place, a full device or a FIFO with no reader fails with its
    reason, a folder is refused; an import reads regular files only and never waits."""
    with ScratchFolder() as cwd, start(cwd) as term:
        term.run("CREATE TABLE t ( k INTEGER ) ;")
        term.run("INSERT INTO t VALUES FROM ( 1 ) ;")
        shown(term, "\\export t plain.csv")
        path = lambda name: os.path.join(cwd, name)
        # Root links to device nodes of its own: a program that replaced what a link names
        # would otherwise replace the system's. Others cannot, and link to the system's.
        if os.geteuid() == 0:
            os.mknod(path("null"), stat.S_IFCHR | 0o666, os.makedev(1, 3))
            os.mknod(path("full"), stat.S_IFCHR | 0o666, os.makedev(1, 7))
            os.symlink("null", path("null.csv"))
            os.symlink("full", path("full.csv"))
        else:
            os.symlink("/dev/null", path("null.csv"))
            os.symlink("/dev/full", path("full.csv"))
        os.mkfifo(path("lonely.csv"))
        os.mkfifo(path("read.csv"))
        os.mkdir(path("dir.csv"))
        reader = os.open(path("read.csv"), os.O_RDONLY | os.O_NONBLOCK)
        failed = "Failure to export: could not write %s (%s).\n"
        for line, want in (
                ("\\export t null.csv", "Exported 1 row to null.csv.\n"),
                ("\\export t read.csv", "Exported 1 row to read.csv.\n"),
                ("\\export t full.csv", failed % ("full.csv", "No space left on device")),
                ("\\export t lonely.csv", failed % ("lonely.csv", "No such device or address")),
                ("\\export t dir.csv", failed % ("dir.csv", "Is a directory")),
                ("\\import lonely.csv x", "Failure to import: cannot read lonely.csv (not a "
                                          "regular file); nothing was imported.\n"),
                ("\\import null.csv x", "Failure to import: cannot read null.csv (not a "
                                        "regular file); nothing was imported.\n")):
            got = shown(term, line)
            check(got == want, line, got)
        check(os.read(reader, 65536) == read(cwd, "plain.csv").encode(),
              "the FIFO's reader did not get the CSV")
        os.close(reader)
        check(all(os.path.islink(path(n)) for n in ("null.csv", "full.csv"))
              and all(stat.S_ISFIFO(os.stat(path(n)).st_mode) for n in ("lonely.csv", "read.csv"))
              and os.path.isdir(path("dir.csv"))
              and all(stat.S_ISCHR(os.stat(path(n)).st_mode) for n in ("null.csv", "full.csv")),
              "a target was replaced", str(os.listdir(cwd)))

        # A reader that reads nothing: the export waits for it, and Ctrl-C ends the wait.
        write(cwd, "big.csv", "id\n" + "".join("%d\n" % i for i in range(100000)))
        check(shown(term, "\\import big.csv big").startswith("Imported 100000 rows"), "big.csv")
        os.mkfifo(path("stalled.csv"))
        stalled = os.open(path("stalled.csv"), os.O_RDONLY | os.O_NONBLOCK)
        term.send("\\export big stalled.csv\r")
        select.select([stalled], [], [], TIMEOUT)
        time.sleep(0.3)  # the pipe is full long before the rows are all written
        check(PROMPT not in term.text()[term.pos:], "the export did not wait for its reader")
        term.send(CTRL_C)
        output = term.expect_prompt()
        check(output.endswith("\rInterrupted: nothing was written.\n"), "no interruption line",
              output[-300:])
        os.close(stalled)
        check(stat.S_ISFIFO(os.stat(path("stalled.csv")).st_mode), "the FIFO was replaced")

        # A reader that goes away halfway: a failed write like any other, the session goes on.
        gone = os.open(path("stalled.csv"), os.O_RDONLY | os.O_NONBLOCK)
        term.send("\\export big stalled.csv\r")
        select.select([gone], [], [], TIMEOUT)
        os.close(gone)
        got = term.expect_prompt().split("\n", 1)[1]
        check(got == "Failure to export: could not write stalled.csv (Broken pipe).\n",
              "a reader that went away", got)
        check(shown(term, "\\export t plain.csv") == "Exported 1 row to plain.csv.\n",
              "the export after the broken pipe")


IMPORT_FORM = "\\import [--blanks=CHAR] FILE.csv NAME [KEYCOLUMN]"
EXPORT_FORM = "\\export [--blanks=CHAR] NAME|( expression ) FILE.csv"


def usage_lines():
    with ScratchFolder() as cwd, start(cwd) as term:
        rule = "; CHAR is one printable ASCII byte other than the blank and the double quote.\n"
        for line, form, reason in (
                ("\\import", IMPORT_FORM, ""),
                ("\\import --blanks=__ a.csv a", IMPORT_FORM,
                 "Bad option --blanks=__: 2 bytes are named" + rule),
                ("\\export t", EXPORT_FORM, ""),
                ("\\export --blanks= t t.csv", EXPORT_FORM,
                 "Bad option --blanks=: no byte is named" + rule)):
            got = shown(term, line)
            check(got == reason + "Usage: " + form + "\n", line, got)
        text = shown(term, "\\help")
        check(IMPORT_FORM in text and EXPORT_FORM in text,
              "\\help does not mention \\import and \\export", text)


run_cases([
    ("an import logs its statements, an export is not logged",
     import_logs_its_statements_and_export_is_not_logged),
    ("a refused file changes nothing", refused_file_changes_nothing),
    ("Ctrl-C stops an import and takes it back", ctrl_c_stops_an_import_and_takes_it_back),
    ("\\export writes the fixture's bytes", export_writes_the_fixture_bytes),
    ("files that are not regular files", files_that_are_not_regular_files),
    ("usage lines", usage_lines),
])
