#!/usr/bin/env python3
"""The browser edition against the native binary, on the rows of bench/gen.py:

  load    N INSERT lines (the load workload) as a whole script: the native binary on a pipe
          (whole process) against window.dbms.runScript (a fresh session fed the lines as
          standard input); their output is checked byte for byte first
  open    OPEN of the same lines saved as a script: the OPEN statement's own time natively
          (DBMS_STATEMENT_TIMES) against dbms.run('OPEN bench ;') in the page's console
  union   x <- a + b ; after OPEN of two relations of N rows each (the pair of the union
          workload), timed alone, the same way
  select  the select workload's query after OPEN of the N rows, timed alone

Each way runs --reps times (a new session each time) in a browser of its own, and prints the
median and its ratio to native. Memory: native is the peak RSS of the process (wait4 through
bench/launch.c); the page's is the peak RSS (VmHWM in /proc) of the Chromium renderer that
hosts the page and its workers, after the first run, less that renderer's RSS once the page
was ready: what the work added, the module's linear memory, copies of the script and of the
output on the JavaScript side included. The goal column is 1.5x native for time and
2x native plus the script's bytes for memory. Result row counts of union and select are
checked against those the native binary prints.

Usage: web.py --page build/web --dbms build/release/dbms [--n 100000] [--reps 3]
              [--only load,open,union,select]
Run it pinned (taskset -c 12,13 python3 bench/web.py ...): the browser and the native binary
inherit the pinning.
"""

import argparse
import base64
import os
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tests", "web"))

import browser  # noqa: E402
import gen  # noqa: E402
import run  # noqa: E402

WAYS = ["load", "open", "union", "select"]

# Keeps the bytes of a script in the page, under a name, so that every run of a way takes them
# from there and not across the driver. They cross it in pieces (base64): the driver refuses
# a request of a hundred megabytes. A piece with no text joins the pieces.
STASH = browser.JS_BYTES + """
const [name, piece] = arguments;
window.benchPieces = window.benchPieces || {};
window.benchBytes = window.benchBytes || {};
const pieces = (window.benchPieces[name] = window.benchPieces[name] || []);
if (piece !== '') {
  pieces.push(fromB64(piece));
  return 0;
}
const whole = new Uint8Array(pieces.reduce((n, p) => n + p.length, 0));
let at = 0;
for (const p of pieces) {
  whole.set(p, at);
  at += p.length;
}
delete window.benchPieces[name];
window.benchBytes[name] = whole;
return whole.length;
"""
PIECE = 8 << 20

PAGE_SCRIPT = browser.JS_BYTES + """
const done = arguments[arguments.length - 1];
(async () => {
  const started = performance.now();
  const result = await window.dbms.runScript(window.benchBytes[arguments[0]], {});
  const seconds = (performance.now() - started) / 1000;
  done({seconds, stdout: arguments[1] ? toB64(result.stdout) : '', status: result.status});
})().catch((e) => done({error: String(e)}));
"""

PAGE_FILES = """
const done = arguments[arguments.length - 1];
const files = {};
for (const name of arguments[0]) files[name + '.txt'] = window.benchBytes[name];
window.dbms.writeFiles(files).then(() => done({}), (e) => done({error: String(e)}));
"""

# A new session, the untimed lines, then the timed line; the relations after it.
PAGE_LINES = """
const [untimed, timed, done] = [arguments[0], arguments[1], arguments[arguments.length - 1]];
(async () => {
  await window.dbms.newSession();
  for (const line of untimed) {
    const r = await window.dbms.run(line);
    if (r.status !== -1) throw new Error(line + ': status ' + r.status);
  }
  const started = performance.now();
  const result = await window.dbms.run(timed);
  const seconds = (performance.now() - started) / 1000;
  if (result.status !== -1) throw new Error(timed + ': status ' + result.status);
  done({seconds, relations: await window.dbms.relations()});
})().catch((e) => done({error: String(e)}));
"""


