#!/usr/bin/env python3
"""The script editor in headless Chromium: the words of the language in their colours, Tab
leaving the editor, Run line (Ctrl-Enter), Run selection and Run all with their output in the
console, diagnostics written under their line as the text is typed, completion of a relation's
name, a failed line marked, a slow check that holds up no console line and is given up, notes
asked for again after a line runs, the text kept across a reload and cleared, the layout at
400 px, and a shared link opened in a second browser with a fresh profile, which fills the
editor and the folder and runs nothing; good and broken links leave a note in view and in the
console.

Usage: editor.py WEB_FOLDER [SCREENSHOT.png]
"""

import json
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import browser  # noqa: E402
from ui import ECHO, Page, check  # noqa: E402

from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402

PROMPT = "Enter DBMS Commands: "


class EditorPage(Page):
    def content(self):
        return self.d.find_element(By.CSS_SELECTOR, "#editor .cm-content")

    def js(self, script, *args):
        return self.d.execute_script(script, *args)

    def run_async(self, script, *args):
        """Awaits the promise that script returns."""
        return self.d.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "Promise.resolve((async () => {" + script + "})()).then(done, (e) => done('ERROR ' + e));",
            *args)

    def set_text(self, text):
        self.js("window.dbms.editor.setText(arguments[0])", text)

    def text(self):
        return self.js("return window.dbms.editor.text()")

    def entries(self):
        return self.js("return [...document.querySelectorAll('#log .entry')].map((e) =>"
                       " ({typed: e.querySelector('.typed').textContent,"
                       "   output: e.querySelector('.output').textContent}))")

    def entries_after(self, count, more):
        self.wait("%d more console entries" % more, lambda: len(self.entries()) >= count + more)
        self.idle()
        return self.entries()[count:]

    def active_line(self):
        return self.js("const l = document.querySelector('#editor .cm-activeLine');"
                       " return l ? l.textContent : null")

    def notes(self):
        """[(text of the line above the note block, text of each note)]"""
        return self.js(
            "return [...document.querySelectorAll('#editor .cm-notes')].map((b) =>"
            " [b.previousElementSibling.textContent,"
            "  [...b.querySelectorAll('.cm-note')].map((n) => n.textContent)])")

    def underlined(self):
        return self.js("return [...document.querySelectorAll('#editor .cm-lintRange')].map((e) =>"
                       " [e.className.match(/cm-lintRange-(\\w+)/)[1], e.textContent])")

    def key(self, *keys):
        self.content().send_keys(*keys)

    def home(self):
        self.content().click()
        self.key(Keys.CONTROL, Keys.HOME)
        self.key(Keys.NULL)  # releases Ctrl


def setup(page):
    for line in ["CREATE TABLE pets ( name VARCHAR(10) , age INTEGER ) ;",
                 'INSERT INTO pets VALUES FROM ( "Rex" , 3 ) ;']:
        page.run_async("await window.dbms.run(arguments[0]);", line)


def highlighting_and_keys(page):
    page.set_text('x <- select ( age >= 2 && name != "Rex" ) pets + project ( name ) pets ;\n'
                  "CREATE TABLE t ( n INTEGER , s VARCHAR(8) ) PRIMARY KEY ( n ) ;")
    words = page.js("return [...document.querySelectorAll('#editor .cm-line span')].map((e) =>"
                    " [e.textContent, getComputedStyle(e).color])")
    colour = {}
    for word, seen in words:
        colour.setdefault(word, set()).add(seen)
    kinds = [["CREATE", "TABLE", "PRIMARY", "KEY"], ["select", "project"],
             ["<-", ">=", "&&", "!=", "+"], ['"Rex"'], ["2"], ["INTEGER", "VARCHAR(8)"],
             ["x", "age", "name", "pets", "t", "n", "s"]]
    shown = []
    for kind in kinds:
        found = set().union(*(colour.get(w, {"unstyled"}) for w in kind))
        check(len(found) == 1 and "unstyled" not in found, "one colour for %r: %r" % (kind, found))
        shown.append(found.pop())
    check(len(set(shown)) == len(kinds), "each kind of word in a colour of its own: %r" % shown)
    # Tab leaves the editor (it does not indent), and Shift-Tab comes back to the buttons.
    page.content().click()
    page.key(Keys.TAB)
    check(page.d.switch_to.active_element != page.content(), "Tab left the editor")
    check("\t" not in page.text(), "Tab inserted nothing")
    page.content().click()
    page.key(Keys.SHIFT, Keys.TAB)
    check(page.d.switch_to.active_element == page.el("copy-link"), "Shift-Tab reaches Copy link")


