#!/usr/bin/env python3
"""Holds window.dbms.csv to the bytes of the console's \\export: the page replays the script
of tests/web/csv-export/ and the CSV of each relation it made must equal that folder's
NAME.csv, the file the native binary's \\export writes (tests/terminal/csv_commands.py checks
that side against the same files). A position with no relation gives null.

Usage: csv_export.py WEB_FOLDER
"""

import base64
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import browser  # noqa: E402

FIXTURE = os.path.join(HERE, "csv-export")

RUN = browser.JS_BYTES + """
const [script, done] = [arguments[0], arguments[arguments.length - 1]];
(async () => {
  await window.dbms.writeFiles({'fixture.txt': fromB64(script)});
  await window.dbms.run('OPEN fixture ;');
  const relations = await window.dbms.relations();
  const csv = [];
  for (let i = 0; i < relations.length; ++i) {
    const bytes = await window.dbms.csv(i);
    csv.push(bytes instanceof Uint8Array ? toB64(bytes) : {notBytes: String(bytes)});
  }
  const beyond = [await window.dbms.csv(relations.length), await window.dbms.csv(-1)];
  done({names: relations.map((r) => r.name), csv, beyond});
})().catch((error) => done({error: String(error)}));
"""


def read(path):
    with open(path, "rb") as f:
        return f.read()


def main(argv):
    if len(argv) != 2:
        print(__doc__)
        return 2
    folder = os.path.abspath(argv[1])
    script = read(os.path.join(FIXTURE, "fixture.txt"))
    expected = {f[: -len(".csv")]: read(os.path.join(FIXTURE, f))
                for f in sorted(os.listdir(FIXTURE)) if f.endswith(".csv")}
    problems = []
    with browser.serve(folder) as url, browser.chromium() as driver:
        browser.open_page(driver, url)
        result = driver.execute_async_script(RUN, base64.b64encode(script).decode())
    if "error" in result:
        print("FAIL the page: " + result["error"])
        return 1
    if sorted(result["names"]) != sorted(expected):
        problems.append("relations %r, the fixture has files for %r" % (result["names"], sorted(expected)))
    for name, csv in zip(result["names"], result["csv"]):
        if isinstance(csv, dict):
            problems.append("dbms.csv of %s gave %s, not a Uint8Array" % (name, csv["notBytes"]))
        elif name in expected and base64.b64decode(csv) != expected[name]:
            problems.append("%s: the page gives %r, \\export writes %r" % (
                name, base64.b64decode(csv), expected[name]))
        else:
            print("ok   %s.csv" % name)
    if result["beyond"] != [None, None]:
        problems.append("positions without a relation gave %r" % result["beyond"])
    for problem in problems:
        print("FAIL " + problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
