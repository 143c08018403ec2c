#!/usr/bin/env python3
"""CSV upload on the page against \\import at the console: each file of tests/web/csv-import/
is picked (one dropped) and imported through the page's form, and the console's binary runs
the same \\import line at a terminal. The line the page runs, the importer's message, the CSV
of each relation made and the script SAVE writes afterwards must be the same bytes on both
sides. A stop during an import leaves the relations imported before it, and nothing of it.

Usage: csv_import.py WEB_FOLDER NATIVE_DBMS
"""

import base64
import os
import shutil
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "terminal", "support"))
sys.dont_write_bytecode = True

import browser  # noqa: E402
import ui  # noqa: E402
from pty_session import Terminal  # noqa: E402
from ui import check  # noqa: E402

from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402

FIXTURE = os.path.join(HERE, "csv-import")

# (file as picked, relation name typed, or None to keep the one offered, key column, blanks
# byte, how the file comes, the \import line the page must run, the relation it makes or None
# when the file is refused).
CASES = [
    ("people.csv", None, "id", "", "pick", "\\import people.csv people id", "people"),
    ("numbers.csv", "nums", "", "", "pick", "\\import numbers.csv nums", "nums"),
    ("header-only.csv", None, "", "", "pick", "\\import header-only.csv header-only",
     "header-only"),
    ("blanks.csv", None, "", "", "pick", "\\import blanks.csv blanks", None),
    ("blanks.csv", None, "", "_", "pick", "\\import --blanks=_ blanks.csv blanks", "blanks"),
    ("newline.csv", None, "", "", "pick", "\\import newline.csv newline", None),
    ("malformed.csv", None, "", "", "pick", "\\import malformed.csv malformed", None),
    ("my data.csv", None, "", "", "drop", "\\import my_data.csv my_data", "my_data"),
    ("people.csv", None, "", "", "pick", "\\import people.csv people", None),  # name taken
    ("people.csv", "p2", "nope", "", "pick", "\\import people.csv p2 nope", None),
]
MADE = [case[-1] for case in CASES if case[-1]]
SOURCES = {"my data.csv": "spaced.csv"}  # a picked name with a blank, from a fixture without
BIG_ROWS = 2000000  # an import that runs for seconds, so that the stop comes while it runs

ENTRIES = """
return [...document.querySelectorAll('#log .entry')].map((e) => ({
  typed: e.querySelector('.typed').textContent, output: e.querySelector('.output').textContent}));
"""

STATE = browser.JS_BYTES + """
const done = arguments[arguments.length - 1];
(async () => {
  await window.dbms.run('SAVE s ;');
  const relations = await window.dbms.relations();
  const csv = {};
  for (let i = 0; i < relations.length; ++i) {
    csv[relations[i].name] = toB64(await window.dbms.csv(i));
  }
  const files = await window.dbms.files();
  done({names: relations.map((r) => r.name), csv, saved: toB64(files['s.txt']),
        folder: Object.keys(files).sort()});
})().catch((error) => done({error: String(error)}));
"""


def source_of(picked):
    return os.path.join(FIXTURE, SOURCES.get(picked, picked))


def folder_name(picked):
    return picked.replace(" ", "_")


def native_side(binary, cases):
    """What the console prints for each \\import line, the CSV \\export writes for each relation
    made, and the script SAVE writes at the end."""
    folder = tempfile.mkdtemp(prefix="dbms-csv-import-")
    try:
        for picked, *_ in cases:
            shutil.copyfile(source_of(picked), os.path.join(folder, folder_name(picked)))
        with Terminal(binary, folder) as term:
            term.expect_prompt()
            messages = [term.run(case[-2]).split("\n", 1)[1] for case in cases]
            csv = {}
            for name in MADE:
                term.run("\\export %s %s.out" % (name, name))
                with open(os.path.join(folder, name + ".out"), "rb") as f:
                    csv[name] = f.read()
            term.run("SAVE s ;")
            with open(os.path.join(folder, "s.txt"), "rb") as f:
                saved = f.read()
        return messages, csv, saved
    finally:
        shutil.rmtree(folder, ignore_errors=True)


