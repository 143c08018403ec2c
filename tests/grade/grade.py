#!/usr/bin/env python3
"""dbms --grade against one key: a table of submissions with the verdict each must get, read
from the JSON report with a JSON parser and from the JUnit report with junitparser; then the
limits (a runaway line, memory), the isolation of the key's folder, the keys that cannot grade,
and 200 small submissions at once.

Usage: grade.py DBMS_BINARY. DBMS_SANITIZED=1 skips the memory-limit case (a sanitizer build
reserves address space and runs without that limit)."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

import junitparser

BINARY = os.path.abspath(sys.argv[1])
SANITIZED = os.environ.get("DBMS_SANITIZED") == "1"
failures = []
ROOT = tempfile.mkdtemp(prefix="dbms-grade-tests-")

DATA = """CREATE TABLE people ( id INTEGER , name VARCHAR(20) , city VARCHAR(20) ) PRIMARY KEY ( id ) ;
INSERT INTO people VALUES FROM ( 1 , "Ann" , "Rome" ) ;
INSERT INTO people VALUES FROM ( 2 , "Bo" , "Oslo" ) ;
INSERT INTO people VALUES FROM ( 3 , "Cy" , "Rome" ) ;
"""
KEY = """OPEN data ;
q1 <- select ( city == "Rome" ) people ;
q2 <- project ( name ) people ;
"""

# A selection over a cross product of 1500 x 1500 rows with 1500 comparisons a row: minutes of
# work, stopped by the time limit.
ROWS = 1500
SLOW_SETUP = ("CREATE TABLE big ( v INTEGER ) ;\n" +
              "".join("INSERT INTO big VALUES FROM ( %d ) ;\n" % i for i in range(ROWS)))
SLOW_QUERY = "x <- select ( " + " && ".join(["v >= 0"] * 1500) + " ) ( big * big ) ;\n"

RIGHT = 'OPEN data ;\nq1 <- select ( city == "Rome" ) people ;\nq2 <- project ( name ) people ;\n'

# name: (submission, the status of q1 and q2, line it stopped at or None). Rows in another
# order pass unless --order is given (see below).
CASES = {
    "right-written-otherwise": ('OPEN data ;\neveryone <- select ( id > 0 ) people ;\n'
                                'q2 <- project ( name ) everyone ;\n'
                                'q1 <- select ( city != "Oslo" ) people ;\n'
                                'q1 <- project ( id ) people ;\n',
                                ("pass", "pass"), None),
    "rows-in-another-order": ('OPEN data ;\nq1 <- select ( city == "Rome" ) people ;\n'
                              'CREATE TABLE q2 ( name VARCHAR(20) ) ;\n'
                              'INSERT INTO q2 VALUES FROM ( "Cy" ) ;\n'
                              'low <- select ( id < 3 ) people ;\n'
                              'INSERT INTO q2 VALUES FROM RELATION project ( name ) low ;\n',
                              ("pass", "pass"), None),
    "missing-row": ('OPEN data ;\nq1 <- select ( city == "Rome" && id > 1 ) people ;\n'
                    'q2 <- project ( name ) people ;\n', ("fail", "pass"), None),
    "extra-row": ('OPEN data ;\nq1 <- select ( id > 0 ) people ;\nq2 <- project ( name ) people ;\n',
                  ("fail", "pass"), None),
    "other-columns": ('OPEN data ;\nq1 <- project ( id , name ) ( select ( city == "Rome" ) people ) ;\n'
                      'q2 <- rename ( who ) ( project ( name ) people ) ;\n', ("fail", "fail"), None),
    "missing-relation": ('OPEN data ;\nq1 <- select ( city == "Rome" ) people ;\n',
                         ("pass", "missing"), None),
    "fatal-line": ('OPEN data ;\nq1 <- select ( city == "Rome" ) people ;\nshow q1 ;\n'
                   'q2 <- project ( name ) people ;\n', ("pass", "missing"), 3),
    "runaway-line": ('OPEN data ;\nq1 <- select ( city == "Rome" ) people ;\n' + SLOW_SETUP +
                     SLOW_QUERY + 'q2 <- project ( name ) people ;\n',
                     ("pass", "missing"), 3 + ROWS + 1),
    "unreadable": (None, ("missing", "missing"), 0),
}
TIMEOUT = 1.5


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


def grade(folder, *arguments):
    return subprocess.run([BINARY, "--grade", *arguments], cwd=folder, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=120)


def write(folder, name, text):
    with open(os.path.join(folder, name), "w") as f:
        f.write(text)


def json_reports(stdout):
    return [json.loads(line) for line in stdout.decode().splitlines()]


def statuses(report):
    return tuple(r["status"] for r in report["relations"])


def folder_with_key():
    folder = tempfile.mkdtemp(prefix="grade-test-", dir=ROOT)
    write(folder, "data.txt", DATA)
    write(folder, "key.txt", KEY)
    return folder


def test_table():
    folder = folder_with_key()
    names = []
    for name, (text, _, _) in CASES.items():
        if text is not None:
            write(folder, name + ".txt", text)
        names.append(name + ".txt")
    started = time.monotonic()
    done = grade(folder, "--json", "--timeout", str(TIMEOUT), "--junit", "report.xml", "key.txt",
                 *names)
    took = time.monotonic() - started
    check(done.returncode == 1, "table: status %d, stderr %r" % (done.returncode, done.stderr))
    # The runaway is interrupted at the limit, and the others ran beside it.
    check(took < TIMEOUT + 1.5, "table: took %.1f s with a time limit of %.1f s" % (took, TIMEOUT))
    reports = json_reports(done.stdout)
    check([r["submission"] for r in reports] == names, "table: reports out of order: %r" % reports)
    by_name = {r["submission"][:-4]: r for r in reports}
    for name, (_, expected, stopped) in CASES.items():
        report = by_name.get(name)
        if report is None:
            check(False, "%s: no report" % name)
            continue
        check(sorted(report) == ["passed", "relations", "stopped", "submission", "total"],
              "%s: keys %r" % (name, sorted(report)))
        check(statuses(report) == expected, "%s: %r, expected %r" % (name, statuses(report), expected))
        check(report["total"] == 2 and report["passed"] == expected.count("pass"),
              "%s: score %d of %d" % (name, report["passed"], report["total"]))
        got_stop = report["stopped"] and report["stopped"]["line"]
        check(got_stop == stopped, "%s: stopped at %r, expected %r" % (name, report["stopped"], stopped))
        for r in report["relations"]:
            check(sorted(r) == ["columns", "expected_columns", "extra_rows", "message",
                                "missing_rows", "name", "status"], "%s: relation keys %r" % (name, sorted(r)))
            check((r["message"] == "") == (r["status"] == "pass"), "%s: message %r" % (name, r))

    rel = {n: {r["name"]: r for r in by_name[n]["relations"]} for n in by_name}
    check(rel["missing-row"]["q1"]["missing_rows"] == [["1", "Ann", "Rome"]] and
          rel["missing-row"]["q1"]["extra_rows"] == [], "missing row: %r" % rel["missing-row"]["q1"])
    check(rel["extra-row"]["q1"]["extra_rows"] == [["2", "Bo", "Oslo"]] and
          rel["extra-row"]["q1"]["missing_rows"] == [], "extra row: %r" % rel["extra-row"]["q1"])
    other = rel["other-columns"]
    check(other["q1"]["expected_columns"] == ["id", "name", "city"] and
          other["q1"]["columns"] == ["id", "name"] and other["q2"]["columns"] == ["who"],
          "other columns: %r" % other)
    check(rel["missing-relation"]["q2"]["columns"] == [], "missing relation: %r" % rel["missing-relation"])
    fatal = by_name["fatal-line"]["stopped"]
    check(fatal["text"] == "show q1 ;" and "ends the program" in fatal["reason"], "fatal: %r" % fatal)
    runaway = by_name["runaway-line"]["stopped"]
    check(runaway["text"] == SLOW_QUERY.rstrip("\n") and "time limit" in runaway["reason"],
          "runaway: %r" % runaway)

    # The JUnit report, as a CI service reads it: a suite a submission, a case a relation.
    xml = junitparser.JUnitXml.fromfile(os.path.join(folder, "report.xml"))
    suites = {suite.name: suite for suite in xml}
    check(sorted(suites) == sorted(names), "junit: suites %r" % sorted(suites))
    for name, (_, expected, _) in CASES.items():
        suite = suites.get(name + ".txt")
        if suite is None:
            continue
        cases = {case.name: case for case in suite}
        check(sorted(cases) == ["q1", "q2"], "junit %s: cases %r" % (name, sorted(cases)))
        check(suite.tests == 2 and suite.failures == 2 - expected.count("pass"),
              "junit %s: %d tests, %d failures" % (name, suite.tests, suite.failures))
        for relation, status in zip(("q1", "q2"), expected):
            case = cases.get(relation)
            if case is None:
                continue
            check(case.is_passed == (status == "pass"), "junit %s %s: passed %r" % (name, relation, case.is_passed))
            if status != "pass":
                failure = case.result[0]
                check(isinstance(failure, junitparser.Failure) and failure.type == status and
                      failure.message == rel[name][relation]["message"],
                      "junit %s %s: %r" % (name, relation, failure))
    missing = [c for c in suites["missing-row.txt"] if c.name == "q1"][0].result[0]
    check("1 | Ann | Rome" in missing.text, "junit: the missing row is not in %r" % missing.text)

    # --order: the same rows in another order fail; --set: repeats are ignored.
    done = grade(folder, "--json", "--order", "key.txt", "rows-in-another-order.txt", "right-written-otherwise.txt")
    reports = json_reports(done.stdout)
    check(done.returncode == 1 and statuses(reports[0]) == ("pass", "fail") and
          statuses(reports[1]) == ("pass", "pass"), "--order: %r" % reports)
    check("another order" in reports[0]["relations"][1]["message"], "--order message: %r" % reports[0])
    write(folder, "repeats.txt", 'OPEN data ;\nq1 <- select ( city == "Rome" ) people ;\n'
                                 'CREATE TABLE q2 ( name VARCHAR(20) ) ;\n'
                                 'INSERT INTO q2 VALUES FROM ( "Bo" ) ;\n'
                                 'INSERT INTO q2 VALUES FROM RELATION project ( name ) people ;\n')
    bag = json_reports(grade(folder, "--json", "key.txt", "repeats.txt").stdout)[0]
    as_set = grade(folder, "--json", "--set", "key.txt", "repeats.txt")
    check(statuses(bag) == ("pass", "fail") and bag["relations"][1]["extra_rows"] == [["Bo"]],
          "bag with a repeat: %r" % bag)
    check(as_set.returncode == 0 and statuses(json_reports(as_set.stdout)[0]) == ("pass", "pass"),
          "--set: %r" % as_set.stdout)

    # The readable report names the score, each relation, and what differs.
    done = grade(folder, "key.txt", "missing-row.txt", "fatal-line.txt")
    text = done.stdout.decode()
    for expected in ["missing-row.txt: 1 of 2", "  fail     q1: 1 row missing",
                     "missing: 1 | Ann | Rome", "  pass     q2", "fatal-line.txt: 1 of 2",
                     "  missing  q2", "stopped at line 3: show q1 ;"]:
        check(expected in text, "readable report lacks %r:\n%s" % (expected, text))
    everyone_passes = grade(folder, "key.txt", "right-written-otherwise.txt")
    check(everyone_passes.returncode == 0, "all passed: status %d" % everyone_passes.returncode)


def test_memory_limit():
    if SANITIZED:
        print("memory limit: skipped on the sanitizer build")
        return
    folder = folder_with_key()
    write(folder, "doubling.txt", RIGHT.replace("q2 <- project ( name ) people ;\n", "") +
          "CREATE TABLE t ( a INTEGER ) ;\nINSERT INTO t VALUES FROM ( 1 ) ;\n" +
          "INSERT INTO t VALUES FROM RELATION t ;\n" * 40 + "q2 <- project ( name ) people ;\n")
    done = grade(folder, "--json", "--memory", "200", "key.txt", "doubling.txt")
    report = json_reports(done.stdout)[0]
    stopped = report["stopped"]
    check(statuses(report) == ("pass", "missing") and stopped and
          "out of memory" in stopped["reason"] and 5 < stopped["line"] < 45,
          "memory limit: %r" % report)


def test_folder_isolation():
    folder = folder_with_key()
    outside = tempfile.mkdtemp(prefix="grade-outside-", dir=ROOT)
    write(outside, "kept.txt", "kept\n")
    write(folder, "vandal.txt", 'CREATE TABLE people ( id INTEGER ) ;\nSAVE data ;\nSAVE key ;\n'
                                'SAVE %s/key ;\nSAVE %s/kept ;\nq1 <- select ( id > 0 ) people ;\n'
                                % (folder, outside))
    write(folder, "after.txt", RIGHT)
    before = {name: open(os.path.join(folder, name)).read() for name in os.listdir(folder)}
    # One at a time on one core would show it too; many copies of both make them overlap.
    done = grade(folder, "--json", "key.txt", *(["vandal.txt", "after.txt"] * 8))
    reports = json_reports(done.stdout)
    after = {name: open(os.path.join(folder, name)).read() for name in os.listdir(folder)}
    check(after == before, "isolation: the key's folder changed: %r" % sorted(set(after) ^ set(before)))
    check(os.listdir(outside) == ["kept.txt"] and open(os.path.join(outside, "kept.txt")).read() == "kept\n",
          "isolation: a folder outside changed: %r" % os.listdir(outside))
    check([r["passed"] for r in reports] == [0, 2] * 8, "isolation: scores %r" % [r["passed"] for r in reports])


def test_killed():
    """A run that does not stop at the time limit is killed soon after: here one that waits to
    open a FIFO with no writer, before any line runs."""
    folder = folder_with_key()
    write(folder, "answer.txt", RIGHT)
    os.mkfifo(os.path.join(folder, "waits.fifo"))
    started = time.monotonic()
    done = grade(folder, "--json", "--timeout", "0.5", "key.txt", "waits.fifo", "answer.txt")
    took = time.monotonic() - started
    reports = json_reports(done.stdout)
    stopped = reports[0]["stopped"]
    check(statuses(reports[0]) == ("missing", "missing") and stopped["line"] == 0 and
          "killed" in stopped["reason"] and statuses(reports[1]) == ("pass", "pass"),
          "killed: %r" % reports)
    check(took < 0.5 + 2 + 1.5, "killed: took %.1f s" % took)
    text = grade(folder, "--timeout", "0.5", "key.txt", "waits.fifo").stdout.decode()
    check("stopped before its first line\n" in text, "killed, readable: %r" % text)


def test_keys_that_cannot_grade():
    folder = folder_with_key()
    write(folder, "answer.txt", RIGHT)
    keys = {
        "failing": 'OPEN data ;\nq1 <- select ( city == Rome ) people ;\n',
        "ending": 'OPEN data ;\nq1 <- select ( city == "Rome" ) people ;\nfoo ;\n',
        "storing-nothing": 'OPEN data ;\nSHOW people ;\n',
    }
    for name, text in keys.items():
        write(folder, name + ".txt", text)
        done = grade(folder, name + ".txt", "answer.txt")
        check(done.returncode == 2 and done.stdout == b"" and b"the key" in done.stderr,
              "key %s: status %d, %r" % (name, done.returncode, done.stderr))
    done = grade(folder, "--relations", "q1,q3", "key.txt", "answer.txt")
    check(done.returncode == 2 and b"no relation named q3" in done.stderr, "--relations q3: %r" % done.stderr)
    done = grade(folder, "--relations", "q2", "--json", "key.txt", "answer.txt")
    check(done.returncode == 0 and [r["name"] for r in json_reports(done.stdout)[0]["relations"]] == ["q2"],
          "--relations q2: %r" % done.stdout)
    for arguments in (["key.txt"], ["--timeout", "0", "key.txt", "answer.txt"], ["--bogus", "key.txt", "answer.txt"],
                      ["--order", "--set", "key.txt", "answer.txt"], ["--junit"]):
        done = grade(folder, *arguments)
        check(done.returncode == 2 and b"usage: dbms" in done.stderr, "usage %r: %d" % (arguments, done.returncode))


def test_many():
    folder = folder_with_key()
    names = []
    for i in range(200):
        names.append("s%03d.txt" % i)
        write(folder, names[-1], RIGHT if i % 2 == 0 else RIGHT.replace("Rome", "Oslo"))
    started = time.monotonic()
    done = grade(folder, "--json", "key.txt", *names)
    took = time.monotonic() - started
    reports = json_reports(done.stdout)
    check(done.returncode == 1 and [r["passed"] for r in reports] == [2, 1] * 100,
          "200 submissions: status %d, %d reports" % (done.returncode, len(reports)))
    check(took < 20, "200 submissions took %.1f s" % took)
    print("200 small submissions: %.2f s" % took)


test_table()
test_memory_limit()
test_folder_isolation()
test_killed()
test_keys_that_cannot_grade()
test_many()
shutil.rmtree(ROOT)
if failures:
    print("%d failures" % len(failures))
    sys.exit(1)
print("grade: all passed")
