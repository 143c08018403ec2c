#!/usr/bin/env python3
"""Feeds every golden transcript through the page's engine (window.dbms.runScript) in headless
Chromium and compares standard output, exit status and files byte for byte, as the native
driver tests/run_transcripts does with the binary on a pipe.

Usage: transcripts.py WEB_FOLDER [CASE.in | CASE.gen ...]
"""

import base64
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, ".."))

import browser  # noqa: E402

# The native driver's helpers: how a case is laid out and how a difference is shown.
import importlib.machinery  # noqa: E402
import importlib.util  # noqa: E402

_loader = importlib.machinery.SourceFileLoader("run_transcripts", os.path.join(HERE, "..", "run_transcripts"))
_spec = importlib.util.spec_from_loader("run_transcripts", _loader)
native = importlib.util.module_from_spec(_spec)
_loader.exec_module(native)

RUN = browser.JS_BYTES + """
const [input, files, done] = [arguments[0], arguments[1], arguments[arguments.length - 1]];
const given = {};
for (const [name, data] of Object.entries(files)) given[name] = fromB64(data);
const bytes = fromB64(input);
window.dbms.runScript(bytes, given).then((result) => {
  const out = {};
  for (const [name, data] of Object.entries(result.files)) out[name] = toB64(data);
  // The caller's bytes are still its own afterwards, as they were.
  const kept = toB64(bytes) === input &&
      Object.entries(given).every(([name, data]) => toB64(data) === files[name]);
  done({stdout: toB64(result.stdout), status: result.status, files: out,
        isBytes: result.stdout instanceof Uint8Array, kept});
}, (error) => done({error: String(error)}));
"""


def read(path):
    with open(path, "rb") as f:
        return f.read()


def case_files(folder):
    if not os.path.isdir(folder):
        return {}
    return {rel: read(os.path.join(folder, rel)) for rel in native.files_below(folder)}


def run_case(driver, case):
    base = case[: -len(".in")]
    before = case_files(base + ".before")
    given = {name: base64.b64encode(data).decode() for name, data in before.items()}
    result = driver.execute_async_script(RUN, base64.b64encode(read(case)).decode(), given)
    if "error" in result:
        return ["runScript failed: " + result["error"]]
    problems = []
    stdout = base64.b64decode(result["stdout"])
    expected = read(base + ".out")
    if not result["isBytes"]:
        problems.append("stdout is not a Uint8Array")
    if not result["kept"]:
        problems.append("the bytes given to runScript were changed or taken")
    if stdout != expected:
        problems.append("standard output differs:\n" + native.readable_diff(expected, stdout, "expected", "page"))
    status = native.read_expected_status(base)
    if result["status"] != status:
        problems.append("exit status %r, expected %d" % (result["status"], status))
    files = {name: base64.b64decode(data) for name, data in result["files"].items()}
    for rel, want in case_files(base + ".after").items():
        if rel not in files:
            problems.append("file %s was not written" % rel)
        elif files[rel] != want:
            problems.append("file %s differs:\n" % rel + native.readable_diff(want, files[rel], "expected", "page"))
    # Files that were there before and are not expected to change come back unchanged.
    for rel, data in before.items():
        if not os.path.exists(os.path.join(base + ".after", rel)) and files.get(rel) != data:
            problems.append("file %s changed or vanished" % rel)
    return problems


def run_generated(driver, gen_path):
    """Writes the case that a .gen script makes into a scratch folder and runs it."""
    made = tempfile.mkdtemp(prefix="transcript-gen-")
    try:
        proc = subprocess.run([sys.executable, gen_path, made], stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT)
        if proc.returncode != 0:
            return ["%s failed:\n%s" % (gen_path, proc.stdout.decode(errors="replace"))]
        name = os.path.basename(gen_path)[: -len(".gen")]
        return run_case(driver, os.path.join(made, name + ".in"))
    finally:
        shutil.rmtree(made, ignore_errors=True)


def main(argv):
    if len(argv) < 2:
        print(__doc__)
        return 2
    folder = os.path.abspath(argv[1])
    cases = [os.path.abspath(c) for c in argv[2:]] or native.all_cases()
    passed = failed = 0
    with browser.serve(folder) as url, browser.chromium() as driver:
        browser.open_page(driver, url)
        for case in cases:
            run = run_generated if case.endswith(".gen") else run_case
            problems = run(driver, case)
            if problems:
                failed += 1
                print("FAIL %s" % case)
                for problem in problems:
                    print("  " + problem.rstrip("\n").replace("\n", "\n  "))
            else:
                passed += 1
    print("%d passed, %d failed (in the page)" % (passed, failed))
    return 1 if failed or not passed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
