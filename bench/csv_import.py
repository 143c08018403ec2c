#!/usr/bin/env python3
"""Times a CSV import against the same rows typed as INSERT lines.

Workloads, at each N (rows of the people data of bench/gen.py, as a CSV file
with the header id,name,city):

  insert-lines     the script that the import writes (one CREATE TABLE line and
                   N INSERT lines) fed to `dbms` on standard input, its output
                   drained through a pipe: the rows typed as statements
  import-cli       `dbms --import people.csv people`: reads and checks the file,
                   runs the same lines through the line entry, writes people.txt
  import-terminal  `\\import people.csv people` typed at a pseudo-terminal: the
                   time from Enter to the next prompt (no process start, no
                   script written); only with a binary built with readline

The insert-lines script is the import's own output, so both sides run exactly
the same statements. Medians over --reps runs; peak MB is ru_maxrss (through
bench/launch.c, as in run.py). Writes the table to bench/csv-results.md.

Usage: python3 bench/csv_import.py [--dbms build/release/dbms] [--n 10000,100000,1000000]
                                   [--reps 3]
"""

import argparse
import datetime
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tests", "terminal", "support"))
sys.dont_write_bytecode = True
import gen  # noqa: E402
import run  # noqa: E402


def write_csv(path, n):
    with open(path, "w", newline="") as f:
        f.write("id,name,city\r\n")
        f.write("".join("%s,%s,%s\r\n" % row for row in gen.people_rows(n)))


def timed(cmd, stdin_path, cwd, launcher, timeout):
    old = os.getcwd()
    os.chdir(cwd)
    try:
        r = run.run_one(cmd, stdin_path, timeout, launcher)
    finally:
        os.chdir(old)
    if r.status != 0 or r.timed_out:
        raise SystemExit("%s failed (status %s): %s" % (" ".join(cmd), r.status, r.err[:500]))
    return r


def terminal_import(dbms, cwd, timeout):
    """Seconds from the Enter of \\import to the next prompt, or None without readline."""
    import pty_session
    with open(dbms, "rb") as f:
        if b"rl_callback_handler_install" not in f.read():
            return None
    with pty_session.Terminal(dbms, cwd) as term:
        term.expect_prompt()
        t0 = time.perf_counter()
        term.send("\\import people.csv people\r")
        out = term.expect_prompt(timeout)
        seconds = time.perf_counter() - t0
        if "Imported" not in out:
            raise SystemExit("\\import failed: " + out[-500:])
        term.send("\x04")
        term.wait_exit()
    return seconds


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dbms", default=os.path.join(HERE, "..", "build", "release", "dbms"))
    ap.add_argument("--n", default="10000,100000,1000000")
    ap.add_argument("--reps", type=int, default=3)
    ap.add_argument("--timeout", type=float, default=120)
    args = ap.parse_args()
    dbms = os.path.abspath(args.dbms)
    launcher = run.build_launcher()
    rows = []
    for n in [int(x) for x in args.n.split(",")]:
        work = tempfile.mkdtemp(prefix="dbms-csv-bench-")
        try:
            write_csv(os.path.join(work, "people.csv"), n)
            devnull = os.path.join(work, "empty")
            open(devnull, "w").close()
            timed([dbms, "--import", "people.csv", "people"], devnull, work, launcher, args.timeout)
            shutil.copy(os.path.join(work, "people.txt"), os.path.join(work, "inserts.txt"))
            runs = {"insert-lines": [], "import-cli": [], "import-terminal": []}
            peaks = {"insert-lines": 0, "import-cli": 0}
            for _ in range(args.reps):
                for name, cmd, stdin in (
                        ("insert-lines", [dbms], os.path.join(work, "inserts.txt")),
                        ("import-cli", [dbms, "--import", "people.csv", "people"], devnull)):
                    r = timed(cmd, stdin, work, launcher, args.timeout)
                    runs[name].append(r.seconds)
                    peaks[name] = max(peaks[name], r.maxrss_kb or 0)
                seconds = terminal_import(dbms, work, args.timeout)
                if seconds is not None:
                    runs["import-terminal"].append(seconds)
            base = statistics.median(runs["insert-lines"])
            for name in ("insert-lines", "import-cli", "import-terminal"):
                if not runs[name]:
                    continue
                median = statistics.median(runs[name])
                peak = "%.1f" % (peaks[name] / 1024) if name in peaks and peaks[name] else "-"
                rows.append((name, n, median, median / base, peak))
                print("%-16s %8d %9.1f ms  %5.2fx  peak %s MB" % (name, n, median * 1000,
                                                                   median / base, peak))
                sys.stdout.flush()
        finally:
            shutil.rmtree(work, ignore_errors=True)

    lines = ["# CSV import against INSERT lines", "",
             "Run %s on %s, %s; dbms %s; reps = %d. Written by bench/csv_import.py."
             % (datetime.datetime.now().strftime("%Y-%m-%d %H:%M"), run.cpu_model(),
                platform.platform(), os.path.relpath(dbms), args.reps), "",
             "| workload | N | ms | vs insert-lines | peak MB |", "|---|---:|---:|---:|---:|"]
    lines += ["| %s | %d | %.1f | %.2fx | %s |" % (name, n, s * 1000, ratio, peak)
              for name, n, s, ratio, peak in rows]
    with open(os.path.join(HERE, "csv-results.md"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
