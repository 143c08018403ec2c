#!/usr/bin/env python3
"""The page as a course tool, in headless Chromium: typed and pasted mistakes forgiven as at the
terminal, and the exact switch that ends the session as a pipe does (named failure, remembered);
a sample data set loaded and queried; the session and the folder's files kept across a reload,
a file too large to keep noted, and Start afresh; the listed faults (pager, tree labels, a
missing relation, the running line, the stop note, the caption, the table's title, the trees
of a paste); the layout at 400x800 (a screenshot measured, the samples after the console) and
at 1400x1000 (the tree in view, Tab down the columns); Start afresh asking before it empties
the editor.

Usage: course.py WEB_FOLDER [SCREENSHOT_FOLDER]
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import browser  # noqa: E402
from ui import Page, check, entries  # noqa: E402

from selenium.common.exceptions import NoAlertPresentException  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402

ABANDONED = "Nothing was changed; on a pipe the program would have ended here (status 1).\n"
FORGIVEN = ("Nothing was changed, and the line is not kept; on a pipe it would have gone on past "
            "the failure.\n")
NOT_FOUND = "FAILURE TO FIND: could not locate a Relation with this name."

# Installed before the page's own scripts: every text the header's state shows, and whether the
# statement line was ever enabled, or disabled without saying so, while a session was restored.
RECORDER = """
window.seen = {states: [], restoringDisabled: false, restoringEnabled: false};
document.addEventListener('DOMContentLoaded', () => {
  const state = document.getElementById('engine-state');
  const line = document.getElementById('line');
  const look = () => {
    const text = state.textContent;
    if (window.seen.states[window.seen.states.length - 1] !== text) window.seen.states.push(text);
    if (text.startsWith('Restoring')) {
      if (line.disabled && line.placeholder.startsWith('Restoring')) window.seen.restoringDisabled = true;
      else window.seen.restoringEnabled = true;
    }
  };
  new MutationObserver(look).observe(document.body,
      {subtree: true, childList: true, characterData: true, attributes: true});
  look();
});
"""


def paste(page, text):
    page.d.execute_script(
        "const data = new DataTransfer();"
        "data.setData('text/plain', arguments[0]);"
        "document.getElementById('line').dispatchEvent(new ClipboardEvent('paste',"
        " {clipboardData: data, bubbles: true, cancelable: true}));", text)
    page.idle()


def names(page):
    return [r.split(" ")[0] for r in page.relations()]


def rows_of(page, name):
    for r in page.relations():
        parts = r.split(" ")
        if parts[0] == name:
            return int(parts[1])
    return None


def saved_script(page, name):
    page.type_line("SAVE %s ;" % name)
    return page.d.execute_async_script(
        "const done = arguments[1]; window.dbms.files().then((f) =>"
        " done(f[arguments[0]] ? new TextDecoder().decode(f[arguments[0]]) : null));", name + ".txt")


def reload(page, driver, url):
    browser.open_page(driver, url)
    page.idle()


def forgiving_mistakes(page):
    """Fatal and failing lines, typed and pasted, change nothing; the lines after them run."""
    page.type_line("CREATE TABLE t ( id INTEGER , name VARCHAR(20) ) PRIMARY KEY ( id ) ;")
    page.type_line('INSERT INTO t VALUES FROM ( 1 , "ann" ) ;')
    page.type_line("show t ;")
    page.wait("show t ; shown", lambda: entries(page)[-1].startswith("Enter DBMS Commands: show t ;"))
    check(entries(page)[-1].startswith("Enter DBMS Commands: show t ;\nNot a valid command or query.\n" +
                                       ABANDONED), "show t ;: %r" % entries(page)[-1])
    mistakes = [
        ("y <- select ( nosuch > 1 ) t ;", ABANDONED),          # a misspelt column in an ordering
        ('INSERT INTO t VALUES FROM ( "2" , "bo" ) ;', ABANDONED),  # a value of the wrong kind
        ("z <- select ( id > 0 ) ( nothere ) ;", FORGIVEN),     # a failure a pipe goes past
    ]
    paste(page, "\n".join(m for m, _ in mistakes) + '\nINSERT INTO t VALUES FROM ( 2 , "bo" ) ;\n')
    page.wait("every pasted line ran", lambda: entries(page)[-1].startswith(
        'Enter DBMS Commands: INSERT INTO t VALUES FROM ( 2 , "bo" ) ;'))
    shown = entries(page)[-4:-1]
    for (line, said), entry in zip(mistakes, shown):
        check(entry.startswith("Enter DBMS Commands: " + line) and said in entry,
              "%s: %r" % (line, entry))
    check(not page.d.execute_script("return window.dbms.ended"), "the session goes on")
    check(names(page) == ["t"] and rows_of(page, "t") == 2, "relations: %r" % page.relations())
    script = saved_script(page, "kept")
    check(script == "CREATE TABLE t ( id INTEGER , name VARCHAR(20) ) PRIMARY KEY ( id ) ;\n"
          'INSERT INTO t VALUES FROM ( 1 , "ann" ) ;\nINSERT INTO t VALUES FROM ( 2 , "bo" ) ;\n',
          "the log keeps the lines that ran clean only: %r" % script)


def exact_switch(page, driver, url):
    """The switch is labelled and reached by the keyboard; on, a fatal line ends the session,
    the banner names the failure, the rest of a paste is said not to run; it is remembered."""
    switch = page.el("exact")
    label = driver.execute_script("return arguments[0].labels[0].textContent", switch)
    check("Exact pipe behaviour" in label, "label: %r" % label)
    check(not switch.is_selected(), "forgiving by default")
    driver.find_element(By.ID, "start-afresh").send_keys(Keys.SHIFT, Keys.TAB)
    check(driver.switch_to.active_element == switch, "Shift+Tab from Start afresh reaches the switch")
    switch.send_keys(Keys.SPACE)
    check(switch.is_selected(), "Space turns it on")
    reload(page, driver, url)
    check(page.el("exact").is_selected(), "the switch is remembered across a reload")
    paste(page, "CREATE TABLE v ( id INTEGER , name VARCHAR(40) ) ;\nINSERT INTO v VALUES FROM ( 1 ) ;\n"
          "CREATE TABLE w ( x INTEGER ) ;\nCREATE TABLE w2 ( x INTEGER ) ;\n")
    page.wait("the ended state", lambda: page.el("ended").is_displayed())
    message = page.el("ended-message").text
    check(message == "Session ended with exit status 1: Incorrect type matching. Tried to insert integer.",
          "banner: %r" % message)
    check("2 lines after it did not run." in page.log_text(), "the unrun lines are noted")
    check("w" not in names(page), "nothing after the fatal line ran: %r" % names(page))
    # runScript is exact whatever the switch says.
    page.el("new-session").click()
    page.idle()
    page.el("exact").click()
    check(not page.el("exact").is_selected(), "switched back")
    stdout = driver.execute_async_script(
        "const done = arguments[1]; window.dbms.runScript(arguments[0]).then((r) =>"
        " done([new TextDecoder().decode(r.stdout), r.status]));", "show t ;\nCREATE TABLE a ( x INTEGER ) ;\n")
    check(stdout == ["Enter DBMS Commands: Not a valid command or query.\n", 1], "runScript: %r" % stdout)


def sample_loaded_and_queried(page):
    page.d.find_element(By.CSS_SELECTOR, "#samples button[data-sample=university]").click()
    page.wait("the university loaded", lambda: names(page) == ["students", "courses", "enrolments"])
    page.idle()
    check([rows_of(page, n) for n in names(page)] == [5, 3, 6], "rows: %r" % page.relations())
    check("University is loaded" in page.log_text(), "the note says what to try")
    tries = page.d.find_elements(By.CSS_SELECTOR, "#sample-tries button.try")
    check(len(tries) >= 2, "queries to try: %r" % [t.text for t in tries])
    tries[0].click()
    check(page.el("line").get_attribute("value") == "year2 <- select ( year == 2 ) students ;",
          "the query put in the line: %r" % page.el("line").get_attribute("value"))
    page.el("line").send_keys(Keys.ENTER)
    page.idle()
    for query in [t.text for t in tries[1:]]:
        page.type_line(query)
    check(rows_of(page, "year2") == 2 and rows_of(page, "taking") == 6 and rows_of(page, "who") == 6,
          "the queries' results: %r" % page.relations())
    check("university.txt" in page.el("scripts").text, "the sample's script is in the folder")


BIG_FILE = """
const lines = [];
for (let i = 0; i < 100000; ++i) lines.push('INSERT INTO big VALUES FROM ( ' + i + ' , "r' + i + '" ) ;');
const data = new DataTransfer();
data.items.add(new File(['CREATE TABLE big ( n INTEGER , t VARCHAR(8) ) ;\\n' + lines.join('\\n') + '\\n'], 'big.txt'));
data.items.add(new File([new Uint8Array(17 * 1024 * 1024)], 'huge.bin'));
document.body.dispatchEvent(new DragEvent('drop', {dataTransfer: data, bubbles: true, cancelable: true}));
"""


def listed(page):
    return page.d.execute_script(
        "return [...document.querySelectorAll('#scripts li')].map((li) => li.innerText)")


def reload_keeps_session_and_files(page, driver, url):
    page.d.execute_script(BIG_FILE)
    page.wait("the big file noted", lambda: "big.txt is in the folder now." in page.log_text())
    page.wait("huge.bin noted", lambda: "huge.bin is in the folder now. It is too large to keep" in page.log_text())
    items = listed(page)
    big = [i for i in items if i.startswith("big.txt")]
    huge = [i for i in items if i.startswith("huge.bin")]
    check(big and "Not kept" not in big[0], "big.txt listed and kept: %r" % items)
    check(huge and "Not kept: too large to keep in this browser (17.0 MB" in huge[0], "huge.bin noted: %r" % items)
    page.type_line("OPEN big ;")
    page.wait("big opened", lambda: rows_of(page, "big") == 100000)
    # Lines that finish faster than the browser stores them, and a reload right after them.
    paste(page, "CREATE TABLE many ( v INTEGER ) ;\n" +
          "".join("INSERT INTO many VALUES FROM ( %d ) ;\n" % i for i in range(5000)))
    page.wait("many filled", lambda: rows_of(page, "many") == 5000)
    before = page.relations()
    files_before = driver.execute_async_script(
        "const done = arguments[0]; window.dbms.files().then((f) => done(Object.fromEntries("
        "Object.entries(f).map(([n, b]) => [n, b.length]))));")
    driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": RECORDER})
    reload(page, driver, url)
    page.wait("the session restored", lambda: page.relations() == before, timeout=60)
    seen = driver.execute_script("return window.seen")
    check(seen["restoringDisabled"] and not seen["restoringEnabled"],
          "the line is disabled and says so while the session is restored: %r" % seen)
    check("lines run again), but without huge.bin, too large to keep in this browser" in page.log_text(),
          "the restore is said, and the file it lacks: %r" % page.log_text()[-400:])
    files_after = driver.execute_async_script(
        "const done = arguments[0]; window.dbms.files().then((f) => done(Object.fromEntries("
        "Object.entries(f).map(([n, b]) => [n, b.length]))));")
    expected = {n: size for n, size in files_before.items() if n != "huge.bin"}
    check(files_after == expected, "the folder after a reload: %r, before %r" % (files_after, files_before))
    check(any(i.startswith("big.txt") for i in listed(page)), "big.txt listed after a reload")
    # A line after the restore goes on from the restored catalogue.
    page.type_line("few <- select ( n < 3 ) big ;")
    check(rows_of(page, "few") == 3, "few: %r" % page.relations())


def start_afresh(page, driver, url):
    driver.execute_script("window.dbms.editor = {clear() { window.editorCleared = true; }};"
                          "addEventListener('dbms-start-afresh', () => { window.afreshHeard = true; });")
    page.el("start-afresh").click()
    page.wait("an empty session", lambda: page.relations() == [] and listed(page) == [])
    page.idle()
    check(driver.execute_script("return window.editorCleared === true && window.afreshHeard === true"),
          "the editor's clear is called, and the event sent")
    reload(page, driver, url)
    check(page.relations() == [] and listed(page) == [], "nothing comes back after a reload: %r %r" % (
        page.relations(), listed(page)))


def pager_only_for_more_than_a_page(page):
    page.d.find_element(By.CSS_SELECTOR, "#samples button[data-sample=university]").click()
    page.wait("the university loaded", lambda: names(page) == ["students", "courses", "enrolments"])
    page.idle()
    check(not page.el("pager").is_displayed(), "no pager without a table")
    page.relation_button("students").click()
    page.wait("the students' rows", lambda: len(page.table_cells()) == 5)
    check(not page.el("pager").is_displayed(), "no pager for 5 rows")
    focusable = page.d.execute_script(
        "return [...document.querySelectorAll('#pager button')].filter((b) => b.offsetParent !== null).length")
    check(focusable == 0, "no Tab stops in a hidden pager: %d" % focusable)
    for line in ["m1 <- students * enrolments ;", "m2 <- m1 * courses ;", "m3 <- m2 * students ;"]:
        page.type_line(line)
    page.relation_button("m3").click()
    page.wait("the pager for 450 rows", lambda: page.el("pager").is_displayed())
    check("Rows 1–100 of 450" in page.el("page-state").text, "page state: %r" % page.el("page-state").text)


def balanced(text):
    depth = 0
    for token in text.split():
        depth += {"(": 1, ")": -1}.get(token, 0)
        if depth < 0:
            return False
    return depth == 0


def tree_labels_and_missing_relation(page):
    page.type_line("y2 <- select ( year == 2 ) students ;")
    page.type_line("q <- rename ( a , b , c ) ( students - y2 ) ;")
    nodes = page.d.execute_script(
        "return [...document.querySelectorAll('#tree button.node')].map((n) => [n.innerText, n.title])")
    check(len(nodes) == 4, "nodes: %r" % nodes)
    for text, title in nodes:
        check(balanced(text) and balanced(title), "unbalanced: %r / %r" % (text, title))
    page.d.find_elements(By.CSS_SELECTOR, "#tree button.node")[1].click()
    page.wait("the difference's rows", lambda: len(page.table_cells()) == 3)
    caption = page.el("table-caption").text
    check(caption == "students - y2: 3 columns, 3 rows.", "caption: %r" % caption)
    page.type_line("SHOW nothere ;")
    missing = page.d.execute_script(
        "return [...document.querySelectorAll('#tree .node')].map((n) => [n.className, n.innerText, n.tagName])")
    check(missing == [["node missing", "nothere missing: " + NOT_FOUND, "SPAN"]],
          "a missing relation drawn as missing: %r" % missing)
    # One column, one row: the caption in the singular.
    page.type_line("s1 <- select ( sid == 1 ) students ;")
    page.type_line("one <- project ( sname ) s1 ;")
    page.relation_button("one").click()
    page.wait("one's caption", lambda: page.el("table-caption").text.startswith("one:"))
    check(page.el("table-caption").text == "one: 1 column, 1 row.", "caption: %r" % page.el("table-caption").text)


def table_title_not_squeezed(page):
    """The title of a narrow table reads on one line, not wrapped to the table's width."""
    page.d.find_element(By.CSS_SELECTOR, "#tree button.node").click()  # one's root
    page.wait("the root's rows", lambda: page.el("table-caption").text.startswith("project ( sname ) s1:"))
    shown = page.d.execute_script("""
      const title = 'project ( sname ) s1';
      return [...document.querySelectorAll('#table-pane *')]
        .filter((e) => e.textContent.startsWith(title) && e.children.length === 0)
        .map((e) => { const r = e.getBoundingClientRect(), s = getComputedStyle(e);
                      return {tag: e.tagName, width: r.width, height: r.height,
                              line: parseFloat(s.lineHeight) || 1.45 * parseFloat(s.fontSize)}; })
        .filter((e) => e.width > 1 && e.height > 1);""")
    check(shown and all(e["height"] < 1.5 * e["line"] for e in shown),
          "the title is wrapped: %r" % shown)


