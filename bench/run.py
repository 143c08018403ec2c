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

The operator's own time comes from inside each program: dbms writes the wall
time of every statement to the file named by DBMS_STATEMENT_TIMES, sqlite3
prints its `.timer` lines. --base runs a second dbms binary (say, the build of
an earlier commit) in the same alternation, so that before and after come from
one run. At the end it prints the summary table of the storage goals.

DuckDB is a second peer where bench/duckdb/install.sh has installed its node
binding (build/duckdb; `make bench` does it): bench/duckdb/bench.mjs loads the
same rows from CSV files and times each operator alone, hot after a warm-up,
with 1 and 2 threads; its row count of the result is checked against the one
dbms prints for the same workload.

Usage: python3 bench/run.py [--dbms build/release/dbms] [--base OTHER_BINARY]
                            [--n 10000,100000,1000000] [--only load,select,...]
                            [--reps 3] [--timeout 120] [--cpus 3]
                            [--duckdb build/duckdb|none]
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
import json  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))

# Timing order within one N: every twin before the workloads that use it.
ORDER = ["load", "load-txn", "pair-load", "union", "diff", "union5-repeats", "six-load",
         "union6", "select", "select-and", "project", "rename", "insert-rel", "open",
         "cross-load", "cross", "join-load", "join", "show", "update", "delete"]


TIMER = re.compile(rb"Run Time: real ([0-9.]+)")


class Run:
    def __init__(self, seconds, maxrss_kb, status, out_bytes, err, timed_out, timer=None):
        # The operator's time from inside the program: the sum of sqlite3's "Run Time: real"
        # lines, or of dbms's statement times for the operator statements.
        self.timer = timer
        self.seconds = seconds
        self.maxrss_kb = maxrss_kb
        self.status = status
        self.out_bytes = out_bytes
        self.err = err
        self.timed_out = timed_out


LAUNCH_SRC = os.path.join(HERE, "launch.c")
LAUNCH_BIN = os.path.join(HERE, "out", "launch")
FLOOR_SRC = os.path.join(HERE, "floor.c")
FLOOR_BIN = os.path.join(HERE, "out", "floor")
SCRATCH = os.path.join(HERE, "out", "scratch")   # the current folder of every run
TIMES = os.path.join(HERE, "out", "statement-times.%d" % os.getpid())
CPUS = None   # the CPUs every measured program is pinned to (--cpus); the runner is not pinned


def pin():
    if CPUS:
        os.sched_setaffinity(0, CPUS)


