#!/usr/bin/env python3
"""A session at a terminal that forgives: an error that ends the program on a pipe
abandons its statement instead, with the catalogue and the command log as before it;
the prompt always starts a line; Ctrl-C stops a long OPEN between its lines; the
history outlives the session; the start-up line, \\q, \\quit and \\timing on|off.

Usage: forgiving_session.py BINARY
"""

import os
import re
import sys
import time

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from pty_session import CTRL_C, TIMEOUT, UP, ScratchFolder, Terminal, binary_from_argv, check, \
    dbms_text, run_cases

BINARY = binary_from_argv()
SETUP = [
    "CREATE TABLE t ( id INTEGER , name VARCHAR(20) ) PRIMARY KEY ( id ) ;",
    'INSERT INTO t VALUES FROM ( 1 , "ann" ) ;',
    'INSERT INTO t VALUES FROM ( 2 , "bo" ) ;',
]
T = dbms_text
ABANDONED = T.text(T.ABANDONED)
ABANDONED_SCRIPT = T.text(T.ABANDONED_SCRIPT)
INVALID = T.text(T.INVALID)

# Each line ends the program on a pipe; at a terminal it prints the same message.
FATAL_LINES = [
    ("show t ;", INVALID),
    (";", INVALID),
    ("x <- rename ( a ) t ;", "FAILURE TO RENAME: number of attributes do not match.\n"),
    ("x <- rename a t ;", "Rename syntax incorrect.\n"),
    ("x <- project id t ;", "Projection syntax incorrect.\n"),
    ("x <- select ( name > 1 ) t ;", "Attribute type is not an INTEGER.\n"),
    ("DELETE FROM t WHERE ( id == 1 || name < 3 ) ;", "Attribute type is not an INTEGER.\n"),
    ('UPDATE t SET ( name = "zed" ) WHERE ( name >= 0 ) ;', "Attribute type is not an INTEGER.\n"),
    ('INSERT INTO t VALUES FROM ( "3" , "cy" ) ;',
     "Incorrect type matching. Tried to insert string.\n"),
    ("INSERT INTO t VALUES FROM ( 3 , 4 ) ;",
     "Incorrect type matching. Tried to insert integer.\n"),
    ('INSERT INTO t VALUES FROM ( 3 , "cy" , "x" ) ;',
     "Too many values trying to be inserted. Only insert 2 values."),
    ("INSERT INTO t VALUES FROM RELATION project id t ;", "Projection syntax incorrect.\n"),
]


def start(cwd, **options):
    term = Terminal(BINARY, cwd, **options)
    term.expect_prompt()
    return term


def state(term):
    """The catalogue as the console shows it: every relation and the rows of t."""
    return term.run("\\list") + term.run("\\table t")


def saved_script(term, cwd):
    term.run("SAVE s ;")
    with open(os.path.join(cwd, "s.txt")) as f:
        return f.read()


def fatal_errors_abandon_the_statement():
    with ScratchFolder() as cwd, start(cwd) as term:
        for line in SETUP:
            term.run(line)
        before = state(term)
        for line, message in FATAL_LINES:
            output = term.run(line)
            # The statement's message, the abandon line, then the checker's error under the line.
            check(message in output and ABANDONED in output and
                  output.index(message) < output.index(ABANDONED) and
                  "\nerror: " in output[output.index(ABANDONED):],
                  "%s: not the message, the abandon line and the error shown" % line, output)
            check(state(term) == before, "%s changed the catalogue" % line, state(term))
        # The session went on, and none of the failed lines is in the log.
        check(saved_script(term, cwd) == "\n".join(SETUP) + "\n",
              "SAVE wrote a failed line", saved_script(term, cwd))
        term.run('INSERT INTO t VALUES FROM ( 3 , "cy" ) ;')
        check("3 | cy" in term.run("\\table t"), "the session did not go on")