def trees_of_a_paste(page):
    """Of a pasted block the last tree is drawn, and any other line's can be chosen, though
    the paste ends in a line without one."""
    paste(page, "SHOW ( students - y2 ) ;\nq8 <- select ( year > 1 ) students ;\n"
                "CREATE TABLE zz ( a INTEGER ) ;\n")
    tree_line = lambda: page.d.execute_script(
        "const l = document.querySelector('#tree .tree-line'); return l ? l.textContent : null")
    check(tree_line() == "q8 <- select ( year > 1 ) students ;", "drawn: %r" % tree_line())
    choice = page.d.find_elements(By.ID, "tree-choice")
    check(len(choice) == 1, "no choice of the paste's trees")
    options = page.d.execute_script(
        "return [...document.querySelectorAll('#tree-choice option')].map((o) => o.textContent)")
    check(options == ["1: SHOW ( students - y2 ) ;", "2: q8 <- select ( year > 1 ) students ;"],
          "the paste's trees: %r" % options)
    choice[0].send_keys(Keys.UP)  # the SHOW's, by the keyboard
    page.wait("the SHOW's tree", lambda: tree_line() == "SHOW ( students - y2 ) ;")
    nodes = page.d.execute_script(
        "return [...document.querySelectorAll('#tree button.node')].map((n) => n.innerText)")
    check(len(nodes) == 3 and nodes[0].startswith("-"), "the SHOW's nodes: %r" % nodes)
    check(page.d.switch_to.active_element == page.d.find_element(By.ID, "tree-choice"),
          "the choice keeps the focus")
    page.type_line("SHOW y2 ;")
    check(page.d.find_elements(By.ID, "tree-choice") == [], "a single line's tree has no choice")