def build_c(src, binary):
    """Compiles a C file of bench/ into bench/out when needed; returns the
    binary's path, or None when no C compiler works."""
    if os.path.exists(binary) and os.path.getmtime(binary) >= os.path.getmtime(src):
        return binary
    os.makedirs(os.path.dirname(binary), exist_ok=True)
    for cc in (["cc"], ["gcc"], ["clang"], ["g++", "-x", "c"]):
        if shutil.which(cc[0]) is None:
            continue
        r = subprocess.run(cc + ["-O2", "-o", binary, src],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if r.returncode == 0:
            return binary
    return None


def build_launcher():
    return build_c(LAUNCH_SRC, LAUNCH_BIN)


def dbms_operator_time(timed):
    """Sum of the last `timed` top-level statement times dbms wrote, or None."""
    try:
        with open(TIMES) as f:
            top = [float(t) for d, t in (line.split() for line in f if line.strip()) if d == "0"]
        os.remove(TIMES)
    except (OSError, ValueError):
        return None
    return sum(top[-timed:]) if len(top) >= timed else None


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


def run_one(cmd, script, timeout, launcher, timed=0):
    """Runs cmd with the script on stdin, drains stdout and stderr, and
    returns wall time, peak RSS and exit status of the process. With timed > 0
    (a dbms run) the sum of the last `timed` statement times is its timer."""
    err = bytearray()
    out_bytes = 0
    timer = None
    timed_out = False
    report = os.path.join(os.path.dirname(LAUNCH_BIN), "launch-report.%d" % os.getpid())
    full = [launcher, report] + cmd if launcher else cmd
    if os.path.exists(report):
        os.remove(report)
    env = dict(os.environ)
    env.pop("DBMS_STATEMENT_TIMES", None)
    if timed:
        env["DBMS_STATEMENT_TIMES"] = TIMES
        if os.path.exists(TIMES):
            os.remove(TIMES)
    os.makedirs(SCRATCH, exist_ok=True)
    with open(script, "rb") as f:
        t0 = time.perf_counter()
        p = subprocess.Popen(full, stdin=f, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             start_new_session=True, env=env, cwd=SCRATCH, preexec_fn=pin)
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
    if timed:
        timer = dbms_operator_time(timed) if not timed_out else None
    return Run(seconds, maxrss, code, out_bytes, err.decode("utf-8", "replace"), timed_out,
               timer)

# ---------------------------------------------------------------- the DuckDB peer

DUCK_DRIVER = os.path.join(HERE, "duckdb", "bench.mjs")
DUCK_THREADS = (1, 2)
# DuckDB takes up to 80 % of the machine's memory by default; on a shared machine it gets this
# much, and spills beyond it into a temporary folder under the scratch folder.
DUCK_MEMORY = "8GB"
# Workloads DuckDB does not run: its load is a COPY of a CSV file, not N INSERT statements, and
# printing every row (show) or re-reading a saved session (open) has no counterpart in it.
DUCK_SKIP = {"load", "load-txn", "show", "open"}
RULE_REL = b"-" * 26
RULE_COL = b"-" * 13


def duck_modules(folder):
    """The folder of DuckDB's node binding, or None with the line that says why."""
    if folder == "none":
        return None, "DuckDB side off (--duckdb none)."
    if shutil.which("node") is None:
        return None, "node not found: skipping the DuckDB side."
    if not os.path.exists(os.path.join(folder, "node_modules", "@duckdb", "node-api")):
        return None, ("DuckDB not installed in %s (bash bench/duckdb/install.sh): skipping the "
                      "DuckDB side." % os.path.relpath(folder))
    return folder, None


def duck_run(modules, key, n, reps, timeout):
    """Runs bench.mjs on one workload; returns its JSON report, or {"error": text}."""
    w = gen.WORKLOADS[key]
    tables = [{"name": name, "create": gen.sql_create(name, cols), "csv": csv}
              for name, cols, csv in gen.csv_files(w.setup, n)]
    op = [line for line in w.sql_op(n) if not line.startswith(".")]
    job = {"modules": os.path.abspath(modules), "tables": tables, "op": op,
           "mutates": any(line.split()[0] in ("UPDATE", "DELETE") for line in op),
           "probe": w.probe, "threads": list(DUCK_THREADS), "reps": reps,
           "memory_limit": DUCK_MEMORY}
    job_file = os.path.join(os.path.dirname(LAUNCH_BIN), "duckdb-job.%d.json" % os.getpid())
    with open(job_file, "w") as f:
        json.dump(job, f)
    try:
        p = subprocess.run(["node", DUCK_DRIVER, job_file], stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=timeout, cwd=SCRATCH,
                           preexec_fn=pin)
    except subprocess.TimeoutExpired:
        return {"error": ">%g (timeout)" % timeout}
    finally:
        os.remove(job_file)
    if p.returncode != 0:
        return {"error": "error (exit %d)" % p.returncode,
                "stderr": p.stderr.decode("utf-8", "replace")[-400:]}
    return json.loads(p.stdout.decode().strip().splitlines()[-1])


def duck_op(report, threads):
    """Median operator time of a DuckDB report at a thread count, or None."""
    if report is None or "error" in report:
        return None
    return statistics.median(report["threads"][str(threads)]["times"])


def duck_first(report, threads):
    """The time of DuckDB's first run of the operator at a thread count (cold), or None."""
    if report is None or "error" in report:
        return None
    return report["threads"][str(threads)].get("first")


def duck_rows_cell(report):
    """The result's row count when DuckDB (every run, every thread count) and dbms agree."""
    if report is None or "error" in report:
        return "-"
    got = {r for t in DUCK_THREADS for r in report["threads"][str(t)]["rows"]}
    mine = report["dbms_rows"]
    if got == {mine}:
        return "%d (same)" % mine
    return "DIFFERENT: dbms %s, DuckDB %s" % (mine, ", ".join(str(r) for r in sorted(got)))


def dbms_rows(dbms, key, n, timeout):
    """Rows of the workload's result relation as dbms prints it (the SHOW of its probe script):
    the length of the first column of the last relation displayed, counted as the lines stream
    past. None when the run fails."""
    script, _ = gen.scripts(key, n, probe=True)
    with open(script, "rb") as f:
        p = subprocess.Popen([dbms], stdin=f, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                             cwd=SCRATCH, preexec_fn=pin)
        in_display, column, in_column, header, count, last = False, -1, False, 0, 0, None
        for line in p.stdout:
            line = line.rstrip(b"\n")
            if header:
                header -= 1
            elif line == RULE_REL:
                if in_display:
                    last = count
                in_display, column, in_column, count = not in_display, -1, False, 0
            elif in_display and line == RULE_COL:
                in_column = not in_column
                if in_column:
                    column += 1
                    header = 3   # name, type, empty line
            elif in_column and column == 0:
                count += 1
        try:
            p.wait(timeout)
        except subprocess.TimeoutExpired:
            p.kill()
            return None
    return last if p.returncode == 0 else None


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


def timed_statements(key, n):
    """How many trailing dbms statements make up the workload's operator."""
    w = gen.WORKLOADS[key]
    return w.timed if w.timed is not None else len(w.dbms_op(n))


def measure(key, n, programs, reps, timeout, skip, launcher):
    """Runs the workload's scripts with every program, alternating run by run.
    programs: list of (label, command, kind) with kind "dbms", "sqlite" or
    "floor"; skip: labels not to run. Returns {label: Side}."""
    dbms_script, sql_script = gen.scripts(key, n)
    timed = timed_statements(key, n)
    sides = {}
    for label, _, _ in programs:
        sides[label] = Side()
        if label in skip:
            sides[label].note = "skipped"
    for _ in range(reps):
        for label, cmd, kind in programs:
            side = sides[label]
            if side.note is not None:
                continue
            script = sql_script if kind == "sqlite" else dbms_script
            r = run_one(cmd, script, timeout, launcher, timed if kind == "dbms" else 0)
            side.runs.append(r)
            if r.timed_out:
                side.note = "timeout"
            elif r.status != 0:
                side.note = "error (exit %d)" % r.status
            elif r.err:
                side.note = "error (stderr)"
    return sides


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


def ratio(a, b, fmt="%.2fx"):
    return fmt % (a / b) if a is not None and b else "-"


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--dbms", default=os.path.join(os.path.dirname(HERE), "build/release/dbms"))
    ap.add_argument("--base", default=None,
                    help="a second dbms binary timed in the same run (before/after)")
    ap.add_argument("--sqlite", default="sqlite3")
    ap.add_argument("--n", default="10000,100000,1000000")
    ap.add_argument("--only", default=",".join(gen.LISTED))
    ap.add_argument("--reps", type=int, default=3)
    ap.add_argument("--timeout", type=float, default=120.0,
                    help="seconds after which a run is killed (default 120)")
    ap.add_argument("--cpus", default=None,
                    help="pin every measured program (not the runner) to these CPUs, e.g. 3 "
                         "or 2,3 (default: no pinning)")
    ap.add_argument("--results", default=os.path.join(HERE, "out", "results.md"),
                    help="file the table is written to (default bench/out/results.md; "
                         "bench/results.md is the kept record, edited by hand)")
    ap.add_argument("--duckdb", default=os.path.join(os.path.dirname(HERE), "build", "duckdb"),
                    help="folder bench/duckdb/install.sh installed DuckDB's node binding into, "
                         "or none (default build/duckdb)")
    args = ap.parse_args()
    if args.reps < 1:
        sys.exit("--reps must be at least 1")
    global CPUS
    if args.cpus:
        CPUS = {int(c) for c in args.cpus.split(",")}

    ns = sorted(set(gen.parse_ns(args.n)))
    only = gen.parse_list(args.only, gen.LISTED)
    programs = []
    for label, path in (("dbms", args.dbms), ("base", args.base)):
        if path is None:
            continue
        path = os.path.abspath(path)
        if not os.access(path, os.X_OK):
            sys.exit("no dbms binary at %s (build it with `make release`)" % path)
        programs.append((label, [path], "dbms"))
    dbms = programs[0][1][0]
    sqlite = shutil.which(args.sqlite)
    if sqlite is None:
        print("sqlite3 not found: skipping the sqlite3 side, timing dbms only.", flush=True)
    else:
        programs.append(("sqlite3", [sqlite, ":memory:"], "sqlite"))
    labels = [label for label, _, _ in programs]
    duck, why = duck_modules(args.duckdb)
    if why:
        print(why, flush=True)
    dbms_labels = [label for label, _, kind in programs if kind == "dbms"]

    launcher = build_launcher()
    if launcher is None:
        print("no C compiler for bench/launch.c: peak RSS is not measured.", flush=True)
    floor = build_c(FLOOR_SRC, FLOOR_BIN)

    keys = [k for k in ORDER if k in only or any(
        gen.WORKLOADS[w].twin == k for w in only)]
    # One untimed run of each program first, so that none pays for a cold start.
    warm_dbms, warm_sql = gen.scripts("cross-load", 100)
    for _, cmd, kind in programs:
        run_one(cmd, warm_sql if kind == "sqlite" else warm_dbms, args.timeout, launcher)

    dbms_id = binary_id(dbms)
    changed = False
    results = {}          # (key, n) -> {label: Side}
    ducks = {}            # (key, n) -> report of bench.mjs, with "dbms_rows" added
    floors = {}           # n -> Side of the I/O floor on the load script
    given_up = {}         # label -> keys whose run timed out at a smaller N
    for n in ns:
        progress("N=%d: generating scripts" % n)
        for k in keys:
            gen.scripts(k, n)
        for k in keys:
            skip = {label for label in labels if k in given_up.get(label, set())}
            sides = measure(k, n, programs, args.reps, args.timeout, skip, launcher)
            results[(k, n)] = sides
            for label, side in sides.items():
                if side.note == "timeout":
                    given_up.setdefault(label, set()).add(k)
            progress("N=%d %-10s " % (n, k) + "  ".join(
                "%s %s%s" % (label, fmt_cell(side, args.timeout),
                             "" if side.timer_median() is None else
                             " (op %.3f)" % side.timer_median())
                for label, side in sides.items()))
            if duck and k in only and k not in DUCK_SKIP:
                report = duck_run(duck, k, n, args.reps, args.timeout)
                report["dbms_rows"] = dbms_rows(dbms, k, n, args.timeout)
                ducks[(k, n)] = report
                progress("N=%d %-10s " % (n, k) + (report["error"] if "error" in report else
                         "  ".join("duckdb %dT op %.3f" % (t, duck_op(report, t))
                                   for t in DUCK_THREADS)))
            if not changed and binary_id(dbms)[1:] != dbms_id[1:]:
                changed = True
                progress("warning: %s changed during the run" % dbms)
        if floor is not None and "load" in keys:
            floors[n] = measure("load", n, [("floor", [floor], "floor")], args.reps,
                                args.timeout, set(), launcher)["floor"]

    def side(key, n, label):
        return results.get((key, n), {}).get(label)

    def med(key, n, label):
        x = side(key, n, label)
        return x.median() if x is not None else None

    def op(key, n, label):
        x = side(key, n, label)
        return x.timer_median() if x is not None else None

    def peak(key, n, label):
        x = side(key, n, label)
        return x.peak_mb() if x is not None else None

    headers = ["workload", "N"]
    for label in labels:
        headers.append("%s s" % label)
    for label in labels:
        headers.append("%s op s" % label)
    for label in dbms_labels:
        if "sqlite3" in labels:
            headers.append("%s op ratio" % label)
    for label in labels:
        headers.append("%s peak MB" % label)
    rows = []
    for w in [k for k in ORDER if k in only]:
        for n in ns:
            r = [w, n]
            r += [fmt_cell(side(w, n, label), args.timeout) for label in labels]
            r += [fmt_s(op(w, n, label)) for label in labels]
            for label in dbms_labels:
                if "sqlite3" in labels:
                    r.append(ratio(op(w, n, label), op(w, n, "sqlite3")))
            r += [fmt_mb(side(w, n, label)) for label in labels]
            rows.append(r)
    main_txt, main_md = table(headers, rows)

    twin_rows = []
    for k in keys:
        if k in only:
            continue
        for n in ns:
            twin_rows.append([k, n] + [fmt_cell(side(k, n, label), args.timeout)
                                       for label in labels]
                             + [fmt_mb(side(k, n, label)) for label in labels])
    twin_txt = twin_md = ""
    if twin_rows:
        twin_txt, twin_md = table(["twin", "N"] + ["%s s" % l for l in labels]
                                  + ["%s peak MB" % l for l in labels], twin_rows)

    growth_rows = []
    pairs = list(zip(ns, ns[1:]))
    for w in [k for k in ORDER if k in only]:
        r = [w]
        for lo, hi in pairs:
            for label in labels:
                a, b = op(w, lo, label), op(w, hi, label)
                r.append("%.1f" % (b / a) if a and b is not None else "-")
        growth_rows.append(r)
    growth_txt = growth_md = ""
    if pairs:
        gh = ["workload"]
        for lo, hi in pairs:
            gh += ["%s %s/%s" % (label, fmt_n(hi), fmt_n(lo)) for label in labels]
        growth_txt, growth_md = table(gh, growth_rows, left=1)

    duck_txt = duck_md = ""
    if ducks:
        dh = ["workload", "N"] + ["DuckDB %dT op s" % t for t in DUCK_THREADS]
        dh += ["DuckDB %dT first s" % t for t in DUCK_THREADS]
        for label in dbms_labels:
            dh += ["%s op s" % label] + ["%s / DuckDB %dT" % (label, t)
                                         for t in reversed(DUCK_THREADS)]
        dh += ["result rows", "DuckDB COPY load s", "DuckDB peak MB"]
        duck_rows = []
        for w in [k for k in ORDER if k in only and k not in DUCK_SKIP]:
            for n in ns:
                rep = ducks.get((w, n))
                r = [w, n]
                if rep is not None and "error" in rep:
                    r += [rep["error"]] * (2 * len(DUCK_THREADS))
                else:
                    r += [fmt_s(duck_op(rep, t)) for t in DUCK_THREADS]
                    r += [fmt_s(duck_first(rep, t)) for t in DUCK_THREADS]
                for label in dbms_labels:
                    r.append(fmt_s(op(w, n, label)))
                    r += [ratio(op(w, n, label), duck_op(rep, t)) for t in reversed(DUCK_THREADS)]
                ok = rep is not None and "error" not in rep
                r += [duck_rows_cell(rep), fmt_s(rep["load_seconds"]) if ok else "-",
                      "%.1f" % (rep["maxrss_kb"] / 1024.0) if ok else "-"]
                duck_rows.append(r)
        duck_txt, duck_md = table(dh, duck_rows)
        if pairs:
            for w, r in zip([k for k in ORDER if k in only], growth_rows):
                for lo, hi in pairs:
                    a, b = duck_op(ducks.get((w, lo)), 2), duck_op(ducks.get((w, hi)), 2)
                    r.append("%.1f" % (b / a) if a and b is not None else "-")
            for lo, hi in pairs:
                gh.append("DuckDB 2T %s/%s" % (fmt_n(hi), fmt_n(lo)))
            growth_txt, growth_md = table(gh, growth_rows, left=1)

    # The storage goals, at the largest N, for every dbms binary of the run.
    top = ns[-1]
    prev = ns[-2] if len(ns) > 1 else None
    goal_rows = []

    def mb(x):
        return "-" if x is None else "%.1f MB" % x

    def goal_row(figure, values, sq, goal_text, ok):
        goal_rows.append([figure] + values + [sq, goal_text,
                                               "yes" if ok is True else "no" if ok is False else "-"])

    def mem_row(figure, key):
        sq = peak(key, top, "sqlite3")
        vals = [peak(key, top, label) for label in dbms_labels]
        goal = 1.5 * sq if sq else None
        goal_row(figure, [mb(v) + (" (%s sqlite3)" % ratio(v, sq, "%.1fx") if sq else "")
                          for v in vals],
                 mb(sq), "<= %s" % mb(goal), (vals[0] <= goal) if goal and vals[0] else None)

    def op_row(figure, key, bound):
        sq = op(key, top, "sqlite3")
        vals = [op(key, top, label) for label in dbms_labels]
        goal_row(figure, ["%s s (%s)" % (fmt_s(v), ratio(v, sq)) for v in vals],
                 fmt_s(sq) + " s", "<= %.1fx" % bound,
                 (vals[0] / sq <= bound) if sq and vals[0] is not None else None)

    if "load" in keys:
        mem_row("peak RSS after the load", "load")
    for key in ("union", "diff"):
        if key in keys:
            mem_row("peak RSS of %s" % key, key)
    if "load" in keys and top in floors and floors[top].median():
        fl = floors[top].median()
        vals = [med("load", top, label) for label in dbms_labels]
        goal_row("load vs the I/O floor", ["%s s (%s)" % (fmt_s(v), ratio(v, fl, "%.1fx"))
                                           for v in vals],
                 "floor %s s" % fmt_s(fl), "<= 3x",
                 (vals[0] / fl <= 3) if vals[0] else None)
    for key in ("select", "delete", "update", "diff", "cross", "union6"):
        if key in only and "sqlite3" in labels:
            op_row("%s operator time" % key, key, 0.5)
    # The join against DuckDB's own join, hot with 2 threads, at every N below the largest; at
    # the largest it must finish, in at most 1.5x the load's memory.
    if "join" in only:
        for n in ns:
            v, d = op("join", n, dbms_labels[0]), duck_op(ducks.get(("join", n)), 2)
            if n < top and d:
                goal_row("join operator time at N = %s" % fmt_n(n),
                         ["%s s (%s DuckDB 2T)" % (fmt_s(op("join", n, l)),
                                                   ratio(op("join", n, l), d))
                          for l in dbms_labels],
                         "DuckDB 2T %s s" % fmt_s(d), "<= 0.5x", v is not None and v / d <= 0.5)
            elif n == top:
                goal_row("join operator time at N = %s" % fmt_n(n),
                         ["%s s" % fmt_s(op("join", n, l)) for l in dbms_labels],
                         "%s s" % fmt_s(op("join", n, "sqlite3")), "finishes", v is not None)
        j, ld = peak("join", top, dbms_labels[0]), peak("join-load", top, dbms_labels[0])
        goal_row("peak RSS of join", ["%s (%s the load's)" % (mb(peak("join", top, l)),
                                                              ratio(peak("join", top, l),
                                                                    peak("join-load", top, l),
                                                                    "%.2fx"))
                                      for l in dbms_labels],
                 mb(peak("join", top, "sqlite3")), "<= 1.5x the load's",
                 (j / ld <= 1.5) if j and ld else None)
    if prev is not None:
        for key in [k for k in ORDER if k in only and gen.WORKLOADS[k].twin]:
            vals = [(op(key, top, label), op(key, prev, label)) for label in dbms_labels]
            cells = ["%.1fx" % (a / b) if a is not None and b else "-" for a, b in vals]
            sq = (op(key, top, "sqlite3"), op(key, prev, "sqlite3"))
            first = vals[0]
            goal_row("%s operator time %s/%s" % (key, fmt_n(top), fmt_n(prev)), cells,
                     "%.1fx" % (sq[0] / sq[1]) if sq[0] is not None and sq[1] else "-",
                     "<= 11x", (first[0] / first[1] <= 11) if first[0] is not None and first[1]
                     else None)
    goal_txt = goal_md = ""
    if goal_rows:
        goal_txt, goal_md = table(["figure (N = %s)" % fmt_n(top)]
                                  + ["%s now" % l for l in dbms_labels]
                                  + ["sqlite3", "goal", "met"], goal_rows, left=1)

    notes = []
    if changed:
        notes.append("WARNING: the dbms binary changed while this table was measured, so "
                     "its rows may come from different builds.")
    notes += [
        "Times are medians of %d runs of the whole process (start to exit), output drained "
        "through a pipe; the programs alternate run by run%s." % (
            args.reps, "" if sqlite else " (sqlite3 was not installed)"),
        "op s = the operator's own time measured inside the program: for dbms the wall time "
        "of its operator statements (DBMS_STATEMENT_TIMES), for sqlite3 the sum of its "
        "`.timer` lines; op ratio = dbms op s / sqlite3 op s.",
        "union, diff and union5-repeats load two relations of N rows each (2N INSERT lines); "
        "union5-repeats unites them five times over, a + ( b + ( a + ( b + ( a + b ) ) ) ), "
        "and dbms meets each again and skips it; union6 unites six distinct relations of "
        "those rows (6N INSERT lines); join loads two relations of N rows whose keys match "
        "one to one and joins them; cross loads two relations of isqrt(N) rows, so its result "
        "has isqrt(N)^2 rows.",
        "load-txn: the sqlite3 script wraps its INSERT lines in one BEGIN ... COMMIT; "
        "the dbms script is the same as load. Every other sqlite3 script runs each INSERT "
        "in its own autocommit transaction.",
        "open: SAVE, CLOSE, OPEN for dbms, .dump to a file, DROP TABLE, .read for sqlite3; "
        "the operator is the OPEN (the .read) alone.",
        "I/O floor: bench/floor.c reads the load script and writes the prompt and echo of "
        "every line, nothing else.",
        "peak MB = largest ru_maxrss over the runs (wait4 in bench/launch.c); a '+' marks "
        "a run that was killed, whose peak so far was read from /proc (VmHWM).",
        ">%g (timeout): the run was killed after %g s; 'skipped': it timed out at a "
        "smaller N and was not tried again." % (args.timeout, args.timeout),
    ]
    if args.cpus:
        notes.append("Every measured program ran pinned to CPU(s) %s; the runner was not "
                     "pinned." % args.cpus)
    if ducks:
        version = next((r["version"] for r in ducks.values() if "version" in r), "?")
        notes.append(
            "DuckDB %s (npm package @duckdb/node-api of bench/duckdb/package-lock.json, in node "
            "%s, memory_limit %s): the same rows loaded by COPY from CSV files; the operator's SQL "
            "(the sqlite3 script's) run once, its first run (first s), then timed %d times, "
            "hot, with %s threads; the median of the hot runs is op s (dbms and sqlite3 run "
            "each workload once in a fresh process). Relations it creates are dropped between runs; UPDATE and DELETE run in "
            "a transaction that is rolled back. result rows = rows of the result relation "
            "(for update and delete: of the table) as dbms prints them (its probe script), "
            "checked equal to DuckDB's count in every run. DuckDB peak MB is the node "
            "process's (runtime included). op ratio < 1: dbms is faster." % (
                version, subprocess.run(["node", "--version"], stdout=subprocess.PIPE,
                                        text=True).stdout.strip(), DUCK_MEMORY, args.reps,
                " and ".join(str(t) for t in DUCK_THREADS)))
    if args.base:
        notes.append("base = %s (sha256 %s)." % (os.path.relpath(os.path.abspath(args.base)),
                                                 binary_id(os.path.abspath(args.base))[0]))

    print()
    print(main_txt)
    if twin_txt:
        print()
        print("Load-only twins:")
        print(twin_txt)
    if duck_txt:
        print()
        print("Against DuckDB (operator time):")
        print(duck_txt)
    if growth_txt:
        print()
        print("Growth of the operator time (larger N / smaller N):")
        print(growth_txt)
    if goal_txt:
        print()
        print("Goals:")
        print(goal_txt)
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
    if duck_md:
        md += ["Against DuckDB (operator time):", "", duck_md, ""]
    if growth_md:
        md += ["Growth of the operator time (larger N / smaller N):", "", growth_md, ""]
    if goal_md:
        md += ["Goals:", "", goal_md, ""]
    md += ["- " + note for note in notes]
    os.makedirs(os.path.dirname(os.path.abspath(args.results)), exist_ok=True)
    with open(args.results, "w") as f:
        f.write("\n".join(md) + "\n")
    print()
    print("wrote %s" % os.path.relpath(args.results))


if __name__ == "__main__":
    main()
