#!/usr/bin/env python3
"""Off a terminal nothing of the console's terminal side exists: a line that begins
with a backslash is a line of the statement language like any other, the output is
the same bytes whichever of standard input and standard output is a terminal (it
takes both for the terminal side), and SIGINT keeps its default meaning.

Usage: pipe_unchanged.py BINARY
"""

import os
import signal
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from pty_session import PROMPT, TIMEOUT, ScratchFolder, check, dbms_text, run_cases

if len(sys.argv) != 2:
    sys.stderr.write("usage: %s BINARY\n" % sys.argv[0])
    sys.exit(2)
BINARY = os.path.abspath(sys.argv[1])

INPUT = "\n".join([
    "CREATE TABLE t ( id INTEGER ) PRIMARY KEY ( id ) ;",
    "INSERT INTO t VALUES FROM ( 5 ) ;",
    "\\list",
    "\\table t",
    "\\x <- t ;",
    "SHOW \\x ;",
    "\\timing",
    "SAVE s ;",
    "\\help ;",
    "SHOW t ;",
]) + "\n"


T = dbms_text
EXPECTED = T.text(
    T.PROMPT + T.echo("CREATE") +
    T.PROMPT + T.echo("INSERT") +
    T.PROMPT + T.MISSING_SEMICOLON +                # \list
    T.PROMPT + T.MISSING_SEMICOLON +                # \table t
    T.PROMPT + T.QUERY +                            # \x <- t ; stores a relation named \x
    T.PROMPT + T.echo("SHOW") + T.relation("\\x", T.column("id", "INTEGER", ["5"])) +
    T.PROMPT + T.MISSING_SEMICOLON +                # \timing
    T.PROMPT + T.echo("SAVE") +
    T.PROMPT + T.INVALID)                           # \help ; ends the program, status 1
EXPECTED_SCRIPT = "\n".join(INPUT.split("\n")[:5] + ["\\timing"]) + "\n"


def default_sigint():
    signal.signal(signal.SIGINT, signal.SIG_DFL)


def check_run(output, status, cwd):
    check(output == EXPECTED, "output differs; got:\n%r\nexpected:\n%r" % (output, EXPECTED))
    check(status == 1, "exit status %r, expected 1" % status)
    with open(os.path.join(cwd, "s.txt")) as f:
        saved = f.read()
    check(saved == EXPECTED_SCRIPT, "SAVE wrote:\n%r" % saved)


def both_pipes():
    with ScratchFolder() as cwd:
        run = subprocess.run([BINARY], input=INPUT.encode(), stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, cwd=cwd, timeout=TIMEOUT)
        check(run.stderr == b"", "standard error: %r" % run.stderr)
        check_run(run.stdout.decode("latin-1"), run.returncode, cwd)


def read_all(fd):
    data = b""
    while True:
        try:
            chunk = os.read(fd, 65536)
        except OSError:  # EIO once the program has closed the terminal
            return data
        if not chunk:
            return data
        data += chunk


def output_on_a_terminal_input_on_a_pipe():
    with ScratchFolder() as cwd:
        master, slave = os.openpty()
        proc = subprocess.Popen([BINARY], stdin=subprocess.PIPE, stdout=slave,
                                stderr=subprocess.DEVNULL, cwd=cwd, preexec_fn=default_sigint)
        os.close(slave)
        proc.stdin.write(INPUT.encode())
        proc.stdin.close()
        output = read_all(master).decode("latin-1").replace("\r\n", "\n")
        os.close(master)
        check_run(output, proc.wait(TIMEOUT), cwd)


def input_on_a_terminal_output_on_a_pipe():
    with ScratchFolder() as cwd:
        master, slave = os.openpty()
        proc = subprocess.Popen([BINARY], stdin=slave, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, cwd=cwd, preexec_fn=default_sigint)
        os.close(slave)
        os.write(master, INPUT.encode())
        output = proc.stdout.read().decode("latin-1")
        status = proc.wait(TIMEOUT)
        os.close(master)
        check_run(output, status, cwd)


def sigint_ends_the_program_on_a_pipe():
    with ScratchFolder() as cwd:
        proc = subprocess.Popen([BINARY], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                cwd=cwd, preexec_fn=default_sigint)
        proc.stdin.write(b"\\list\n")
        proc.stdin.flush()
        # Once the second prompt is out, the program waits for input.
        expected = T.PROMPT + T.MISSING_SEMICOLON + T.PROMPT
        got = b""
        deadline = time.monotonic() + TIMEOUT
        while got != expected and time.monotonic() < deadline:
            got += os.read(proc.stdout.fileno(), 4096)
        check(got == expected, "unexpected output %r" % got)
        proc.send_signal(signal.SIGINT)
        try:
            status = proc.wait(TIMEOUT)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
            status = "none: the program went on"
        check(status == -signal.SIGINT, "SIGINT gave exit status %r" % status)


cases = [("both on pipes", both_pipes)]
try:
    for fd in os.openpty():
        os.close(fd)
    cases += [("output on a terminal, input on a pipe", output_on_a_terminal_input_on_a_pipe),
              ("input on a terminal, output on a pipe", input_on_a_terminal_output_on_a_pipe)]
except OSError:
    print("no pseudo-terminal: the mixed cases are left out")
cases.append(("SIGINT ends the program on a pipe", sigint_ends_the_program_on_a_pipe))
run_cases(cases)