def running_line_and_stop_note(page, driver):
    driver.execute_script("window.seen = {states: []};"
                          "new MutationObserver(() => { const t = document.getElementById('engine-state').textContent;"
                          " if (window.seen.states[window.seen.states.length - 1] !== t) window.seen.states.push(t); })"
                          ".observe(document.getElementById('engine-state'), {subtree: true, childList: true, characterData: true});")
    paste(page, "c1 <- students * courses ;\nc2 <- c1 * enrolments ;\n")
    states = driver.execute_script("return window.seen.states")
    check("Running: c1 <- students * courses ; (1 line waits)" in states and
          "Running: c2 <- c1 * enrolments ;" in states, "the running line named: %r" % states)
    # A statement that runs far longer than it takes to stop it, with a line waiting after it.
    before = page.relations()
    page.d.execute_script(
        "const data = new DataTransfer();"
        "data.setData('text/plain', 'h <- m3 * ( m3 * m3 ) ;\\nSHOW m1 ;\\n');"
        "document.getElementById('line').dispatchEvent(new ClipboardEvent('paste',"
        " {clipboardData: data, bubbles: true, cancelable: true}));")
    page.wait("Stop enabled", lambda: page.el("stop").is_enabled(), timeout=10)
    page.el("stop").click()
    page.wait("the stop noted", lambda: "Stopped: " in page.log_text())
    page.idle()
    note = [n for n in page.log_text().split("\n") if n.startswith("Stopped: ")][-1]
    check(note == "Stopped: h <- m3 * ( m3 * m3 ) ; (and 1 line after it) — the relations are as they "
          "were before it.", "stop note: %r" % note)
    page.wait("the session back", lambda: page.el("line").is_enabled())
    check(page.relations() == before, "relations as before the stop")