def failures_store_nothing():
    with ScratchFolder() as cwd, start(cwd) as term:
        for line in SETUP:
            term.run(line)
        term.run("u <- project ( id ) t ;")
        term.run("t <- project ( name ) t ;")  # a second t, of another width
        before = state(term)
        for line, message in [
            ("old <- select ( id>1 ) t ;", "Failure to compare: the comparison is incomplete."),
            ("x <- t + u ;", "Failure to union"),
            ("x <- ( nosuch + u ) ;", "FAILURE TO FIND"),
            ('INSERT INTO t VALUES FROM ( 5 , "ed" ) ;', "Failure to insert: the sizes"),
            ("INSERT INTO t VALUES FROM RELATION ( nosuch ) ;", "FAILURE TO FIND"),
            ("CLOSE u with words ;", "Syntax error!"),  # on a pipe it closes u all the same
        ]:
            output = term.run(line)
            check(message in output and T.text(T.FAILURE_ABANDONED) in output,
                  "%s: not the failure and the line saying nothing changed" % line, output)
            check(state(term) == before, "%s changed the catalogue" % line, state(term))
        check(saved_script(term, cwd) == "\n".join(
                  SETUP + ["u <- project ( id ) t ;", "t <- project ( name ) t ;"]) + "\n",
              "a line that failed is in the log")
        # The lines a typed OPEN replays go on past their failures, as on a pipe.
        with open(os.path.join(cwd, "failing.txt"), "w") as f:
            f.write("y <- t + u ;\n")
        output = term.run("OPEN failing ;")
        check(T.text(T.FAILURE_ABANDONED) not in output and
              re.search(r"^y +\|", term.run("\\list"), re.M),
              "a replayed line that failed should still store its value", output)


def fatal_error_in_a_script_stops_it_there():
    with ScratchFolder() as cwd, start(cwd) as term:
        for line in SETUP:
            term.run(line)
        with open(os.path.join(cwd, "broken.txt"), "w") as f:
            f.write("y <- t ;\nshow y ;\nz <- t ;\n")
        output = term.run("OPEN broken ;")
        # The script's message and where it stopped, then the run's failure as the line's error,
        # since the checker does not read the script.
        stopped = INVALID + "Stopped at broken.txt:2: show y ;\n" + ABANDONED_SCRIPT
        check(stopped in output and
              output[output.index(stopped) + len(stopped):].endswith("\nerror: " + INVALID),
              "the script's error was not reported as stopping the script at its line", output)
        listing = term.run("\\list")
        check(re.search(r"^y +\|", listing, re.M) and not re.search(r"^z +\|", listing, re.M),
              "the line before the error should keep its effect, the one after not run",
              listing)
        check(saved_script(term, cwd) == "\n".join(SETUP + ["y <- t ;"]) + "\n",
              "the log should keep the script's first line and drop the failed one")
        # A script that opens the broken one: the line named is the innermost script's.
        with open(os.path.join(cwd, "outer.txt"), "w") as f:
            f.write("OPEN broken ;\n")
        output = term.run("OPEN outer ;")
        check("Stopped at broken.txt:2: show y ;\n" in output and "outer.txt:" not in output,
              "a nested script's stop should name the innermost script's line", output)


def fatal_error_in_a_console_command_ends_nothing():
    with ScratchFolder() as cwd, start(cwd) as term:
        for line in SETUP:
            term.run(line)
        before = state(term)
        output = term.run("\\export ( project id t ) out.csv")
        check(output.endswith("Projection syntax incorrect.\n" + T.text(T.ABANDONED_COMMAND)),
              "the export's error was not forgiven", output)
        check(state(term) == before and not os.path.exists(os.path.join(cwd, "out.csv")),
              "the failed export left something behind")


def exit_and_quit_end_with_status_0():
    for ending in ["EXIT ;", "\\q", "\\quit"]:
        with ScratchFolder() as cwd:
            term = Terminal(BINARY, cwd)
            with term:
                greeting = term.expect_prompt()
                check("\\help" in greeting, "the start-up line does not name \\help", greeting)
                term.run("show t ;")  # a forgiven error does not end the session
                term.send(ending + "\r")
                status = term.wait_exit()
                check(status == 0, "%s ended with status %r" % (ending, status))


