#!/usr/bin/env python3
"""Times dbms against `sqlite3 :memory:` on the workloads of bench/gen.py.

Each workload script is fed to the whole process on standard input; its
standard output goes into a pipe that this script drains (the time to print
counts). The two programs alternate (dbms, sqlite3, dbms, sqlite3, ...) for
--reps repetitions; the table shows medians, the operator's own time
(workload median minus the median of its load-only twin), and the peak
resident set size of each process (ru_maxrss from wait4 in the small
launcher bench/launch.c, largest over the repetitions). A dbms run that
goes past --timeout seconds is killed, its workload is marked and not tried
again at larger N.

Usage: python3 bench/run.py [--dbms build/release/dbms] [--n 10000,100000,1000000]
                            [--only load,select,...] [--reps 3] [--timeout 120]
"""

import argparse
import datetime
import os
import re
import platform
import selectors
import shutil
import signal
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))

# Timing order within one N: every twin before the workloads that use it.
ORDER = ["load", "load-txn", "pair-load", "union", "diff", "select",
         "cross-load", "cross", "show", "update", "delete"]


TIMER = re.compile(rb"Run Time: real ([0-9.]+)")


class Run:
    def __init__(self, seconds, maxrss_kb, status, out_bytes, err, timed_out, timer=None):
        self.timer = timer  # sum of sqlite3's "Run Time: real" lines, when it printed any
        self.seconds = seconds
        self.maxrss_kb = maxrss_kb
        self.status = status
        self.out_bytes = out_bytes
        self.err = err
        self.timed_out = timed_out


LAUNCH_SRC = os.path.join(HERE, "launch.c")
LAUNCH_BIN = os.path.join(HERE, "out", "launch")


