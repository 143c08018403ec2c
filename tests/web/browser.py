"""Shared by the browser tests: a static file server for the built page on 127.0.0.1 and a
headless Chromium driven through chromedriver.

Chromium and chromedriver are found on PATH, or named by DBMS_CHROMIUM and DBMS_CHROMEDRIVER.
"""

import contextlib
import functools
import http.server
import os
import shutil
import sys
import tempfile
import threading

SKIP = 77  # what CTest and the Makefile take as "skipped"


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = dict(http.server.SimpleHTTPRequestHandler.extensions_map,
                          **{".wasm": "application/wasm", ".js": "text/javascript"})

    def log_message(self, *args):
        pass


@contextlib.contextmanager
def serve(folder):
    """Serves folder on a free port of 127.0.0.1; yields the base URL."""
    handler = functools.partial(QuietHandler, directory=folder)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    try:
        yield "http://127.0.0.1:%d/" % server.server_address[1]
    finally:
        server.shutdown()
        server.server_close()


def find_program(variable, names):
    named = os.environ.get(variable)
    if named:
        return named
    for name in names:
        found = shutil.which(name)
        if found:
            return found
    return None


@contextlib.contextmanager
def chromium(width=1400, height=1000):
    """A headless Chromium with a fresh profile; exits with SKIP when none is installed."""
    try:
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
    except ImportError:
        print("skipped: python3-selenium is not installed")
        sys.exit(SKIP)
    browser = find_program("DBMS_CHROMIUM", ["chromium", "chromium-browser"])
    driver = find_program("DBMS_CHROMEDRIVER", ["chromedriver"])
    if not browser or not driver:
        print("skipped: chromium or chromedriver not found")
        sys.exit(SKIP)
    profile = tempfile.mkdtemp(prefix="dbms-chromium-")
    options = webdriver.ChromeOptions()
    options.binary_location = browser
    for flag in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--disable-dev-shm-usage",
                 "--window-size=%d,%d" % (width, height), "--user-data-dir=" + profile]:
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    session = webdriver.Chrome(service=Service(driver), options=options)
    try:
        session.set_script_timeout(120)
        yield session
    finally:
        session.quit()
        shutil.rmtree(profile, ignore_errors=True)


def open_page(driver, url):
    """Loads the page and waits until its session is ready."""
    driver.get(url)
    driver.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        "const wait = () => window.dbms && window.dbms.ready ?"
        "  window.dbms.ready.then(() => done(true), (e) => done(String(e))) : setTimeout(wait, 20);"
        "wait();")


# Helpers the test pages use to move bytes across the driver as base64.
JS_BYTES = """
const fromB64 = (t) => Uint8Array.from(atob(t), (c) => c.charCodeAt(0));
const toB64 = (bytes) => {
  let s = '';
  for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  return btoa(s);
};
"""


def run_steps(argv, usage, steps_for, make_page):
    """For a test run as NAME WEB_FOLDER [SCREENSHOT.png]: serves the folder, opens it in one
    browser and runs the steps steps_for(screenshot) gives, [(name, step(page, driver, url))],
    in order, stopping at the first that fails, since later steps build on the state of earlier
    ones; errors in the browser's console fail too. Returns the exit status."""
    if len(argv) < 2:
        print(usage)
        return 2
    folder = os.path.abspath(argv[1])
    steps = steps_for(argv[2] if len(argv) > 2 else None)
    failed = 0
    with serve(folder) as url, chromium() as driver:
        open_page(driver, url)
        page = make_page(driver)
        for name, step in steps:
            try:
                step(page, driver, url)
                print("ok   %s" % name)
            except AssertionError as error:
                failed += 1
                print("FAIL %s: %s" % (name, error))
                break
        errors = [e for e in driver.get_log("browser") if e["level"] == "SEVERE"]
        if errors:
            failed += 1
            print("FAIL browser console errors: %r" % errors[:5])
    print("%d steps, %d failed" % (len(steps), failed))
    return 1 if failed else 0
