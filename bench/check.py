#!/usr/bin/env python3
"""Checks that dbms and sqlite3 do the same work on the benchmark workloads.

For each workload it runs the script followed by a probe that prints the
relation holding the result (SHOW for dbms, SELECT * for sqlite3), parses
the printed rows and compares them with the Python model in gen.py: same
number of rows and the same rows (as a multiset). For dbms it also says
whether the row order is the one the model gives. Untimed; not part of
`make test`. Exit status 1 when any comparison fails.

Usage: python3 bench/check.py [--n 1000,10000] [--only select,union]
                              [--dbms build/release/dbms] [--sqlite sqlite3]
"""

import argparse
import collections
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen  # noqa: E402

MARK = "#probe-start"
RULE_REL = "-" * 26
RULE_COL = "-" * 13


def parse_displays(text):
    """Every relation display in a dbms output, as (name, [(col, type, cells)])."""
    lines = text.split("\n")
    opens = [i for i, l in enumerate(lines) if l == RULE_REL]
    out = []
    for o, c in zip(opens[0::2], opens[1::2]):
        name = lines[o + 1]
        cols = []
        i = o + 2
        while i < c:
            if lines[i] != RULE_COL:
                raise ValueError("line %d: expected a column rule, got %r" % (i, lines[i]))
            cname, ctype = lines[i + 1], lines[i + 2]
            if lines[i + 3] != "":
                raise ValueError("line %d: expected an empty line after the type" % (i + 3))
            j = i + 4
            while j < c and lines[j] != RULE_COL:
                j += 1
            if j >= c:
                raise ValueError("column %r has no closing rule" % cname)
            cols.append((cname, ctype, lines[i + 4:j]))
            i = j + 1
        out.append((name, cols))
    return out


def display_rows(display):
    _, cols = display
    if not cols:
        return []
    sizes = {len(c[2]) for c in cols}
    if len(sizes) != 1:
        raise ValueError("columns of unequal length: %s" % sorted(sizes))
    return list(zip(*[c[2] for c in cols]))


def run(cmd, script, timeout):
    # Workloads that save a session write it into the current folder: a scratch one.
    scratch = os.path.join(gen.OUT_ROOT, "scratch")
    os.makedirs(scratch, exist_ok=True)
    with open(script, "rb") as f:
        p = subprocess.run(cmd, stdin=f, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           timeout=timeout, cwd=scratch)
    return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")


def compare(label, got, want, check_order):
    """One line of report; returns True when the rows agree."""
    same = collections.Counter(got) == collections.Counter(want)
    msg = "%s %d rows" % (label, len(got))
    if same:
        msg += " (same rows"
        if check_order:
            msg += ", same order" if got == want else ", other order"
        msg += ")"
    else:
        extra = collections.Counter(got) - collections.Counter(want)
        missing = collections.Counter(want) - collections.Counter(got)
        msg += " (DIFFERENT: %d unexpected, %d missing; e.g. unexpected %s, missing %s)" % (
            sum(extra.values()), sum(missing.values()),
            list(extra)[:2], list(missing)[:2])
    return same, msg


def check_sqlite(sqlite, name, n, want, timeout):
    _, sql = gen.scripts(name, n, probe=True)
    # The marker separates the workload's own output from the probe's.
    marked = sql + ".marked"
    if not os.path.exists(marked):
        with open(sql) as f:
            lines = f.readlines()
        lines.insert(len(lines) - 1, "SELECT '%s';\n" % MARK)
        with open(marked, "w") as f:
            f.writelines(lines)
    rc, out, err = run([sqlite, "-batch", "-bail", ":memory:"], marked, timeout)
    if rc != 0 or err:
        return False, "sqlite3 exit %d, stderr: %s" % (rc, err.strip()[:200])
    lines = out.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    if MARK not in lines:
        return False, "sqlite3 printed no probe marker"
    k = lines.index(MARK)
    before = [tuple(l.split("|")) for l in lines[:k]]
    probe = [tuple(l.split("|")) for l in lines[k + 1:]]
    ok, msg = compare("sqlite3", probe, want, False)
    if name == "show":
        ok2, msg2 = compare("its SELECT", before, want, False)
        ok, msg = ok and ok2, msg + "; " + msg2
    elif before:
        ok, msg = False, msg + "; unexpected output before the probe: %r" % before[:2]
    return ok, msg


def check_dbms(dbms, name, n, want, timeout):
    script, _ = gen.scripts(name, n, probe=True)
    rc, out, err = run([dbms], script, timeout)
    if rc != 0:
        return False, "dbms exit %d; last output: %r" % (rc, out[-300:])
    if err:
        return False, "dbms wrote to stderr: %r" % err[:200]
    try:
        shows = parse_displays(out)
        probe_rows = display_rows(shows[-1]) if shows else None
    except ValueError as e:
        return False, "dbms display not parsed: %s" % e
    if probe_rows is None:
        return False, "dbms printed no relation"
    ok, msg = compare("dbms", probe_rows, want, True)
    if name == "show":
        if len(shows) < 2:
            return False, msg + "; its SHOW printed nothing"
        ok2, msg2 = compare("its SHOW", display_rows(shows[-2]), want, True)
        ok, msg = ok and ok2, msg + "; " + msg2
    return ok, msg


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--n", default="1000,10000")
    ap.add_argument("--only", default=",".join(gen.LISTED))
    ap.add_argument("--dbms", default=None, help="dbms binary (left out when not given)")
    ap.add_argument("--sqlite", default="sqlite3")
    ap.add_argument("--timeout", type=float, default=300)
    args = ap.parse_args()

    sqlite = shutil.which(args.sqlite)
    if sqlite is None:
        print("sqlite3 not found: the sqlite3 side is not checked.")
    dbms = os.path.abspath(args.dbms) if args.dbms is not None else None
    if dbms is not None and not os.access(dbms, os.X_OK):
        sys.exit("no dbms binary at %s" % dbms)

    failures = 0
    for n in gen.parse_ns(args.n):
        for name in gen.parse_list(args.only, gen.LISTED):
            want = gen.model(name, n)
            parts = ["%-8s N=%-7d model %d rows" % (name, n, len(want))]
            for side, fn, prog in (("sqlite3", check_sqlite, sqlite), ("dbms", check_dbms, dbms)):
                if prog is None:
                    continue
                try:
                    ok, msg = fn(prog, name, n, want, args.timeout)
                except subprocess.TimeoutExpired:
                    ok, msg = False, "%s ran past %g s" % (side, args.timeout)
                failures += not ok
                parts.append(("" if ok else "FAIL ") + msg)
            print("; ".join(parts), flush=True)
    if failures:
        print("%d comparison(s) failed" % failures)
        sys.exit(1)
    print("all comparisons agree")


if __name__ == "__main__":
    main()