def measure(driver):
    return driver.execute_script("""
      const box = (id) => document.getElementById(id).getBoundingClientRect();
      const line = box('line'), prompt = box('prompt'), tree = box('tree-pane'), console_ = box('console-pane');
      return {inner: [innerWidth, innerHeight], scrollWidth: document.documentElement.scrollWidth,
              line: [line.left, line.top, line.width, line.bottom], prompt: [prompt.left, prompt.top, prompt.bottom],
              tree: [tree.top, tree.bottom], console: console_.height};""")


def viewport(driver, width, height):
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                           {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": False})
    driver.execute_script("window.scrollTo(0, 0)")


def phone_layout(page, driver, shots):
    viewport(driver, 400, 800)
    m = measure(driver)
    if shots:
        driver.save_screenshot(os.path.join(shots, "phone.png"))
    print("  400x800: viewport %r, statement line %.0f px wide, prompt bottom %.0f, line top %.0f, "
          "page %d px wide" % (m["inner"], m["line"][2], m["prompt"][2], m["line"][1], m["scrollWidth"]))
    check(m["line"][2] >= 0.75 * m["inner"][0], "the statement line is %.0f px wide" % m["line"][2])
    check(m["prompt"][2] <= m["line"][1], "the prompt stands above the line: %r" % m)
    check(m["scrollWidth"] <= m["inner"][0], "the page overflows sideways: %r" % m)


def samples_near_the_top(page, driver):
    viewport(driver, 400, 800)
    at = driver.execute_script("""
      const top = (id) => document.getElementById(id).getBoundingClientRect().top + scrollY;
      return {samples: top('samples-pane'), console: document.getElementById('console-pane')
              .getBoundingClientRect().bottom + scrollY, editor: top('editor-pane')};""")
    print("  400x800: the samples pane at %.0f px, the console ends at %.0f px" % (
        at["samples"], at["console"]))
    check(at["console"] <= at["samples"] <= at["console"] + 20 and at["samples"] < at["editor"],
          "the samples are not right after the console: %r" % at)
    # Tab goes on from the console's last button to the samples, as they stand.
    page.el("start-afresh").send_keys(Keys.TAB)
    reached = driver.execute_script("return document.activeElement.closest('section').id")
    check(reached == "samples-pane", "Tab from the console went to %r" % reached)


def tab_order_follows_the_columns(page, driver):
    """Tab goes down the left column and then down the right one: the panes stand in the
    page in that order, and no element takes a Tab stop of its own."""
    viewport(driver, 1400, 1000)
    panes = driver.execute_script("""
      return [...document.querySelectorAll('main > section')].filter((s) => s.offsetParent !== null)
        .map((s) => { const r = s.getBoundingClientRect(); return [s.id, r.left, r.top]; });""")
    left = min(p[1] for p in panes)
    visual = sorted(panes, key=lambda p: (p[1] > left + 1, p[2]))
    check([p[0] for p in panes] == [p[0] for p in visual],
          "Tab order %r, the columns %r" % ([p[0] for p in panes], [p[0] for p in visual]))
    check(driver.execute_script("return document.querySelectorAll('[tabindex]:not([tabindex=\"0\"])"
                                ":not([tabindex=\"-1\"])').length") == 0, "a positive tabindex")
    # From the last button of the editor's pane, Tab reaches the table's (its CSV button), below.
    check(page.el("table-csv").is_displayed(), "no table on show")
    page.el("make-assignment").send_keys(Keys.TAB)
    reached = driver.execute_script("return document.activeElement.id")
    check(reached == "table-csv", "Tab from the editor's pane went to %r" % reached)


def start_afresh_asks(page, driver):
    """With a script in the editor, Start afresh asks first, saying that the editor's text
    goes; No keeps everything."""
    page.d.execute_script("window.dbms.editor.setText('SHOW students ;\\nSHOW y2 ;')")
    before = page.relations()
    page.el("start-afresh").click()
    try:
        alert = driver.switch_to.alert
    except NoAlertPresentException:
        raise AssertionError("Start afresh did not ask")
    check("script editor's text (2 lines)" in alert.text and "files" in alert.text,
          "the question: %r" % alert.text)
    alert.dismiss()
    page.idle()
    check(page.relations() == before and
          driver.execute_script("return window.dbms.editor.text()") == "SHOW students ;\nSHOW y2 ;",
          "No kept nothing: %r" % page.relations())
    page.el("start-afresh").click()
    driver.switch_to.alert.accept()
    page.wait("an empty session", lambda: page.relations() == [])
    page.idle()
    check(driver.execute_script("return window.dbms.editor.text()") == "", "the editor not emptied")


def wide_layout(page, driver, shots):
    viewport(driver, 1400, 1000)
    height_before = measure(driver)["console"]
    paste(page, "".join("CREATE TABLE r%d ( x INTEGER ) ;\n" % i for i in range(30)))
    page.type_line("q2 <- select ( year > 1 ) students ;")
    driver.execute_script("window.scrollTo(0, 0)")
    m = measure(driver)
    if shots:
        driver.save_screenshot(os.path.join(shots, "wide.png"))
    print("  1400x1000: viewport %r, tree pane %.0f–%.0f px, console %.0f px high (%.0f before 30 "
          "more relations)" % (m["inner"], m["tree"][0], m["tree"][1], m["console"], height_before))
    check(m["tree"][1] <= m["inner"][1], "the tree is below the fold: %r" % m)
    check(abs(m["console"] - height_before) < 2, "the console grew with the relations: %r" % m)


def steps(shots):
    return [
        ("forgiving mistakes", lambda p, d, u: forgiving_mistakes(p)),
        ("the exact switch", exact_switch),
        ("a sample loaded and queried", lambda p, d, u: sample_loaded_and_queried(p)),
        ("reload keeps the session and the files", reload_keeps_session_and_files),
        ("start afresh", start_afresh),
        ("the pager only for more than a page", lambda p, d, u: pager_only_for_more_than_a_page(p)),
        ("tree labels, a missing relation, captions", lambda p, d, u: tree_labels_and_missing_relation(p)),
        ("the table's title not squeezed", lambda p, d, u: table_title_not_squeezed(p)),
        ("every tree of a paste", lambda p, d, u: trees_of_a_paste(p)),
        ("the running line and the stop note", lambda p, d, u: running_line_and_stop_note(p, d)),
        ("phone layout", lambda p, d, u: phone_layout(p, d, shots)),
        ("the samples near the top at 400 px", lambda p, d, u: samples_near_the_top(p, d)),
        ("wide layout", lambda p, d, u: wide_layout(p, d, shots)),
        ("Tab follows the columns", lambda p, d, u: tab_order_follows_the_columns(p, d)),
        ("Start afresh asks first", lambda p, d, u: start_afresh_asks(p, d)),
    ]


def main(argv):
    return browser.run_steps(argv, __doc__, steps, Page)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
