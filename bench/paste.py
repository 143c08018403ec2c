#!/usr/bin/env python3
"""Times a paste at the terminal against the same lines on a pipe.

The console runs in a pseudo-terminal; a text of INSERT lines is typed into it all at once
(typed ahead), or between the marks a terminal puts around a paste, while this script reads
what the console prints. The same lines then run as a script on standard input, with the output
onto a terminal (read and dropped) and into a pipe. Each figure is the console's own CPU time
(user and system) for the lines, the setup's time taken off; the console is pinned to the
given cores, as is this script. The table shows the first repetition (cold) and the median of
the others (hot), and the paste's time against the pipe's per byte shown: a terminal shows
more than a pipe (each line after its prompt, the hints under it), and showing a byte costs the
kernel the same whoever writes it.

Workloads: 10,000 lines into an empty keyed relation, typed ahead and marked; 50,000 lines
into 20,000 keyed rows, each a key held already (each line gets the duplicate-key hint).

Usage: python3 bench/paste.py [--dbms build/release/dbms] [--reps 5] [--cpus 2]
"""

import argparse
import os
import statistics
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(HERE, "..", "tests", "terminal", "support"))
from paste_cost import paste, pipe_cost  # noqa: E402
from pty_session import Terminal  # noqa: E402

CREATE = "CREATE TABLE t ( k INTEGER , v VARCHAR(10) ) PRIMARY KEY ( k ) ;"


def insert(key):
    return 'INSERT INTO t VALUES FROM ( %d , "v" ) ;' % key


def workloads():
    """(name, files to write, the setup line typed first, the pasted lines, marked)."""
    ten = "".join(insert(i) + "\n" for i in range(10000))
    base = CREATE + "\n" + "".join(insert(10 ** 6 + i) + "\n" for i in range(20000))
    repeated = "".join(insert(10 ** 6 + i % 20000) + "\n" for i in range(50000))
    return [
        ("10,000 lines, typed ahead", {}, CREATE, ten, False),
        ("10,000 lines, marked paste", {}, CREATE, ten, True),
        ("50,000 repeated keys into 20,000 rows", {"base.txt": base}, "OPEN base ;", repeated,
         False),
    ]


def one_run(binary, files, setup, lines, marked):
    """The paste's time and bytes shown, then the pipe's onto a terminal and into a pipe."""
    with tempfile.TemporaryDirectory(prefix="dbms-paste-") as cwd:
        for name, text in files.items():
            with open(os.path.join(cwd, name), "w") as f:
                f.write(text)
        text = ("\x1b[200~" + lines + "SHOW nosuch ;\n\x1b[201~") if marked \
            else lines + "SHOW nosuch ;\n"
        with Terminal(binary, cwd, extra_env={"TERM": "xterm"} if marked else None) as term:
            term.expect_prompt()
            term.run(setup)
            spent, shown, _, _ = paste(term, text, 'no relation is named "nosuch"')
        onto, onto_shown = pipe_cost(binary, cwd, setup + "\n", lines, True)
        into, _ = pipe_cost(binary, cwd, setup + "\n", lines, False)
    return spent, shown, onto, onto_shown, into


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--dbms", default=os.path.join(HERE, "..", "build", "release", "dbms"))
    parser.add_argument("--reps", type=int, default=5)
    parser.add_argument("--cpus", type=int, default=2, help="cores to pin to (the first ones)")
    args = parser.parse_args()
    binary = os.path.abspath(args.dbms)
    os.sched_setaffinity(0, set(range(min(args.cpus, os.cpu_count() or 1))))
    print("dbms %s, pinned to cores %s, %d repetitions: cold is the first, hot the median of "
          "the rest" % (binary, sorted(os.sched_getaffinity(0)), args.reps))
    print()
    print("| workload | paste cold | paste hot | pipe onto a terminal hot | pipe into a pipe hot "
          "| bytes shown, paste / pipe | paste / pipe onto a terminal, a byte | "
          "paste / pipe into a pipe |")
    print("|---|---|---|---|---|---|---|---|")
    for name, files, setup, lines, marked in workloads():
        runs = [one_run(binary, files, setup, lines, marked) for _ in range(args.reps)]
        hot = runs[1:] or runs
        paste_hot = statistics.median(r[0] for r in hot)
        onto_hot = statistics.median(r[2] for r in hot)
        into_hot = statistics.median(r[4] for r in hot)
        shown, onto_shown = runs[0][1], runs[0][3]
        per_byte = (paste_hot / shown) / (onto_hot / onto_shown)
        print("| %s | %.3f s | %.3f s | %.3f s | %.4f s | %d / %d | %.1f | %.0f |"
              % (name, runs[0][0], paste_hot, onto_hot, into_hot, shown, onto_shown, per_byte,
                 paste_hot / into_hot))
    print()
    print("The paste's times have the resolution of the kernel's clock ticks (%d a second)."
          % os.sysconf("SC_CLK_TCK"))


if __name__ == "__main__":
    main()