def prompt_starts_a_fresh_line():
    with ScratchFolder() as cwd, start(cwd) as term:
        for line in SETUP:
            term.run(line)
        term.run("t <- project ( name ) t ;")
        # Messages that end without a line break on a pipe.
        cases = [
            ("INSERT INTO none VALUES FROM ( 1 ) ;", T.text(T.NOT_FOUND)),
            ('INSERT INTO t VALUES FROM ( 3 , "cy" ) ;', T.text(T.SIZES_DO_NOT_MATCH)),
        ]
        for line, message in cases:
            output = term.run(line)
            # The message's line ends before what follows it: the checker's lines, the prompt.
            check(message + "\n" in output and output.endswith("\n"),
                  "%s: no line break after the message" % line, output)


def timing_takes_on_and_off():
    with ScratchFolder() as cwd, start(cwd) as term:
        shown = [term.run(c).split("\n", 1)[1]
                 for c in ["\\timing on", "\\timing on", "\\timing off", "\\timing off",
                           "\\timing", "\\timing maybe"]]
        check(shown == ["Timing is on.\n", "Timing is on.\n", "Timing is off.\n",
                        "Timing is off.\n", "Timing is on.\n",
                        "Usage: \\timing [on|off]\n"],
              "\\timing on/off: %r" % shown)
        check(re.search(r"\nTime: \d+\.\d{3} ms\n$", term.run(SETUP[0])), "no time line")


def ctrl_c_stops_a_long_open_between_lines():
    lines = 200000
    with ScratchFolder() as cwd, start(cwd) as term:
        with open(os.path.join(cwd, "long.txt"), "w") as f:
            f.write("CREATE TABLE n ( v INTEGER ) PRIMARY KEY ( v ) ;\n")
            f.write("".join("INSERT INTO n VALUES FROM ( %d ) ;\n" % i for i in range(lines)))
        begin = term.pos
        term.send("OPEN long ;\r")
        deadline = time.monotonic() + TIMEOUT
        while term.raw.count("Command: INSERT", begin) < 200:  # well into the script
            check(time.monotonic() < deadline, "the script did not start")
            term._read(0.5)
        term.send(CTRL_C)
        output = term.expect_prompt()
        check(T.text(T.INTERRUPTED_SCRIPT) in output, "no interruption line", output[-500:])
        rows = int(re.search(r"^n +\| v INTEGER key +\| +(\d+)$", term.run("\\list"),
                             re.M).group(1))
        check(0 < rows < lines, "the script was not stopped halfway: %d rows" % rows)
        # Every line that took effect is in the log, and only those.
        saved = saved_script(term, cwd).split("\n")
        check(len(saved) - 2 == rows, "the log holds %d INSERT lines for %d rows"
              % (len(saved) - 2, rows))


def history_outlives_the_session():
    with ScratchFolder() as cwd:
        history = os.path.join(cwd, "history")
        env = {"DBMS_HISTORY": history}
        with start(cwd, extra_env=env) as term:
            term.run(SETUP[0])
            term.run(SETUP[1])
            term.send("\\q\r")
            term.wait_exit()
        with open(history) as f:
            check(f.read() == SETUP[0] + "\n" + SETUP[1] + "\n" + "\\q\n", "the history file")
        with start(cwd, extra_env=env) as term:
            term.run(UP + UP + UP)  # the CREATE line of the last session
            term.run(UP + UP + UP)  # the INSERT line
            check(" 1 | ann" in term.run("\\table t"), "Up did not recall the last session")
            # A line typed on its own is in the file once it has run. When another session has
            # cut the file back (a shorter copy renamed over it), the next line goes to the new
            # file, and so it does when the file has been removed.
            term.run(SETUP[2])
            with open(history) as f:
                check(f.read().endswith("\\table t\n" + SETUP[2] + "\n"),
                      "a typed line is not in the history file once it has run")
            with open(history + ".new", "w") as f:
                f.write("SHOW other ;\n")
            os.rename(history + ".new", history)
            term.run("SHOW t ;")
            with open(history) as f:
                check(f.read() == "SHOW other ;\nSHOW t ;\n",
                      "the line did not go to the file renamed over the history file")
            os.unlink(history)
            term.run("\\list")
            with open(history) as f:
                check(f.read() == "\\list\n", "the removed history file was not made again")

        # Only the last 1000 lines are kept, and the file is cut back to them: written aside and
        # renamed over it, so another name of the old file keeps all of it.
        with open(history, "w") as f:
            f.write("".join("SHOW r%d ;\n" % i for i in range(1500)))
        os.link(history, history + ".old")
        with start(cwd, extra_env=env) as term:
            term.send(UP)
            term.expect(re.escape("SHOW r1499 ;"))
            term.send(CTRL_C)
            term.expect_prompt()
        with open(history) as f:
            kept = f.read().split("\n")[:-1]
        check(kept == ["SHOW r%d ;" % i for i in range(500, 1500)],
              "the history file was not cut to its last 1000 lines (%d lines)" % len(kept))
        with open(history + ".old") as f:
            check(len(f.read().split("\n")) == 1501, "the history file was cut in place")
        os.unlink(history + ".old")

        # An empty name turns the file off; one that cannot be read or written changes nothing,
        # and a FIFO without a writer or reader keeps nothing waiting.
        fifo = os.path.join(cwd, "fifo")
        os.mkfifo(fifo)
        for name in ["", cwd, os.path.join(cwd, "no", "such", "folder"), fifo]:
            with start(cwd, extra_env={"DBMS_HISTORY": name}) as term:
                term.run(SETUP[0])
                check("t        |" in term.run("\\list"), "the console failed with %r" % name)
        check(sorted(os.listdir(cwd)) == ["fifo", "history"], "a history file was written: %r"
              % os.listdir(cwd))