class Page(ui.Page):
    def entries(self):
        return self.d.execute_script(ENTRIES)

    def active_id(self):
        return self.d.execute_script("return document.activeElement && document.activeElement.id")

    def bring(self, path, how):
        if how == "pick":
            self.el("csv-pick").send_keys(path)
        else:
            self.drop([path])

    def drop(self, paths):
        """Drops the files on the page at once."""
        files = []
        for path in paths:
            with open(path, "rb") as f:
                files.append([os.path.basename(path), base64.b64encode(f.read()).decode()])
        self.d.execute_script(browser.JS_BYTES + """
            const data = new DataTransfer();
            for (const [name, bytes] of arguments[0]) data.items.add(new File([fromB64(bytes)], name));
            document.body.dispatchEvent(new DragEvent('drop', {dataTransfer: data, bubbles: true,
                                                               cancelable: true}));""", files)

    def upload(self, path, how, name, key, blanks):
        """Brings the file, fills the form with the keyboard and submits it with Enter."""
        self.bring(path, how)
        self.wait("the import form", lambda: self.el("csv-form").is_displayed())
        check(self.active_id() == "csv-name",
              "the name field has the focus, not %r" % self.active_id())
        field = self.el("csv-name")
        if name is not None:
            field.send_keys(Keys.CONTROL, "a")
            field.send_keys(name)
        for text in [key, blanks]:
            field.send_keys(Keys.TAB)
            field = self.d.switch_to.active_element
            field.send_keys(text)
        before = len(self.entries())
        field.send_keys(Keys.ENTER)
        self.wait("the import's entry", lambda: len(self.entries()) > before)
        self.idle()
        return self.entries()[before]


def page_side(driver, url, work, cases):
    page = Page(driver)
    browser.open_page(driver, url)
    shown = []
    for picked, name, key, blanks, how, *_ in cases:
        path = os.path.join(work, picked)
        shutil.copyfile(source_of(picked), path)
        shown.append(page.upload(path, how, name, key, blanks))
    check(not page.el("csv-form").is_displayed(), "the form is closed after the last import")
    listed = driver.execute_script("return [...document.querySelectorAll('#relations"
                                   " button.relation')].map((b) => b.textContent)")
    scripts = driver.find_element(By.ID, "scripts").text
    state = driver.execute_async_script(STATE)
    if "error" in state:
        raise AssertionError("the page: " + state["error"])
    return page, shown, listed, scripts, state


RELATIONS = "window.dbms.relations().then((r) => arguments[0](r.map((x) => x.name + ':' + x.rows)))"


def two_dropped_at_once(page, work):
    """Files dropped together are offered one after another, each under its own name."""
    paths = [os.path.join(work, name) for name in ["q1.csv", "q2.csv"]]
    for path in paths:
        shutil.copyfile(source_of("people.csv"), path)
    entries = len(page.entries())
    page.drop(paths)
    for name in ["q1", "q2"]:
        page.wait("the form for " + name, lambda: page.el("csv-form").is_displayed()
                  and page.el("csv-name").get_attribute("value") == name)
        page.el("csv-name").send_keys(Keys.ENTER)
        page.wait("the import of " + name, lambda: any(
            e["typed"] == "\\import %s.csv %s\n" % (name, name) and e["output"].startswith(
                "Imported 3 rows into %s:" % name) for e in page.entries()[entries:]))
    page.idle()
    check(not page.el("csv-form").is_displayed(), "the form is closed after the last file")