def run_line(page):
    page.set_text('SHOW pets ;\n\nINSERT INTO pets VALUES FROM ( "Kit" , 1 ) ;\nSHOW pets ;')
    page.home()
    before = len(page.entries())
    page.key(Keys.CONTROL, Keys.ENTER)
    (shown,) = page.entries_after(before, 1)
    check(shown["typed"] == "SHOW pets ;\n" and shown["output"].startswith("\n" + ECHO + "SHOW\n")
          and "Rex" in shown["output"], "Ctrl-Enter ran the first line: %r" % shown)
    page.wait("the cursor on the blank line", lambda: page.active_line() == "")
    # A blank line runs nothing; the cursor moves on all the same.
    page.key(Keys.CONTROL, Keys.ENTER)
    page.wait("the cursor on the INSERT line", lambda: page.active_line().startswith("INSERT"))
    page.key(Keys.CONTROL, Keys.ENTER)
    (inserted,) = page.entries_after(before + 1, 1)
    check(inserted["typed"].startswith("INSERT INTO pets"), "the INSERT ran next: %r" % inserted)
    page.wait("pets with 2 rows", lambda: any(r.startswith("pets 2 rows") for r in page.relations()))
    check(page.active_line() == "SHOW pets ;", "the cursor on the last line: %r" % page.active_line())
    # On the last line, Run line adds a line to move to.
    page.key(Keys.CONTROL, Keys.ENTER)
    page.entries_after(before + 2, 1)
    page.wait("a new last line", lambda: page.text().endswith("SHOW pets ;\n") and page.active_line() == "")


def run_selection(page):
    page.set_text("SHOW pets ;\nCREATE TABLE toys ( id INTEGER ) ;\n"
                  "INSERT INTO toys VALUES FROM ( 7 ) ;\nSHOW toys ;")
    page.home()
    page.key(Keys.ARROW_DOWN)
    page.key(Keys.SHIFT, Keys.ARROW_DOWN, Keys.ARROW_DOWN)
    page.key(Keys.NULL)
    before = len(page.entries())
    page.el("run-selection").click()
    ran = page.entries_after(before, 2)
    time.sleep(0.3)
    ran = page.entries()[before:]
    check([e["typed"] for e in ran] == ["CREATE TABLE toys ( id INTEGER ) ;\n",
                                         "INSERT INTO toys VALUES FROM ( 7 ) ;\n"],
          "the two selected lines ran, and only they: %r" % ran)
    page.wait("toys with 1 row", lambda: any(r.startswith("toys 1 row") for r in page.relations()))


def run_all(page):
    lines = ["CREATE TABLE a ( x INTEGER ) ;", "INSERT INTO a VALUES FROM ( 1 ) ;",
             "b <- a - a ;", "SHOW b ;", "SHOW a ;"]
    page.set_text(lines[0] + "\n\n" + "\n".join(lines[1:]))
    before = len(page.entries())
    page.el("run-all").click()
    ran = page.entries_after(before, len(lines))
    time.sleep(0.3)
    ran = page.entries()[before:]
    check([e["typed"] for e in ran] == [line + "\n" for line in lines],
          "every line but the blank one ran, in order: %r" % [e["typed"] for e in ran])
    # What the lines printed is what a pipe prints for them.
    piped = page.run_async(
        "const r = await window.dbms.runScript(arguments[0]);"
        " return new TextDecoder().decode(r.stdout);", "\n".join(lines) + "\n")
    typed = "".join(PROMPT + e["output"] for e in ran) + PROMPT
    check(typed == piped, "the output as on a pipe:\n%r\n%r" % (typed, piped))