def proc_kb(pid, field):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def renderers(root):
    """Pids of the Chromium renderer processes below the process root (chromedriver)."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    parents[int(entry)] = int(f.read().rsplit(")", 1)[1].split()[1])
            except (OSError, IndexError, ValueError):
                pass
    below = {root}
    grew = True
    while grew:
        grew = False
        for pid, parent in parents.items():
            if parent in below and pid not in below:
                below.add(pid)
                grew = True
    out = []
    for pid in below - {root}:
        try:
            with open("/proc/%d/cmdline" % pid, "rb") as f:
                if b"--type=renderer" in f.read():
                    out.append(pid)
        except OSError:
            pass
    return out


class Renderer:
    """The renderer's RSS once the page is ready, and how much it grew to since."""

    def __init__(self, driver):
        self.root = driver.service.process.pid
        self.base = {pid: proc_kb(pid, "VmRSS") or 0 for pid in renderers(self.root)}

    def added_mb(self):
        """Peak RSS less the RSS when ready, of the renderer that grew most."""
        grown = [(proc_kb(pid, "VmHWM") or 0) - self.base.get(pid, 0)
                 for pid in renderers(self.root)]
        return max(grown) / 1024.0 if grown else None


def native_script(name, lines):
    """A script of the given lines in run.py's scratch folder (every native run's current
    folder, where the OPEN finds its scripts)."""
    os.makedirs(run.SCRATCH, exist_ok=True)
    path = os.path.join(run.SCRATCH, name)
    with open(path, "w") as f:
        f.write("".join(line + "\n" for line in lines))
    return path


