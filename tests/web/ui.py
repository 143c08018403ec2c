#!/usr/bin/env python3
"""Drives the page as a user would, in headless Chromium: types statements (with completion,
history and a paste), reads the diagnostics under typed and pasted lines, reads the relations
pane, the paged table of 10^5 rows and the tree of a query, downloads the CSV of a relation and of two tables, picks a script file and drops another, saves, reloads and reopens, stops a long statement, ends a session
with a fatal line and starts a new one, and checks a screenshot of the page is not blank.

Usage: ui.py WEB_FOLDER [SCREENSHOT.png]
"""

import os
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import browser  # noqa: E402

from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

ECHO = "Passing the following arguments to dbEngine: \nCommand: "
# After a typed line that reported a failure, which the page forgives as the terminal does.
FORGIVEN = ("Nothing was changed, and the line is not kept; on a pipe it would have gone on past "
            "the failure.\n")
BIG_ROWS = 100000


class Page:
    def __init__(self, driver):
        self.d = driver

    def el(self, element_id):
        return self.d.find_element(By.ID, element_id)

    def wait(self, what, condition, timeout=60):
        try:
            return WebDriverWait(self.d, timeout, poll_frequency=0.05).until(lambda d: condition())
        except Exception:
            raise AssertionError("timed out waiting for " + what)

    def idle(self):
        self.wait("the session to be idle", lambda: self.d.execute_script(
            "return !window.dbms.busy && document.getElementById('engine-state').textContent !== 'Running…'"))

    def type_line(self, text, submit=True):
        line = self.el("line")
        self.wait("the line to be enabled", line.is_enabled)
        line.send_keys(text)
        if submit:
            line.send_keys(Keys.ENTER)
            self.idle()

    def log_text(self):
        return self.d.execute_script("return document.getElementById('log').innerText")

    def relations(self):
        return self.d.execute_script(
            "return [...document.querySelectorAll('#relations li')].map((li) => li.innerText)")

    def relation_button(self, name):
        for button in self.d.find_elements(By.CSS_SELECTOR, "#relations button.relation"):
            if button.text == name:
                return button
        raise AssertionError("no relation %s in %r" % (name, self.relations()))

    def table_cells(self):
        return self.d.execute_script(
            "return [...document.querySelectorAll('#table tbody tr')].map((tr) =>"
            " [...tr.children].map((c) => c.textContent))")


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def console_and_completion(page):
    page.type_line("CREATE TABLE pets ( name VARCHAR(10) , age INTEGER ) ;")
    page.wait("prompt, typed line and echo shown", lambda: "Enter DBMS Commands: CREATE TABLE pets ( name"
              " VARCHAR(10) , age INTEGER ) ;\n\n" + ECHO + "CREATE\n" in page.log_text())
    # Tab completes a keyword whatever its case, then a relation name.
    page.type_line("ins", submit=False)
    page.el("line").send_keys(Keys.TAB)
    page.wait("INSERT completed", lambda: page.el("line").get_attribute("value") == "INSERT ")
    page.type_line("INTO p", submit=False)
    page.el("line").send_keys(Keys.TAB)
    page.wait("pets completed", lambda: page.el("line").get_attribute("value") == "INSERT INTO pets ")
    page.type_line('VALUES FROM ( "Rex" , 3 ) ;')
    # Two words fit: a second Tab lists them; Escape, then Tab, leaves the line.
    page.type_line("S", submit=False)
    page.el("line").send_keys(Keys.TAB)
    page.el("line").send_keys(Keys.TAB)
    page.wait("the choices listed", lambda: "SAVE  SHOW" in page.log_text())
    check(page.el("line").get_attribute("value") == "S", "nothing inserted for two choices")
    page.el("line").send_keys(Keys.ESCAPE, Keys.TAB)
    check(page.d.switch_to.active_element == page.el("run"), "Escape, Tab moves on to Run")
    page.el("line").clear()
    # Up brings back the line typed last; editing it gives the next one.
    page.el("line").send_keys(Keys.ARROW_UP)
    check(page.el("line").get_attribute("value") == 'INSERT INTO pets VALUES FROM ( "Rex" , 3 ) ;',
          "history: %r" % page.el("line").get_attribute("value"))
    page.el("line").clear()
    # Pasted lines run one by one; the piece after the last line break stays in the line.
    page.d.execute_script(
        "const data = new DataTransfer();"
        "data.setData('text/plain', arguments[0]);"
        "document.getElementById('line').dispatchEvent(new ClipboardEvent('paste',"
        " {clipboardData: data, bubbles: true, cancelable: true}));",
        'INSERT INTO pets VALUES FROM ( "Tom" , 9 ) ;\nINSERT INTO pets VALUES FROM ( "Kit" , 1 ) ;\nSHOW pe')
    page.idle()
    check(page.el("line").get_attribute("value") == "SHOW pe", "rest of the paste kept")
    page.el("line").clear()
    page.wait("three INSERT lines ran", lambda: page.log_text().count(ECHO + "INSERT") == 3)
    page.wait("pets listed with 3 rows", lambda: any(r.startswith("pets 3 rows") for r in page.relations()))
    check("name VARCHAR(10), age INTEGER" in page.relations()[0], "columns listed: %r" % page.relations())