def history_only_in_a_file_of_ones_own():
    """The history file must be a regular file, not a symbolic link, of the user's own;
    otherwise the file is neither read nor written, the session keeps its history in memory,
    and one line at start-up says why."""
    with ScratchFolder() as cwd:
        target = os.path.join(cwd, "passwd-like")
        with open(target, "w") as f:
            f.write("".join("user%d:x:%d:%d::/home/user%d:/bin/sh\n" % (i, i, i, i)
                            for i in range(2000)))
        with open(target, "rb") as f:
            before = f.read()
        os.symlink("passwd-like", os.path.join(cwd, "hist"))
        os.mkfifo(os.path.join(cwd, "fifo"))
        cases = [("hist", "is a symbolic link"), ("fifo", "is not a regular file")]
        if os.geteuid() == 0:  # only root can give a file away
            other = os.path.join(cwd, "other")
            with open(other, "w") as f:
                f.write("SHOW theirs ;\n")
            os.chown(other, 65534, 65534)
            cases.append(("other", "belongs to another user"))
        for name, reason in cases:
            term = Terminal(BINARY, cwd, extra_env={"DBMS_HISTORY": name})
            with term:
                shown = term.expect_prompt()
                want = "dbms: history is kept for this session only: %s %s.\n" % (name, reason)
                check(shown.startswith(want), "%s: the start-up line" % name, shown)
                term.run(SETUP[0])
                term.send(UP)
                term.expect(re.escape(SETUP[0]))  # this session's line, kept in memory
                term.send(CTRL_C)
                term.expect_prompt()
                term.send("\\q\r")
                term.wait_exit()
        with open(target, "rb") as f:
            check(f.read() == before, "the link's target was changed")
        check(os.path.islink(os.path.join(cwd, "hist")), "the link was replaced")
        if os.geteuid() == 0:
            with open(other) as f:
                check(f.read() == "SHOW theirs ;\n", "another user's file was changed")


run_cases([
    ("failures store nothing", failures_store_nothing),
    ("fatal errors abandon the statement", fatal_errors_abandon_the_statement),
    ("a fatal error in a script stops it there", fatal_error_in_a_script_stops_it_there),
    ("a fatal error in a console command ends nothing",
     fatal_error_in_a_console_command_ends_nothing),
    ("EXIT, \\q and \\quit end with status 0", exit_and_quit_end_with_status_0),
    ("the prompt starts a fresh line", prompt_starts_a_fresh_line),
    ("\\timing takes on and off", timing_takes_on_and_off),
    ("Ctrl-C stops a long OPEN between its lines", ctrl_c_stops_a_long_open_between_lines),
    ("the history outlives the session", history_outlives_the_session),
    ("history only in a file of one's own", history_only_in_a_file_of_ones_own),
])