def cancel_imports_nothing(page, work):
    """Escape in the form closes it: nothing runs, and the statement line has the focus."""
    path = os.path.join(work, "people.csv")
    entries = len(page.entries())
    page.bring(path, "pick")
    page.wait("the import form", lambda: page.el("csv-form").is_displayed())
    page.el("csv-name").send_keys(Keys.ESCAPE)
    page.wait("the form closed", lambda: not page.el("csv-form").is_displayed())
    check(len(page.entries()) == entries, "a cancelled import ran: %r" % page.entries()[entries:])
    check(page.active_id() == "line", "the focus is on %r, not the line" % page.active_id())


def stop_during_import(page, work):
    """A big import stopped while it runs: the relations are those from before it, with the
    same rows."""
    before = page.d.execute_async_script(RELATIONS)
    path = os.path.join(work, "big.csv")
    with open(path, "w") as f:
        f.write("k,v\n" + "".join("%d,v%d\n" % (i, i) for i in range(BIG_ROWS)))
    page.bring(path, "pick")
    page.wait("the import form", lambda: page.el("csv-form").is_displayed())
    page.el("csv-import").click()
    page.wait("Stop enabled", lambda: page.el("stop").is_enabled(), timeout=10)
    time.sleep(0.1)
    page.el("stop").click()
    page.wait("the stop noted", lambda: "Stopped: \\import big.csv big — " in page.log_text())
    page.idle()
    after = page.d.execute_async_script(RELATIONS)
    check(after == before, "relations after the stop %r, before it %r" % (after, before))


def main(argv):
    if len(argv) != 3:
        print(__doc__)
        return 2
    folder, binary = os.path.abspath(argv[1]), os.path.abspath(argv[2])
    if not os.access(binary, os.X_OK):
        print("FAIL no console binary at %s to compare with (make console)" % binary)
        return 1
    messages, native_csv, native_saved = native_side(binary, CASES)
    problems = []
    work = tempfile.mkdtemp(prefix="dbms-csv-upload-")
    try:
        with browser.serve(folder) as url, browser.chromium() as driver:
            page, shown, listed, scripts, state = page_side(driver, url, work, CASES)
            for (picked, *_, line, made), entry, message in zip(CASES, shown, messages):
                outcome = "Imported " if made else "Failure to import: "
                if not message.startswith(outcome):
                    problems.append("%s: the console says %r" % (line, message))
                elif entry["typed"] != line + "\n":
                    problems.append("%s: the page ran %r, not %r" % (picked, entry["typed"], line))
                elif entry["output"] != message:
                    problems.append("%s: the page says %r, the console %r" % (
                        line, entry["output"], message))
                else:
                    print("ok   %s: %s" % (line, message.strip()))
            for name, expected in native_csv.items():
                got = base64.b64decode(state["csv"].get(name, ""))
                if got != expected:
                    problems.append("%s: the page's CSV %r, \\export writes %r" % (
                        name, got, expected))
                else:
                    print("ok   %s: the CSV \\export writes" % name)
            if state["names"] != MADE:
                problems.append("relations %r, the console made %r" % (state["names"], MADE))
            if listed != MADE:
                problems.append("the relations pane lists %r" % listed)
            saved = base64.b64decode(state["saved"])
            if saved != native_saved:
                problems.append("SAVE on the page wrote %r, at the console %r" % (
                    saved, native_saved))
            else:
                print("ok   the saved scripts are the same %d bytes" % len(saved))
            if "my_data.csv" not in state["folder"] or "my data.csv" in scripts:
                problems.append("the dropped file: folder %r, scripts pane %r" % (
                    state["folder"], scripts))
            for name, step in [("two files dropped at once", two_dropped_at_once),
                               ("Escape cancels", cancel_imports_nothing),
                               ("a stop during an import", stop_during_import)]:
                try:
                    step(page, work)
                    print("ok   " + name)
                except AssertionError as error:
                    problems.append("%s: %s" % (name, error))
            errors = [e for e in driver.get_log("browser") if e["level"] == "SEVERE"]
            if errors:
                problems.append("browser console errors: %r" % errors[:5])
    except AssertionError as error:
        problems.append(str(error))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for problem in problems:
        print("FAIL " + problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