def native_runs(dbms, script, reps, launcher, timed):
    """(times, peak MB) of reps native runs: the whole process, or with timed the operator's
    own time (the last top-level statement)."""
    runs = [run.run_one([dbms], script, 600, launcher, timed=1 if timed else 0)
            for _ in range(reps)]
    for r in runs:
        if r.status != 0 or r.err or (timed and r.timer is None):
            sys.exit("native run of %s failed: exit %d %s" % (script, r.status, r.err[:200]))
    times = [r.timer if timed else r.seconds for r in runs]
    return times, max(r.maxrss_kb for r in runs) / 1024.0


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--page", default=os.path.join(HERE, "..", "build", "web"))
    ap.add_argument("--dbms", default=os.path.join(HERE, "..", "build", "release", "dbms"))
    ap.add_argument("--n", type=int, default=100000)
    ap.add_argument("--reps", type=int, default=3)
    ap.add_argument("--only", default=",".join(WAYS))
    args = ap.parse_args()
    dbms = os.path.abspath(args.dbms)
    ways = gen.parse_list(args.only, WAYS)
    n = args.n
    launcher = run.build_launcher()
    if launcher is None:
        sys.exit("no C compiler for bench/launch.c")

    load_path, _ = gen.scripts("load", n)
    pair_path, _ = gen.scripts("pair-load", n)
    with open(load_path, "rb") as f:
        load_bytes = f.read()
    with open(pair_path, "rb") as f:
        pair_bytes = f.read()
    select_line = gen.WORKLOADS["select"].dbms_op(n)[0]
    # The OPENs find the scripts as bench.txt and pair.txt, natively and in the page alike.
    os.makedirs(run.SCRATCH, exist_ok=True)
    with open(os.path.join(run.SCRATCH, "bench.txt"), "wb") as f:
        f.write(load_bytes)
    with open(os.path.join(run.SCRATCH, "pair.txt"), "wb") as f:
        f.write(pair_bytes)
    plans = {  # way: (stash names, untimed lines, timed line, script bytes, result relation)
        "open": (["bench"], [], "OPEN bench ;", len(load_bytes), None),
        "union": (["pair"], ["OPEN pair ;"], "x <- a + b ;", len(pair_bytes), "union"),
        "select": (["bench"], ["OPEN bench ;"], select_line, len(load_bytes), "select"),
    }
    stash = {"bench": load_bytes, "pair": pair_bytes}

    rows = []   # way, native s, page s, native MB, page MB, script MB
    page_root = os.path.abspath(args.page)
    for way in ways:
        print("%s ..." % way, file=sys.stderr, flush=True)
        with browser.serve(page_root) as url, browser.chromium() as driver:
            browser.open_page(driver, url)
            driver.set_script_timeout(600)
            names = ["bench"] if way == "load" else plans[way][0]
            for name in names:
                data = stash[name]
                for at in range(0, len(data), PIECE):
                    driver.execute_script(STASH, name,
                                          base64.b64encode(data[at:at + PIECE]).decode())
                if driver.execute_script(STASH, name, "") != len(data):
                    sys.exit("the page holds other bytes of %s" % name)
            renderer = Renderer(driver)
            page_times, page_mb = [], None
            if way == "load":
                native_times, native_mb = native_runs(dbms, load_path, args.reps, launcher, False)
                with open(load_path, "rb") as f:
                    want_out = subprocess.run([dbms], stdin=f, stdout=subprocess.PIPE,
                                              cwd=run.SCRATCH, check=True).stdout
                # The bytes are compared on the last run: their base64 text for the driver
                # would count in the first run's peak.
                for i in range(args.reps):
                    last = i == args.reps - 1
                    r = driver.execute_async_script(PAGE_SCRIPT, "bench", last)
                    if "error" in r:
                        sys.exit("page run failed: " + r["error"])
                    if i == 0:
                        page_mb = renderer.added_mb()
                    if last and (base64.b64decode(r["stdout"]) != want_out or r["status"] != 0):
                        sys.exit("page and binary printed different bytes")
                    page_times.append(r["seconds"])
                script_mb = len(load_bytes) / 2.0 ** 20
            else:
                names, untimed, timed, script_bytes, probe = plans[way]
                native = native_script("web-%s.dbms" % way, untimed + [timed])
                native_times, native_mb = native_runs(dbms, native, args.reps, launcher, True)
                r = driver.execute_async_script(PAGE_FILES, names)
                if "error" in r:
                    sys.exit("page files failed: " + r["error"])
                want_rows = run.dbms_rows(dbms, probe, n, 600) if probe else n
                for i in range(args.reps):
                    r = driver.execute_async_script(PAGE_LINES, untimed, timed)
                    if "error" in r:
                        sys.exit("page %s failed: %s" % (way, r["error"]))
                    if i == 0:
                        page_mb = renderer.added_mb()
                    rel = {x["name"]: x["rows"] for x in r["relations"]}
                    got = rel.get("x", rel.get("people"))
                    if got != want_rows:
                        sys.exit("page %s: %s rows, native %s" % (way, got, want_rows))
                    page_times.append(r["seconds"])
                script_mb = script_bytes / 2.0 ** 20
        rows.append((way, statistics.median(native_times), statistics.median(page_times),
                     native_mb, page_mb, script_mb))

    headers = ["way", "native s", "page s", "page / native", "time goal", "native peak MB",
               "page added MB", "script MB", "memory goal MB", "memory met"]
    out = []
    for way, ns, ps, nm, pm, sm in rows:
        goal_mb = 2 * nm + sm
        out.append([way, "%.3f" % ns, "%.3f" % ps, "%.2fx" % (ps / ns),
                    "yes" if ps <= 1.5 * ns else "no (%.2fx)" % (ps / ns),
                    "%.1f" % nm, "%.1f" % pm if pm is not None else "-", "%.1f" % sm,
                    "%.1f" % goal_mb, "-" if pm is None else "yes" if pm <= goal_mb else "no"])
    text, md = run.table(headers, out, left=1)
    print("N = %d, median of %d runs; load: whole native process against runScript; open, "
          "union, select: the statement alone natively against dbms.run in the page" % (n, args.reps))
    print(text)
    print()
    print(md)
    return 0


if __name__ == "__main__":
    sys.exit(main())
