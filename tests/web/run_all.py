#!/usr/bin/env python3
"""Runs every browser test against the built page: the transcripts through window.dbms, the
CSV of relations against the console's export, then the UI test and the course test (which
leave their screenshots in build/web-test/), and the assignment links.

Usage: run_all.py WEB_FOLDER
"""

import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def main(argv):
    if len(argv) != 2:
        print(__doc__)
        return 2
    folder = os.path.abspath(argv[1])
    if not os.path.isfile(os.path.join(folder, "dbms.wasm")):
        print("no web build in %s (make web)" % folder)
        return 2
    shots = os.path.join(os.path.dirname(folder), "web-test")
    os.makedirs(shots, exist_ok=True)
    failed = 0
    tests = [["transcripts.py", folder], ["csv_export.py", folder],
             ["ui.py", folder, os.path.join(shots, "page.png")],
             ["editor.py", folder, os.path.join(shots, "editor.png")],
             ["course.py", folder, shots], ["assignment.py", folder], ["sql_view.py", folder]]
    # CSV upload against the console's \import, by the release build beside the page's.
    tests.append(["csv_import.py", folder, os.path.join(os.path.dirname(folder), "release", "dbms")])
    for test in tests:
        print("== %s" % test[0], flush=True)
        code = subprocess.call([sys.executable, os.path.join(HERE, test[0])] + test[1:])
        if code == 77:
            print("skipped")
            return 77
        failed += code != 0
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
