#!/usr/bin/env python3
"""Assignments in headless Chromium: a teacher's key in the editor, with a script it OPENs, made
into an assignment link from the form; the link carries the data and the expected rows but not
the queries. Opened in a second browser with a fresh profile, it shows the task, the names to
make and the note that the expected rows travel with it, and fills the editor with the data;
a student's answers, run, are checked with "Check answers" and reported as `dbms --grade`
reports them, first wrong, then right. A key that stores nothing and a damaged link say so.

Usage: assignment.py WEB_FOLDER
"""

import base64
import json
import os
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import browser  # noqa: E402
from editor import EditorPage  # noqa: E402
from ui import check  # noqa: E402

DATA = ('CREATE TABLE people ( id INTEGER , name VARCHAR(20) , city VARCHAR(20) ) PRIMARY KEY ( id ) ;\n'
        'INSERT INTO people VALUES FROM ( 1 , "Ann" , "Rome" ) ;\n'
        'INSERT INTO people VALUES FROM ( 2 , "Bo" , "Oslo" ) ;\n')
KEY = ('OPEN people ;\nINSERT INTO people VALUES FROM ( 3 , "Cy" , "Rome" ) ;\n'
       'romans <- select ( city == "Rome" ) people ;\nnames <- project ( name ) people ;\n')
TASK = "Find the people of Rome, and every name."


def unpacked(link):
    """The JSON an assignment link carries, read as the page packs it."""
    payload = link.split("#assignment=", 1)[1]
    raw = base64.urlsafe_b64decode(payload + "=" * (-len(payload) % 4))
    return json.loads(zlib.decompress(raw, -15))


def make_link(page, url):
    page.run_async("await window.dbms.writeFiles(arguments[0]);", {"people.txt": DATA})
    page.set_text("SHOW people ;\n")
    page.el("make-assignment").click()
    page.el("assignment-make").click()
    page.wait("a note on a key without queries", lambda: "stores no relation" in page.el("assignment-note").text)
    check(not page.el("assignment-link").is_displayed(), "no link for a key without queries")

    page.set_text(KEY)
    page.el("assignment-text").send_keys(TASK)
    page.el("assignment-make").click()
    page.wait("the assignment link", lambda: page.el("assignment-link").is_displayed())
    link = page.el("assignment-link").get_attribute("value")
    check(link.startswith(url + "#assignment="), "the link: %r" % link[:80])
    note = page.el("assignment-note").text
    check("romans, names" in note and "5 expected rows travel with it" in note, "the note: %r" % note)
    carried = unpacked(link)
    check(carried["task"] == TASK and carried["match"] == "bag", "task and match: %r" % carried)
    check(carried["data"] == 'OPEN people ;\nINSERT INTO people VALUES FROM ( 3 , "Cy" , "Rome" ) ;\n',
          "the data part alone: %r" % carried["data"])
    check(carried["files"] == {"people.txt": DATA}, "the script it opens: %r" % carried["files"])
    check("select" not in json.dumps(carried) and "project" not in json.dumps(carried),
          "no query travels with the link")
    check(carried["expected"] == [
        {"name": "romans", "columns": ["id", "name", "city"],
         "rows": [["1", "Ann", "Rome"], ["3", "Cy", "Rome"]]},
        {"name": "names", "columns": ["name"], "rows": [["Ann"], ["Bo"], ["Cy"]]}],
        "the expected relations: %r" % carried["expected"])
    check(page.relations() == [], "making the link ran nothing in the teacher's session: %r" % page.relations())
    return link


def student(link):
    with browser.chromium() as fresh:
        other = EditorPage(fresh)
        browser.open_page(fresh, link)
        other.wait("the assignment shown", lambda: other.el("assignment-pane").is_displayed())
        check(other.el("assignment-task").text == TASK, "the task: %r" % other.el("assignment-task").text)
        names = other.el("assignment-names").text
        check("romans ( id , name , city )" in names and "names ( name )" in names, "the names: %r" % names)
        warning = other.el("assignment-warning").text
        check("expected rows travel with this link" in warning and "not an exam" in warning,
              "the warning: %r" % warning)
        data = 'OPEN people ;\nINSERT INTO people VALUES FROM ( 3 , "Cy" , "Rome" ) ;\n'
        check(other.text() == data, "the editor holds the data: %r" % other.text())
        check(other.entries() == [] and other.relations() == [], "nothing ran")

        # A wrong answer and a missing one.
        other.set_text(data + 'romans <- select ( id > 1 ) people ;\n')
        other.run_async("await window.dbms.editor.runAll();")
        other.idle()
        other.el("check-answers").click()
        other.wait("a report", lambda: "of 2" in other.el("assignment-report").text)
        shown = other.el("assignment-report").text
        for expected in ["Your answers: 0 of 2", "fail     romans: 1 row missing, 1 row extra",
                         "missing: 1 | Ann | Rome", "extra:   2 | Bo | Oslo",
                         "missing  names: no relation named names was stored"]:
            check(expected in shown, "the report lacks %r:\n%s" % (expected, shown))

        # Right answers, written otherwise, rows in another order.
        other.set_text(data + 'names <- project ( name ) people ;\nromans <- select ( city != "Oslo" ) people ;\n')
        other.js("window.dbms.newSession()")
        other.run_async("await window.dbms.ready; await window.dbms.run('OPEN people ;');")
        other.run_async("await window.dbms.run('INSERT INTO people VALUES FROM ( 3 , \"Cy\" , \"Rome\" ) ;');"
                        "await window.dbms.run('names <- project ( name ) people ;');"
                        "await window.dbms.run('romans <- select ( city != \"Oslo\" ) people ;');")
        graded = other.run_async("return await window.dbms.assignment.check();")
        check(graded["verdict"]["passed"] == 2 and graded["verdict"]["total"] == 2,
              "the verdict: %r" % graded["verdict"])
        check(other.el("assignment-report").text.startswith("Your answers: 2 of 2"),
              "the report: %r" % other.el("assignment-report").text)

        # Kept across a reload; closed.
        browser.open_page(fresh, link.split("#")[0])
        other.wait("the assignment after a reload", lambda: other.el("assignment-pane").is_displayed())
        other.el("close-assignment").click()
        check(not other.el("assignment-pane").is_displayed(), "closed")

        other.js("location.hash = arguments[0];", "#assignment=eJwrycgs")
        other.wait("a note on a damaged link", lambda: other.el("assignment-pane").is_displayed())
        check("holds no assignment the page can open" in other.el("assignment-task").text,
              "damaged link: %r" % other.el("assignment-task").text)
        errors = [e for e in fresh.get_log("browser") if e["level"] == "SEVERE"]
        check(errors == [], "no console errors in the student's browser: %r" % errors[:3])


def steps(shot):
    made = {}
    return [
        ("the teacher makes the link", lambda p, d, u: made.update(link=make_link(p, u))),
        ("the student opens it fresh, answers, checks", lambda p, d, u: student(made["link"])),
    ]


def main(argv):
    return browser.run_steps(argv, __doc__, steps, EditorPage)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