def entries(page):
    return page.d.execute_script(
        "return [...document.querySelectorAll('#log .entry')].map((e) => e.textContent)")


def contrast(page, selector):
    """The contrast ratio of the text of the last element matching selector on the log."""
    colours = page.d.execute_script(
        "const e = [...document.querySelectorAll(arguments[0])].pop();"
        "return [getComputedStyle(e).color,"
        " getComputedStyle(document.getElementById('log')).backgroundColor]", selector)

    def luminance(css):
        parts = [int(p) / 255 for p in css[css.index("(") + 1:css.index(")")].split(",")[:3]]
        linear = [c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4 for c in parts]
        return 0.2126 * linear[0] + 0.7152 * linear[1] + 0.0722 * linear[2]
    light, dark = sorted(map(luminance, colours), reverse=True)
    return colours[0], (light + 0.05) / (dark + 0.05)


def diagnostics_under_the_line(page):
    # Pasted lines are checked one by one: a warning under the first, nothing under the second.
    page.d.execute_script(
        "const data = new DataTransfer();"
        "data.setData('text/plain', arguments[0]);"
        "document.getElementById('line').dispatchEvent(new ClipboardEvent('paste',"
        " {clipboardData: data, bubbles: true, cancelable: true}));",
        "SHOW nosuch ;\nSHOW pets ;\n")
    page.idle()
    page.wait("both pasted lines shown", lambda: entries(page)[-1].startswith(
        "Enter DBMS Commands: SHOW pets ;\n"))
    warned, clean = entries(page)[-2:]
    check(warned.startswith("Enter DBMS Commands: SHOW nosuch ;\n\n" + ECHO + "SHOW\n") and
          "--------------------------\n  SHOW nosuch ;\n       ^~~~~~\nwarning: no relation is named"
          in warned, "the warning under the line: %r" % warned)
    check("^" not in clean and "warning:" not in clean and "error:" not in clean,
          "a clean line has no diagnostics: %r" % clean)
    # A typed mistake: the caret under it and the error after its output; Up brings back the
    # line corrected, which runs clean.
    page.type_line("SHOW pets;")
    page.wait("the error under the line", lambda: entries(page)[-1].startswith(
        "Enter DBMS Commands: SHOW pets;\n"))
    shown = entries(page)[-1]
    check(shown.startswith("Enter DBMS Commands: SHOW pets;\nERROR! missing semicolon \n" + FORGIVEN +
                           "  SHOW pets;\n       ^~~~~\nerror: \";\" must stand apart") and
          "\nhelp: " in shown and shown.endswith("\nUp brings back the line corrected: SHOW pets ;\n"),
          "the error under the line: %r" % shown)
    for selector in ["#log .caret.error", "#log .hint.error .label", "#log .caret.warning",
                     "#log .hint.warning .label"]:
        colour, ratio = contrast(page, selector)
        check(ratio >= 4.5, "%s is %s, contrast %.2f" % (selector, colour, ratio))
    check(contrast(page, "#log .caret.error")[0] != contrast(page, "#log .caret.warning")[0],
          "errors and warnings look alike")
    check(page.el("line").get_attribute("value") == "", "the fix is not typed into the line")
    page.el("line").send_keys(Keys.ARROW_UP)
    check(page.el("line").get_attribute("value") == "SHOW pets ;",
          "Up: %r" % page.el("line").get_attribute("value"))
    page.el("line").send_keys(Keys.ENTER)
    page.idle()
    page.wait("the corrected line run", lambda: entries(page)[-1].startswith(
        "Enter DBMS Commands: SHOW pets ;\n\n" + ECHO + "SHOW\n"))
    check("error:" not in entries(page)[-1], "the corrected line runs clean: %r" % entries(page)[-1])
    # A script gets exactly the bytes of a pipe, diagnostics none.
    stdout = page.d.execute_async_script(
        "const done = arguments[1]; window.dbms.runScript(arguments[0]).then((r) =>"
        " done(new TextDecoder().decode(r.stdout)));", "SHOW pets;\n")
    check(stdout == "Enter DBMS Commands: ERROR! missing semicolon \nEnter DBMS Commands: ",
          "runScript: %r" % stdout)


