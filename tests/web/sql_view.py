#!/usr/bin/env python3
"""The page's SQL view, in headless Chromium: the SQL of a query beside its tree, the same as
dbms --sql writes for the session's lines, in the dialect chosen (kept for the next query), a
refused line's reason, and the Copy button.

Usage: sql_view.py WEB_FOLDER
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import browser  # noqa: E402
from ui import Page, check  # noqa: E402

from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.support.ui import Select  # noqa: E402


def sql_text(page):
    return page.el("sql").text


def query_sql_beside_the_tree(page, driver, url):
    check(not page.el("sql-view").is_displayed(), "the SQL view shows before any query")
    page.type_line("CREATE TABLE pets ( id INTEGER , name VARCHAR(9) ) ;")
    page.type_line('INSERT INTO pets VALUES FROM ( 7 , "Rex" ) ;')
    page.type_line("old <- select ( id > 2 || name == \"Tom\" ) pets ;")
    page.wait("the tree", lambda: page.d.find_elements(By.CSS_SELECTOR, "#tree .node"))
    page.wait("the SQL", lambda: sql_text(page) != "")
    check(sql_text(page) ==
          'CREATE TABLE "old" AS SELECT * FROM "pets" WHERE "id" > 2 OR "name" = \'Tom\';',
          "the SQL of the query: %r" % sql_text(page))


def dialect_chosen_and_kept(page, driver, url):
    # An INTEGER cell written as 007 keeps its text: every column is text, and an ordering
    # reads the integer as each dialect can.
    page.type_line('INSERT INTO pets VALUES FROM ( 007 , "Kit" ) ;')
    page.type_line("SHOW select ( id > 2 ) pets ;")
    page.wait("the PostgreSQL form", lambda: "substring(" in sql_text(page))
    Select(page.el("sql-dialect")).select_by_visible_text("SQLite")
    page.wait("the SQLite form", lambda: "GLOB" in sql_text(page))
    page.type_line("SHOW select ( id < 9 ) pets ;")
    page.wait("the SQLite form of the next query", lambda: "< 9" in sql_text(page))
    check("GLOB" in sql_text(page), "the dialect was not kept: %r" % sql_text(page))
    Select(page.el("sql-dialect")).select_by_visible_text("DuckDB")
    page.wait("the DuckDB form", lambda: "regexp_extract(" in sql_text(page))


def refusal_and_copy(page, driver, url):
    page.type_line("both <- pets * pets ;")
    page.wait("the refusal", lambda: "two columns named" in sql_text(page))
    check(sql_text(page).startswith("session:"), "the refusal: %r" % sql_text(page))
    driver.execute_script(
        "window.copied = null;"
        "Object.defineProperty(navigator, 'clipboard', {configurable: true, value:"
        " {writeText: (text) => { window.copied = text; return Promise.resolve(); }}});")
    page.el("sql-copy").click()
    page.wait("the copy", lambda: driver.execute_script("return window.copied") is not None)
    check(driver.execute_script("return window.copied") == page.el("sql").get_attribute("textContent"),
          "Copy put something else on the clipboard")
    check(page.el("sql-note").text == "Copied.", "the note: %r" % page.el("sql-note").text)


def steps(_shot):
    return [
        ("the SQL of a query beside its tree", query_sql_beside_the_tree),
        ("the dialect chosen, and kept for the next query", dialect_chosen_and_kept),
        ("a refused line, and Copy", refusal_and_copy),
    ]


def main(argv):
    return browser.run_steps(argv, __doc__, steps, Page)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