def diagnostics(page, shot):
    page.set_text("")
    page.content().click()
    # Typed, not set: the checker runs as the text changes.
    page.key("CREATE TABLE c ( n INTEGER ) ;", Keys.ENTER, "SHOW c ;", Keys.ENTER,
             "na\u00efve <- pest ;")
    page.wait("a note under the third line", lambda: len(page.notes()) == 1, timeout=20)
    time.sleep(0.6)  # a later round of the checker must not add any
    notes = page.notes()
    # Line 2 uses the relation line 1 creates: each line is checked against what the lines
    # before it made. Line 3 counts characters, not the bytes of its UTF-8.
    check(len(notes) == 1 and notes[0][0] == "na\u00efve <- pest ;",
          "one note block, under the third line: %r" % notes)
    (text,) = notes[0][1]
    check(text.startswith('3:10: warning: no relation is named "pest"') and
          'help: did you mean "pets"?' in text and "fix: na\u00efve <- pets ;" in text,
          "the note's position, message, help and fix: %r" % (text,))
    check(page.underlined() == [["warning", "pest"]], "the span underlined: %r" % page.underlined())
    if shot:
        page.js("arguments[0].scrollIntoView()", page.el("editor-pane"))
        page.el("editor-pane").screenshot(shot)
        print("  screenshot in %s" % shot)
    # The checker changes nothing in the session.
    check(not any(r.startswith("c ") for r in page.relations()), "c is not created by checking")
    # The list of diagnostics (Ctrl-Shift-M) offers the fix, which replaces the line.
    page.key(Keys.CONTROL, Keys.SHIFT, "m")
    page.key(Keys.NULL)
    page.wait("the list of diagnostics", lambda: page.d.find_elements(
        By.CSS_SELECTOR, ".cm-panel-lint .cm-diagnostic button"))
    page.d.find_element(By.CSS_SELECTOR, ".cm-panel-lint .cm-diagnostic button").click()
    page.wait("the line fixed", lambda: page.text().split("\n")[2] == "na\u00efve <- pets ;")
    page.wait("no note left", lambda: page.notes() == [])
    check(page.text().split("\n")[:2] == ["CREATE TABLE c ( n INTEGER ) ;", "SHOW c ;"],
          "the other lines as they were: %r" % page.text())


def completion(page):
    page.set_text("")
    page.content().click()
    page.key("SHOW to")
    page.key(Keys.CONTROL, " ")
    page.key(Keys.NULL)
    page.wait("toys offered", lambda: "toys" in page.js(
        "return [...document.querySelectorAll('.cm-tooltip-autocomplete li')].map((l) => l.textContent)"))
    time.sleep(0.3)  # keys are taken by the list a moment after it shows
    page.key(Keys.ENTER)
    page.wait("toys completed", lambda: page.text() == "SHOW toys ")


def notes_follow_lines_run(page):
    """A line run changes the catalogue the text is checked against: its notes are asked for
    again without an edit."""
    page.run_async("await window.dbms.run('CREATE TABLE k1 ( a INTEGER ) ;');")
    page.set_text("kept2 <- k1 ;\nSHOW nosuch2 ;")
    page.wait("the text checked", lambda: [n[0] for n in page.notes()] == ["SHOW nosuch2 ;"], timeout=20)
    page.run_async("await window.dbms.editor.runLine();")
    page.wait("a note that kept2 is stored already",
              lambda: any(line == "kept2 <- k1 ;" and any("stored already" in n for n in notes)
                          for line, notes in page.notes()), timeout=20)


def kept_across_reload(page, url):
    page.set_text("")
    page.content().click()
    page.key("SHOW toys ;", Keys.ENTER, "SHOW pets ;")
    time.sleep(0.5)
    browser.open_page(page.d, url)
    check(page.text() == "SHOW toys ;\nSHOW pets ;", "the text after a reload: %r" % page.text())
    page.js("window.dbms.editor.clear()")
    check(page.text() == "", "cleared")
    browser.open_page(page.d, url)
    check(page.text() == "", "nothing kept after clear(): %r" % page.text())


def failed_line_marked(page):
    # With the exact switch a fatal line ends the session, as on a pipe.
    page.el("exact").click()
    page.set_text("SHOW pets ;\nfoo ;")
    page.run_async("await window.dbms.editor.runAll();")
    page.wait("the ended state", lambda: page.el("ended").is_displayed())
    # The session has ended, so the checker has nothing to say: the note is the run's.
    page.wait("a note under foo", lambda: len(page.notes()) == 1)
    (line, texts) = page.notes()[0]
    check(line == "foo ;" and texts[0].startswith('2:1: error: "foo" begins no statement'),
          "the failed line marked: %r" % page.notes())
    page.el("exact").click()
    page.run_async("await window.dbms.newSession();")