def tree_and_table(page):
    page.type_line("old <- select ( age > 2 ) pets ;")
    page.wait("the tree", lambda: page.d.find_elements(By.CSS_SELECTOR, "#tree .node"))
    nodes = page.d.execute_script("return [...document.querySelectorAll('#tree .node')].map((n) => n.innerText)")
    check(nodes == ["select ( age > 2 ) 2 rows", "pets 3 rows"], "tree nodes: %r" % nodes)
    check(page.d.find_elements(By.CSS_SELECTOR, "#tree ul.tree > li > ul > li"), "operand drawn below")
    page.relation_button("pets").click()
    page.wait("the table of pets", lambda: page.table_cells()[:1] == [["1", "Rex", "3"]])
    check(page.table_cells() == [["1", "Rex", "3"], ["2", "Tom", "9"], ["3", "Kit", "1"]],
          "pets rows: %r" % page.table_cells())
    headers = page.d.execute_script("return [...document.querySelectorAll('#table thead th')].map((t) => t.textContent)")
    check(headers == ["#", "name", "age"], "headers: %r" % headers)
    # A node of the tree shows its own value.
    page.d.find_elements(By.CSS_SELECTOR, "#tree .node")[0].click()
    page.wait("the selection's rows", lambda: [r[1] for r in page.table_cells()] == ["Rex", "Tom"])


def wait_for_download(page, folder, name, expected):
    """Waits until the browser has finished writing folder/name; it must hold expected."""
    path = os.path.join(folder, name)

    def finished():
        if not os.path.exists(path) or any(f.endswith(".crdownload") for f in os.listdir(folder)):
            return False
        with open(path, "rb") as f:
            return f.read()
    got = page.wait("the download " + name, finished, timeout=30)
    check(got == expected, "%s holds %r, not %r" % (name, got, expected))


def csv_downloads(page):
    folder = tempfile.mkdtemp(prefix="dbms-ui-downloads-")
    page.d.execute_cdp_cmd("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": folder})
    # The relations pane: a relation's CSV is named after it.
    page.d.execute_script(
        "return [...document.querySelectorAll('#relations li')].find((li) =>"
        " li.querySelector('.relation').textContent === 'old').querySelector('button.csv')").click()
    wait_for_download(page, folder, "old.csv", b"name,age\r\nRex,3\r\nTom,9\r\n")
    # The table pane: the value of the tree's operator is result.csv, a bare name's its name.
    nodes = page.d.find_elements(By.CSS_SELECTOR, "#tree .node")
    for node, name, expected in [(nodes[0], "result.csv", b"name,age\r\nRex,3\r\nTom,9\r\n"),
                                 (nodes[1], "pets.csv", b"name,age\r\nRex,3\r\nTom,9\r\nKit,1\r\n")]:
        node.click()
        page.wait("the table of " + name, lambda: len(page.table_cells()) == expected.count(b"\n") - 1)
        check(page.el("table-csv").is_displayed(), "the table's CSV control is shown")
        page.el("table-csv").click()
        wait_for_download(page, folder, name, expected)
    check(sorted(os.listdir(folder)) == ["old.csv", "pets.csv", "result.csv"],
          "downloads: %r" % os.listdir(folder))
    for name in os.listdir(folder):
        os.unlink(os.path.join(folder, name))
    os.rmdir(folder)


