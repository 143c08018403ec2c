#!/usr/bin/env python3
"""The browser edition against the native binary: loading N INSERT lines (the load workload of
gen.py) through the native binary on a pipe, through window.dbms.runScript in the page (a fresh
session fed the lines as standard input), and through the page's console (OPEN of the same
lines as a script). Prints one line per way with the median of --reps runs and its ratio to
the native run, after checking that page and binary print the same bytes.

Usage: web.py --page build/web --dbms build/release/dbms [--n 100000] [--reps 3]
"""

import argparse
import base64
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tests", "web"))

import browser  # noqa: E402
import gen  # noqa: E402

PAGE_RUN = browser.JS_BYTES + """
const [input, reps, done] = [fromB64(arguments[0]), arguments[1], arguments[arguments.length - 1]];
(async () => {
  const times = [];
  let result = null;
  for (let i = 0; i < reps; ++i) {
    const started = performance.now();
    result = await window.dbms.runScript(input, {});
    times.push((performance.now() - started) / 1000);
  }
  done({times, stdout: toB64(result.stdout), status: result.status});
})().catch((e) => done({error: String(e)}));
"""

CONSOLE_RUN = browser.JS_BYTES + """
const [input, reps, done] = [fromB64(arguments[0]), arguments[1], arguments[arguments.length - 1]];
(async () => {
  const times = [];
  await window.dbms.writeFiles({'bench.txt': input});
  for (let i = 0; i < reps; ++i) {
    await window.dbms.newSession();
    const started = performance.now();
    const result = await window.dbms.run('OPEN bench ;');
    times.push((performance.now() - started) / 1000);
    const relations = await window.dbms.relations();
    if (result.status !== -1 || relations[0].rows !== arguments[2]) throw new Error('OPEN failed');
  }
  done({times});
})().catch((e) => done({error: String(e)}));
"""


def script(n):
    lines = [gen.dbms_create("people", gen.PEOPLE_COLS)]
    lines += [gen.dbms_insert("people", row) for row in gen.people_rows(n)]
    return ("\n".join(lines) + "\n").encode()


def native(binary, data, reps):
    times, out = [], None
    with tempfile.TemporaryDirectory() as folder:
        for _ in range(reps):
            started = time.monotonic()
            proc = subprocess.run([binary], input=data, stdout=subprocess.PIPE, cwd=folder, check=True)
            times.append(time.monotonic() - started)
            out = proc.stdout
    return times, out


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--page", default=os.path.join(HERE, "..", "build", "web"))
    ap.add_argument("--dbms", default=os.path.join(HERE, "..", "build", "release", "dbms"))
    ap.add_argument("--n", type=int, default=100000)
    ap.add_argument("--reps", type=int, default=3)
    args = ap.parse_args()
    args.dbms = os.path.abspath(args.dbms)

    data = script(args.n)
    native_times, native_out = native(args.dbms, data, args.reps)
    with browser.serve(os.path.abspath(args.page)) as url, browser.chromium() as driver:
        browser.open_page(driver, url)
        encoded = base64.b64encode(data).decode()
        page = driver.execute_async_script(PAGE_RUN, encoded, args.reps)
        if "error" in page:
            print("page run failed: " + page["error"])
            return 1
        if base64.b64decode(page["stdout"]) != native_out or page["status"] != 0:
            print("page and binary printed different bytes")
            return 1
        console = driver.execute_async_script(CONSOLE_RUN, encoded, args.reps, args.n)
        if "error" in console:
            print("console run failed: " + console["error"])
            return 1

    base = statistics.median(native_times)
    print("load %d INSERT lines, median of %d (%d bytes of output, identical):" % (args.n, args.reps, len(native_out)))
    print("  native binary on a pipe    %7.3f s" % base)
    for name, times in [("page, dbms.runScript", page["times"]), ("page console, OPEN script", console["times"])]:
        median = statistics.median(times)
        print("  %-26s %7.3f s  %5.1fx native" % (name, median, median / base))
    return 0


if __name__ == "__main__":
    sys.exit(main())