def checking_holds_up_nothing(page):
    big = "CREATE TABLE r ( a INTEGER ) ;\n" + "".join(
        "INSERT INTO r VALUES FROM ( %d ) ;\n" % i for i in range(1000))
    page.run_async("await window.dbms.writeFiles({'big.txt': arguments[0]});"
                   " await window.dbms.run('OPEN big ;');", big)
    page.js("window.dbms.editor.checkTimeLimit = 1000")
    page.set_text("SHOW ( r * r ) ;\n" * 400)  # seconds of work for the checker
    time.sleep(0.8)  # the check has begun
    took = page.run_async("const t = performance.now();"
                          " await window.dbms.run('CREATE TABLE z ( q INTEGER ) ;');"
                          " return performance.now() - t;")
    check(took < 500, "a console line waited %.0f ms for the check" % took)
    page.wait("the check given up", lambda: "Not checked: the script takes more than 1 s" in
              page.el("editor-note").text, timeout=20)
    page.js("window.dbms.editor.checkTimeLimit = 5000")
    # A fresh checker follows the session again: z exists, zz does not.
    page.set_text("SHOW z ;\nSHOW zz ;")
    page.wait("a note under SHOW zz", lambda: [n[0] for n in page.notes()] == ["SHOW zz ;"], timeout=20)
    check(page.el("editor-note").text == "", "the note is gone once checked: %r" % page.el("editor-note").text)


def narrow_layout(page):
    page.d.set_window_size(400, 1000)
    time.sleep(0.3)
    layout = page.js(
        "const r = (id) => document.getElementById(id).getBoundingClientRect();"
        "return {width: document.documentElement.scrollWidth, console: r('console-pane').bottom,"
        " editor: r('editor-pane').top, right: r('editor-pane').right, run: r('run-all').right};")
    page.d.set_window_size(1400, 1000)
    check(layout["width"] <= 400 and layout["right"] <= 400 and layout["run"] <= 400,
          "nothing wider than 400 px: %r" % layout)
    check(layout["editor"] >= layout["console"], "the editor under the console: %r" % layout)


def note_in_view(page, said):
    """The editor's note says it, in the window as it stands, and the console says it too."""
    where = page.js("const r = document.getElementById('editor-note').getBoundingClientRect();"
                    " return [r.top, r.bottom, innerHeight];")
    check(said in page.el("editor-note").text and 0 <= where[0] and where[1] <= where[2],
          "the note %r is not in view: %r" % (said, where))
    page.wait("the console saying %r" % said, lambda: said in page.log_text(), timeout=10)