def big_relation_from_a_picked_file(page):
    script = tempfile.NamedTemporaryFile("w", prefix="dbms-ui-", suffix=".txt", delete=False)
    with script:
        script.write("CREATE TABLE big ( n INTEGER , t VARCHAR(8) ) ;\n")
        for i in range(BIG_ROWS):
            script.write('INSERT INTO big VALUES FROM ( %d , "r%d" ) ;\n' % (i, i))
    base = os.path.basename(script.name)[: -len(".txt")]
    page.el("pick-files").send_keys(script.name)
    page.wait("the picked file noted", lambda: base + ".txt is in the folder now." in page.log_text())
    started = time.monotonic()
    page.type_line("OPEN %s ;" % base)
    loaded = time.monotonic() - started
    os.unlink(script.name)
    page.wait("big listed", lambda: any(r.startswith("big %d rows" % BIG_ROWS) for r in page.relations()))
    page.type_line("few <- select ( n < 3 || t == \"r99999\" ) big ;")
    page.wait("the tree of few", lambda: page.d.execute_script(
        "return [...document.querySelectorAll('#tree .node')].map((n) => n.innerText)") ==
        ['select ( n < 3 || t == "r99999" ) 4 rows', "big %d rows" % BIG_ROWS])
    page.relation_button("big").click()
    page.wait("the first page", lambda: "Rows 1–100 of %d" % BIG_ROWS in page.el("page-state").text)
    timings = []
    for button, first in [("next-page", "101"), ("last-page", "99901"), ("previous-page", "99801")]:
        started = time.monotonic()
        page.el(button).click()
        page.wait("page from " + first, lambda: page.table_cells()[:1] and page.table_cells()[0][0] == first)
        timings.append(time.monotonic() - started)
    check(page.table_cells()[0] == ["99801", "99800", "r99800"], "row 99801: %r" % page.table_cells()[0])
    check(max(timings) < 2.0, "page turns take %r s" % timings)
    print("  10^5 rows: OPEN took %.2f s in the page; page turns %s s" % (
        loaded, ", ".join("%.3f" % t for t in timings)))
    return base


def save_reload_reopen(page, driver, url):
    page.type_line("SAVE pets ;")
    page.wait("the saved note", lambda: "pets.txt is kept in this browser." in page.log_text())
    link = driver.find_element(By.CSS_SELECTOR, "#log .note a")
    check(link.get_attribute("download") == "pets.txt", "download offered")
    check(link.get_attribute("href").startswith("blob:"), "download link")
    browser.open_page(driver, url)
    page.wait("pets.txt listed after a reload",
              lambda: "pets.txt" in driver.find_element(By.ID, "scripts").text)
    # The session itself comes back after a reload; a new one starts empty, the folder kept.
    restored = [r.split(" ")[0] for r in page.relations()]
    check(restored == ["pets", "old"], "the session after a reload: %r" % restored)
    driver.execute_async_script("window.dbms.newSession().then(arguments[0])")
    check(page.relations() == [], "a new session: %r" % page.relations())
    page.type_line("OPEN pets ;")
    page.wait("pets replayed", lambda: any(r.startswith("pets 3 rows") for r in page.relations()))
    names = [r.split(" ")[0] for r in page.relations()]
    check(names[:2] == ["pets", "old"], "replayed relations: %r" % names)
    # A file dropped on the page joins the folder, and OPEN finds it.
    driver.execute_script(
        "const data = new DataTransfer();"
        "data.items.add(new File(['CREATE TABLE dropped ( x INTEGER ) ;\\n'], 'dropped.txt'));"
        "document.body.dispatchEvent(new DragEvent('drop', {dataTransfer: data, bubbles: true,"
        " cancelable: true}));")
    page.wait("the dropped file noted", lambda: "dropped.txt is in the folder now." in page.log_text())
    page.type_line("OPEN dropped ;")
    page.wait("dropped replayed", lambda: any(r.startswith("dropped 0 rows") for r in page.relations()))


def stop_long_statement(page):
    page.type_line("CREATE TABLE n ( v INTEGER ) ;")
    page.d.execute_script(
        "const data = new DataTransfer(); let lines = '';"
        "for (let i = 0; i < 20000; ++i) lines += 'INSERT INTO n VALUES FROM ( ' + i + ' ) ;\\n';"
        "data.setData('text/plain', lines);"
        "document.getElementById('line').dispatchEvent(new ClipboardEvent('paste',"
        " {clipboardData: data, bubbles: true, cancelable: true}));")
    page.idle()
    before = page.relations()
    # A statement that runs for a second or more (unions nested as deep as the evaluator
    # allows, over 20,000 rows), stopped soon after it starts: a shorter one can end before
    # the click on a fast machine, and there is nothing left to stop.
    expression = "n"
    for _ in range(1000):
        expression = "n + ( " + expression + " )"
    page.type_line("slow <- " + expression + " ;", submit=False)
    page.el("line").send_keys(Keys.ENTER)
    page.wait("Stop enabled", lambda: page.el("stop").is_enabled(), timeout=10)
    time.sleep(0.1)
    page.el("stop").click()
    page.wait("the stop noted", lambda: "Stopped: slow <-" in page.log_text())
    page.idle()
    page.wait("the session back", lambda: page.el("line").is_enabled())
    check(page.relations() == before, "relations as before the stop: %r" % page.relations())
    page.type_line("SAVE after ;")
    files = page.d.execute_async_script(
        "const done = arguments[0]; window.dbms.files().then((f) => done(new TextDecoder().decode(f['after.txt'])));")
    check("slow <-" not in files, "the stopped line is not saved")
    check(files.count("INSERT INTO n") == 20000, "the lines before it are")