def build_launcher():
    """Compiles bench/launch.c into bench/out/launch when needed; returns its
    path, or None when no C compiler works."""
    if (os.path.exists(LAUNCH_BIN)
            and os.path.getmtime(LAUNCH_BIN) >= os.path.getmtime(LAUNCH_SRC)):
        return LAUNCH_BIN
    os.makedirs(os.path.dirname(LAUNCH_BIN), exist_ok=True)
    for cc in (["cc"], ["gcc"], ["clang"], ["g++", "-x", "c"]):
        if shutil.which(cc[0]) is None:
            continue
        r = subprocess.run(cc + ["-O2", "-o", LAUNCH_BIN, LAUNCH_SRC],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if r.returncode == 0:
            return LAUNCH_BIN
    return None


def _vm_hwm_kb(launcher_pid):
    """Peak RSS so far of the launcher's child (read before killing it)."""
    try:
        with open("/proc/%d/task/%d/children" % (launcher_pid, launcher_pid)) as f:
            kids = f.read().split()
        with open("/proc/%s/status" % kids[0]) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except (OSError, IndexError, ValueError):
        pass
    return None


def run_one(cmd, script, timeout, launcher):
    """Runs cmd with the script on stdin, drains stdout and stderr, and
    returns wall time, peak RSS and exit status of the process."""
    err = bytearray()
    out_bytes = 0
    timer = None
    timed_out = False
    report = os.path.join(os.path.dirname(LAUNCH_BIN), "launch-report.%d" % os.getpid())
    full = [launcher, report] + cmd if launcher else cmd
    if os.path.exists(report):
        os.remove(report)
    with open(script, "rb") as f:
        t0 = time.perf_counter()
        p = subprocess.Popen(full, stdin=f, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             start_new_session=True)
    sel = selectors.DefaultSelector()
    sel.register(p.stdout, selectors.EVENT_READ)
    sel.register(p.stderr, selectors.EVENT_READ)
    open_fds = 2
    deadline = t0 + timeout
    hwm = None
    while open_fds:
        left = deadline - time.perf_counter()
        if left <= 0:
            timed_out = True
            if launcher:
                hwm = _vm_hwm_kb(p.pid)
            os.killpg(p.pid, signal.SIGKILL)   # the group this Popen started
            break
        for key, _ in sel.select(timeout=min(left, 1.0)):
            chunk = os.read(key.fd, 1 << 20)
            if not chunk:
                sel.unregister(key.fileobj)
                open_fds -= 1
            elif key.fileobj is p.stdout:
                out_bytes += len(chunk)
                for m in TIMER.finditer(chunk):
                    timer = (timer or 0.0) + float(m.group(1))
            elif len(err) < 4096:
                err += chunk
    _, status, usage = os.wait4(p.pid, 0)
    t1 = time.perf_counter()
    sel.close()
    p.stdout.close()
    p.stderr.close()
    p.returncode = os.waitstatus_to_exitcode(status)
    seconds, maxrss, code = t1 - t0, None, p.returncode
    if launcher and not timed_out:
        with open(report) as f:
            code_s, rss_s, secs_s = f.read().split()
        os.remove(report)
        code, maxrss, seconds = int(code_s), int(rss_s), float(secs_s)
    elif timed_out:
        maxrss = hwm
    return Run(seconds, maxrss, code, out_bytes, err.decode("utf-8", "replace"), timed_out,
               timer)


class Side:
    """Measurements of one program on one script."""

    def __init__(self):
        self.runs = []
        self.note = None   # "timeout", "skipped", "error ..." or None

    def median(self):
        if self.note or not self.runs:
            return None
        return statistics.median(r.seconds for r in self.runs)

    def timer_median(self):
        timers = [r.timer for r in self.runs if r.timer is not None]
        return statistics.median(timers) if timers and not self.note else None

    def peak_mb(self):
        rss = [r.maxrss_kb for r in self.runs if r.maxrss_kb is not None]
        return max(rss) / 1024.0 if rss else None


def fmt_n(n):
    """10^k for powers of ten, the number otherwise."""
    k = len(str(n)) - 1
    return "10^%d" % k if n == 10 ** k and k > 1 else str(n)


def fmt_s(x):
    return "-" if x is None else "%.3f" % x


def fmt_cell(side, timeout):
    if side is None:
        return "-"
    if side.note == "timeout":
        return ">%g (timeout)" % timeout
    if side.note:
        return side.note
    return fmt_s(side.median())


def fmt_mb(side):
    if side is None or side.peak_mb() is None:
        return "-"
    mb = "%.1f" % side.peak_mb()
    return mb + "+" if side.note == "timeout" else mb


def measure(key, n, dbms, sqlite, reps, timeout, skip_dbms, launcher):
    dbms_script, sql_script = gen.scripts(key, n)
    d = Side() if dbms else None
    s = Side() if sqlite else None
    if d is not None and skip_dbms:
        d.note = "skipped"
    for _ in range(reps):
        if d is not None and d.note is None:
            r = run_one([dbms], dbms_script, timeout, launcher)
            d.runs.append(r)
            if r.timed_out:
                d.note = "timeout"
            elif r.status != 0:
                d.note = "error (exit %d)" % r.status
            elif r.err:
                d.note = "error (stderr)"
        if s is not None and s.note is None:
            r = run_one([sqlite, ":memory:"], sql_script, timeout, launcher)
            s.runs.append(r)
            if r.timed_out:
                s.note = "timeout"
            elif r.status != 0 or r.err:
                s.note = "error (exit %d%s)" % (r.status, ", stderr" if r.err else "")
    return d, s


def progress(msg):
    print(msg, file=sys.stderr, flush=True)


def binary_id(path):
    """(sha256 prefix, mtime, size) of a binary, to tell builds apart."""
    import hashlib
    st = os.stat(path)
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()[:12], st.st_mtime, st.st_size


def git_head(repo):
    """Short commit id, with a mark when src/ has uncommitted changes."""
    try:
        git = lambda *a: subprocess.run(["git", "-C", repo] + list(a), stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True,
                                        timeout=10).stdout.strip()
        head = git("rev-parse", "--short", "HEAD") or "?"
        return head + (" with uncommitted changes in src/"
                       if git("status", "--porcelain", "--", "src") else "")
    except Exception:
        return "?"


def sqlite_version(sqlite):
    try:
        return subprocess.run([sqlite, "--version"], stdout=subprocess.PIPE,
                              text=True, timeout=10).stdout.split()[0]
    except Exception:
        return "?"


def cpu_model():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "?"


def table(headers, rows, left=2):
    """(aligned text, markdown) of a table; the first `left` columns are text."""
    widths = [max(len(str(x)) for x in col) for col in zip(headers, *rows)]
    line = lambda r: "  ".join(str(x).rjust(w) if i >= left else str(x).ljust(w)
                               for i, (x, w) in enumerate(zip(r, widths)))
    text = "\n".join([line(headers), line(["-" * w for w in widths])] + [line(r) for r in rows])
    md = "\n".join(["| " + " | ".join(headers) + " |",
                    "|" + "|".join("---" if i < left else "---:" for i in range(len(headers))) + "|"]
                   + ["| " + " | ".join(str(x) for x in r) + " |" for r in rows])
    return text, md


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--dbms", default=os.path.join(os.path.dirname(HERE), "build/release/dbms"))
    ap.add_argument("--sqlite", default="sqlite3")
    ap.add_argument("--n", default="10000,100000,1000000")
    ap.add_argument("--only", default=",".join(gen.LISTED))
    ap.add_argument("--reps", type=int, default=3)
    ap.add_argument("--timeout", type=float, default=120.0,
                    help="seconds after which a run is killed (default 120)")
    ap.add_argument("--results", default=os.path.join(HERE, "results.md"))
    args = ap.parse_args()
    if args.reps < 1:
        sys.exit("--reps must be at least 1")

    ns = sorted(set(gen.parse_ns(args.n)))
    only = gen.parse_list(args.only, gen.LISTED)
    dbms = os.path.abspath(args.dbms)
    if not os.access(dbms, os.X_OK):
        sys.exit("no dbms binary at %s (build it with `make release`)" % dbms)
    sqlite = shutil.which(args.sqlite)
    if sqlite is None:
        print("sqlite3 not found: skipping the sqlite3 side, timing dbms only.", flush=True)

    launcher = build_launcher()
    if launcher is None:
        print("no C compiler for bench/launch.c: peak RSS is not measured.", flush=True)

    keys = [k for k in ORDER if k in only or any(
        gen.WORKLOADS[w].twin == k for w in only)]
    # One untimed run of each program first, so that neither pays for a cold start.
    warm_dbms, warm_sql = gen.scripts("cross-load", 100)
    run_one([dbms], warm_dbms, args.timeout, launcher)
    if sqlite:
        run_one([sqlite, ":memory:"], warm_sql, args.timeout, launcher)

    dbms_id = binary_id(dbms)
    changed = False
    results = {}          # (key, n) -> (dbms Side, sqlite Side)
    given_up = set()      # keys whose dbms run timed out at a smaller N
    for n in ns:
        progress("N=%d: generating scripts" % n)
        for k in keys:
            gen.scripts(k, n)
        for k in keys:
            d, s = measure(k, n, dbms, sqlite, args.reps, args.timeout, k in given_up,
                           launcher)
            results[(k, n)] = (d, s)
            if d.note == "timeout":
                given_up.add(k)
            progress("N=%d %-10s dbms %s  sqlite3 %s" % (
                n, k, fmt_cell(d, args.timeout), fmt_cell(s, args.timeout)))
            if not changed and binary_id(dbms)[1:] != dbms_id[1:]:
                changed = True
                progress("warning: %s changed during the run" % dbms)

    def med(key, n, i):
        side = results.get((key, n), (None, None))[i]
        return side.median() if side is not None else None

    headers = ["workload", "N", "dbms s", "sqlite3 s", "ratio", "dbms op s",
               "sqlite3 op s", "sqlite3 timer s", "op ratio", "dbms peak MB",
               "sqlite3 peak MB"]
    rows = []
    for w in [k for k in ORDER if k in only]:
        twin = gen.WORKLOADS[w].twin
        for n in ns:
            d, s = results[(w, n)]
            dm, sm = med(w, n, 0), med(w, n, 1)
            ratio = "%.1fx" % (dm / sm) if dm is not None and sm else "-"
            ops = []
            for i, (x, side) in enumerate(((dm, d), (sm, s))):
                t = med(twin, n, i) if twin else None
                if twin and side is not None and side.note:
                    ops.append("-")
                else:
                    ops.append(fmt_s(x - t) if x is not None and t is not None else "-")
            timer = s.timer_median() if s is not None else None
            dop = dm - med(twin, n, 0) if twin and dm is not None and med(twin, n, 0) is not None else None
            op_ratio = "%.2fx" % (dop / timer) if dop is not None and timer else "-"
            rows.append([w, n, fmt_cell(d, args.timeout), fmt_cell(s, args.timeout), ratio,
                         ops[0], ops[1], fmt_s(timer), op_ratio, fmt_mb(d), fmt_mb(s)])
    main_txt, main_md = table(headers, rows)

    twin_rows = []
    for k in keys:
        if k in only:
            continue
        for n in ns:
            d, s = results[(k, n)]
            twin_rows.append([k, n, fmt_cell(d, args.timeout), fmt_cell(s, args.timeout),
                              fmt_mb(d), fmt_mb(s)])
    twin_txt = twin_md = ""
    if twin_rows:
        twin_txt, twin_md = table(["twin", "N", "dbms s", "sqlite3 s", "dbms peak MB",
                                   "sqlite3 peak MB"], twin_rows)

    growth_rows = []
    pairs = list(zip(ns, ns[1:]))
    for w in [k for k in ORDER if k in only]:
        r = [w]
        for lo, hi in pairs:
            for i in (0, 1):
                a, b = med(w, lo, i), med(w, hi, i)
                r.append("%.1f" % (b / a) if a and b is not None else "-")
        growth_rows.append(r)
    growth_txt = growth_md = ""
    if pairs:
        gh = ["workload"]
        for lo, hi in pairs:
            gh += ["dbms %s/%s" % (fmt_n(hi), fmt_n(lo)),
                   "sqlite3 %s/%s" % (fmt_n(hi), fmt_n(lo))]
        growth_txt, growth_md = table(gh, growth_rows, left=1)

    notes = []
    if changed:
        notes.append("WARNING: the dbms binary changed while this table was measured, so "
                     "its rows may come from different builds.")
    notes += [
        "Times are medians of %d runs of the whole process (start to exit), output drained "
        "through a pipe; %s." % (args.reps, "the programs alternate run by run" if sqlite
                                 else "sqlite3 was not installed, so dbms ran alone"),
        "op s = workload median minus the median of its load-only twin "
        "(select, show, update, delete: load; union, diff: pair-load; cross: cross-load).",
        "sqlite3 timer s = median of sqlite3's own timer (.timer on) over the operator "
        "statements alone; op ratio = dbms op s / sqlite3 timer s, the figure the targets "
        "speak of (sqlite3 op s, a difference of two long noisy runs, is shown for reference).",
        "union and diff load two relations of N rows each (2N INSERT lines); cross loads "
        "two relations of isqrt(N) rows, so its result has isqrt(N)^2 rows.",
        "load-txn: the sqlite3 script wraps its INSERT lines in one BEGIN ... COMMIT; "
        "the dbms script is the same as load. Every other sqlite3 script runs each INSERT "
        "in its own autocommit transaction.",
        "peak MB = largest ru_maxrss over the runs (wait4 in bench/launch.c); a '+' marks "
        "a run that was killed, whose peak so far was read from /proc (VmHWM).",
        ">%g (timeout): the dbms run was killed after %g s; 'skipped': it timed out at a "
        "smaller N and was not tried again." % (args.timeout, args.timeout),
    ]

    print()
    print(main_txt)
    if twin_txt:
        print()
        print("Load-only twins:")
        print(twin_txt)
    if growth_txt:
        print()
        print("Growth of the whole-process time (larger N / smaller N):")
        print(growth_txt)
    print()
    for note in notes:
        print("- " + note)

    stamp = datetime.datetime.now().strftime("%Y-%m-%d %H:%M")
    md = ["# Benchmark results", "",
          "Run %s on %s (%d CPUs), %s; sqlite3 %s; dbms %s (sha256 %s, source at "
          "commit %s); N = %s; reps = %d."
          % (stamp, cpu_model(), os.cpu_count() or 0, platform.platform(),
             sqlite_version(sqlite) if sqlite else "not installed",
             os.path.relpath(dbms, os.path.dirname(HERE)), dbms_id[0],
             git_head(os.path.dirname(HERE)),
             ", ".join(str(n) for n in ns), args.reps), "",
          main_md, ""]
    if twin_md:
        md += ["Load-only twins:", "", twin_md, ""]
    if growth_md:
        md += ["Growth of the whole-process time (larger N / smaller N):", "", growth_md, ""]
    md += ["- " + note for note in notes]
    with open(args.results, "w") as f:
        f.write("\n".join(md) + "\n")
    print()
    print("wrote %s" % os.path.relpath(args.results))


if __name__ == "__main__":
    main()