def shared_link(page, url):
    files = {"setup.txt": "CREATE TABLE s ( v INTEGER ) ;\nOPEN more ;\n",
             "more.txt": "INSERT INTO s VALUES FROM ( 5 ) ;\n", "other.txt": "SHOW s ;\n"}
    page.run_async("await window.dbms.writeFiles(arguments[0]);", files)
    script = "OPEN setup ;\nSHOW s ; \u00e9"
    page.set_text(script)
    page.el("copy-link").click()
    page.wait("the link shown", lambda: page.el("share-link").is_displayed())
    link = page.el("share-link").get_attribute("value")
    check(link.startswith(url + "#script="), "the link: %r" % link[:80])
    with browser.chromium() as fresh:
        other = EditorPage(fresh)
        browser.open_page(fresh, link)
        check(other.text() == script, "the editor filled: %r" % other.text())
        folder = other.run_async(
            "const f = await window.dbms.files(); const t = {};"
            " for (const [n, b] of Object.entries(f)) t[n] = new TextDecoder().decode(b); return t;")
        check(folder == {"setup.txt": files["setup.txt"], "more.txt": files["more.txt"]},
              "the scripts it opens, in the folder: %r" % folder)
        check(other.entries() == [] and other.relations() == [], "nothing ran")
        check("Nothing has run" in other.el("editor-note").text, "said: %r" % other.el("editor-note").text)
        note_in_view(other, "The editor holds the script of the link")
        check(other.js("return location.hash") == "", "the fragment dropped once read")
        other.el("run-all").click()
        other.wait("s filled by the scripts", lambda: any(r.startswith("s 1 row") for r in other.relations()))

        # Broken links: a note, the editor as it was, the page still working.
        made = other.run_async(
            "const share = await import('./share.js');"
            "const raw = async (text) => { const s = new Blob([new TextEncoder().encode(text)]).stream()"
            "  .pipeThrough(new CompressionStream('deflate-raw'));"
            "  const b = new Uint8Array(await new Response(s).arrayBuffer());"
            "  return share.kPrefix + btoa(String.fromCharCode(...b)).replace(/\\+/g, '-')"
            "    .replace(/\\//g, '_').replace(/=+$/, ''); };"
            "const deflated = async (text) => { const s = new Blob([new TextEncoder().encode(text)])"
            "  .stream().pipeThrough(new CompressionStream('deflate-raw'));"
            "  return new Uint8Array(await new Response(s).arrayBuffer()); };"
            "const link = (b) => share.kPrefix + btoa(String.fromCharCode(...b)).replace(/\\+/g, '-')"
            "  .replace(/\\//g, '_').replace(/=+$/, '');"
            "const good = await deflated('{\"script\": \"SHOW s ;\", \"files\": {}}');"
            "return {noScript: await raw('{\"files\": {}}'), notJson: await raw('OPEN x ;'),"
            " outside: await share.encode('SHOW s ;', {'../x.txt': 'SHOW s ;'}),"
            " good: await share.encode('SHOW s ;', {}), huge: await raw('x'.repeat(2 * share.kMaxText)),"
            " nul: await share.encode('SHOW s ;', {'a\\u0000b.txt': 'x'}),"
            " lineBreak: await share.encode('SHOW s ;', {'a\\nb.txt': 'x'}),"
            " longName: await share.encode('SHOW s ;', {['n'.repeat(300000)]: 'x'}),"
            " proto: await raw('{\"script\": \"SHOW s ;\", \"files\": {\"__proto__\": \"x\"}}'),"
            " array: await raw('{\"script\": \"SHOW s ;\", \"files\": [\"x\"]}'),"
            " trailing: link(Uint8Array.from([...good, 0])),"
            " second: link(Uint8Array.from([...good, ...(await deflated('{}'))]))};")
        broken = [
            ("#script=a%b", "characters a link of the page never has"),
            ("#script=" + "A" * 100001, "longer than 100000 characters"),
            ("#script=aGVsbG8gd29ybGQ", "cut short or damaged"),
            (made["good"][:-6], "cut short"),
            (made["noScript"], "holds no script"),
            (made["notJson"], "holds no script"),
            (made["outside"], "outside the page's folder"),
            (made["huge"], "larger than 1048576 bytes"),
            (made["nul"], "a file with a control character"),
            (made["lineBreak"], "a file with a control character"),
            (made["longName"], "a name longer than a folder allows"),
            (made["proto"], "a file __proto__, which the folder cannot keep"),
            (made["array"], "its files are not texts by name"),
            (made["trailing"], "bytes after the end of what it compresses"),
            (made["second"], "bytes after the end of what it compresses"),
        ]
        for fragment, why in broken:
            other.set_text("kept")
            other.js("document.getElementById('editor-note').textContent = '';"
                     " location.hash = arguments[0];", fragment)
            other.wait("a note on %s" % fragment[:30], lambda: other.el("editor-note").text != "")
            said = other.el("editor-note").text
            check("holds no script the page can open" in said and why in said,
                  "note for %s: %r" % (fragment[:30], said))
            check(other.text() == "kept", "the editor as it was after %s" % fragment[:30])
            note_in_view(other, said)
        result = other.run_async("return await window.dbms.run('SHOW s ;');")
        check("5" in json.dumps(result), "the page still runs lines: %r" % result)
        errors = [e for e in fresh.get_log("browser") if e["level"] == "SEVERE"]
        check(errors == [], "no console errors in the second browser: %r" % errors[:3])


def steps(shot):
    return [
        ("setup", lambda p, d, u: setup(p)),
        ("highlighting, Tab", lambda p, d, u: highlighting_and_keys(p)),
        ("Run line with Ctrl-Enter", lambda p, d, u: run_line(p)),
        ("Run selection", lambda p, d, u: run_selection(p)),
        ("Run all", lambda p, d, u: run_all(p)),
        ("diagnostics under their line", lambda p, d, u: diagnostics(p, shot)),
        ("completion from the catalogue", lambda p, d, u: completion(p)),
        ("a failed line marked", lambda p, d, u: failed_line_marked(p)),
        ("checking holds up nothing", lambda p, d, u: checking_holds_up_nothing(p)),
        ("notes follow the lines run", lambda p, d, u: notes_follow_lines_run(p)),
        ("kept across a reload, cleared", lambda p, d, u: kept_across_reload(p, u)),
        ("400 px wide", lambda p, d, u: narrow_layout(p)),
        ("shared link in a fresh browser", lambda p, d, u: shared_link(p, u)),
    ]


def main(argv):
    return browser.run_steps(argv, __doc__, steps, EditorPage)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