def fatal_line_ends_session(page):
    page.el("exact").click()  # as on a pipe: a fatal line ends the session
    page.type_line("foo ;")
    page.wait("the ended state", lambda: page.el("ended").is_displayed())
    check("exit status 1: Not a valid command or query." in page.el("ended-message").text,
          "message: %r" % page.el("ended-message").text)
    check(not page.el("line").is_enabled(), "line disabled once ended")
    check(page.d.switch_to.active_element == page.el("new-session"), "focus on the new-session button")
    page.el("new-session").send_keys(Keys.ENTER)
    page.wait("a new session", lambda: page.el("line").is_enabled() and not page.el("ended").is_displayed())
    check(page.relations() == [], "a new session starts empty")
    page.type_line("CREATE TABLE again ( x INTEGER ) ;")
    page.wait("again listed", lambda: any(r.startswith("again 0 rows") for r in page.relations()))


def accessible_names(page):
    unnamed = page.d.execute_script(
        "return [...document.querySelectorAll('button, input, a, [role=log]')].filter((e) =>"
        " !(e.textContent.trim() || e.getAttribute('aria-label') || (e.labels && e.labels.length)))"
        ".map((e) => e.outerHTML.slice(0, 80))")
    check(unnamed == [], "controls without a name: %r" % unnamed)


def screenshot_not_blank(driver, path):
    driver.set_window_size(1400, 1400)  # the whole page, tree and scripts included
    time.sleep(0.3)
    png = driver.get_screenshot_as_png()
    if path:
        with open(path, "wb") as f:
            f.write(png)
    import base64
    colours = driver.execute_async_script(
        "const done = arguments[1]; const image = new Image();"
        "image.onload = () => { const c = document.createElement('canvas');"
        " c.width = image.width; c.height = image.height; const g = c.getContext('2d');"
        " g.drawImage(image, 0, 0); const data = g.getImageData(0, 0, c.width, c.height).data;"
        " const counts = new Map();"
        " for (let i = 0; i < data.length; i += 4) { const k = (data[i] << 16) | (data[i+1] << 8) | data[i+2];"
        "  counts.set(k, (counts.get(k) || 0) + 1); }"
        " done({colours: counts.size, top: Math.max(...counts.values()) / (data.length / 4),"
        "       width: c.width, height: c.height}); };"
        "image.onerror = () => done(null); image.src = 'data:image/png;base64,' + arguments[0];",
        base64.b64encode(png).decode())
    check(colours is not None, "screenshot could not be decoded")
    check(colours["colours"] > 16 and colours["top"] < 0.9, "screenshot looks blank: %r" % colours)
    print("  screenshot %dx%d, %d colours, the commonest %.0f%% of it" % (
        colours["width"], colours["height"], colours["colours"], 100 * colours["top"]))


def steps(shot):
    return [
        ("console, completion, history, paste", lambda p, d, u: console_and_completion(p)),
        ("diagnostics under a line", lambda p, d, u: diagnostics_under_the_line(p)),
        ("tree and table", lambda p, d, u: tree_and_table(p)),
        ("CSV downloads", lambda p, d, u: csv_downloads(p)),
        ("save, reload, reopen", lambda p, d, u: save_reload_reopen(p, d, u)),
        ("10^5 rows from a picked script", lambda p, d, u: big_relation_from_a_picked_file(p)),
        ("screenshot", lambda p, d, u: screenshot_not_blank(d, shot)),
        ("stop a long statement", lambda p, d, u: stop_long_statement(p)),
        ("fatal line and new session", lambda p, d, u: fatal_line_ends_session(p)),
        ("accessible names", lambda p, d, u: accessible_names(p)),
    ]


def main(argv):
    return browser.run_steps(argv, __doc__, steps, Page)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
