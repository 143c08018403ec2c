"""Drives the console binary in a pseudo-terminal, as a user at a terminal would.

Each test script takes the binary as its argument and exits 77 (skipped) when the
binary was built without line editing or when no pseudo-terminal can be had.
Waits are for expected text, never fixed sleeps, with generous timeouts so that a
loaded machine only makes a test slower.
"""

import fcntl
import os
import re
import select
import shutil
import signal
import struct
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "fault"))
import dbms_text  # noqa: E402  the program's texts, one home for every test

PROMPT = dbms_text.text(dbms_text.PROMPT)
TIMEOUT = 90.0
SKIP = 77

UP = "\x1b[A"
DOWN = "\x1b[B"
LEFT = "\x1b[D"
RIGHT = "\x1b[C"
CTRL_C = "\x03"
CTRL_D = "\x04"
CTRL_R = "\x12"
TAB = "\t"
BACKSPACE = "\x7f"


def binary_from_argv():
    """The binary named on the command line; skips when it cannot edit lines or no
    pseudo-terminal is available."""
    if len(sys.argv) != 2:
        sys.stderr.write("usage: %s BINARY\n" % sys.argv[0])
        sys.exit(2)
    binary = os.path.abspath(sys.argv[1])
    with open(binary, "rb") as f:
        if b"rl_callback_handler_install" not in f.read():
            print("skipped: %s was built without readline" % binary)
            sys.exit(SKIP)
    try:
        master, slave = os.openpty()
        os.close(master)
        os.close(slave)
    except OSError as e:
        print("skipped: no pseudo-terminal (%s)" % e)
        sys.exit(SKIP)
    return binary


class ScratchFolder:
    """A fresh current folder for one run (SAVE and OPEN write and read there)."""

    def __enter__(self):
        self.path = tempfile.mkdtemp(prefix="dbms-terminal-")
        return self.path

    def __exit__(self, *exc):
        shutil.rmtree(self.path, ignore_errors=True)


def set_window_size(fd, cols, rows):
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))


class Terminal:
    """The binary running on the slave side of a pseudo-terminal, both as standard
    input and standard output. TERM=dumb and an empty inputrc keep readline's
    behaviour independent of the machine. The home folder is the scratch folder,
    so the history file lands there; extra_env adds or overrides variables."""

    def __init__(self, binary, cwd, cols=200, rows=50, extra_env=None):
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": cwd,
            "TERM": "dumb",
            "INPUTRC": "/dev/null",
            "LC_ALL": "C",
        }
        env.update(extra_env or {})
        pid, fd = os.forkpty()
        if pid == 0:
            try:
                # As a shell starts it: Python ignores SIGPIPE, and an ignored signal stays
                # ignored across exec.
                signal.signal(signal.SIGPIPE, signal.SIG_DFL)
                set_window_size(0, cols, rows)
                os.chdir(cwd)
                os.execve(binary, [binary], env)
            finally:
                os._exit(127)
        self.pid = pid
        self.fd = fd
        self.raw = ""
        self.pos = 0  # expect() searches the normalised output from here
        self.status = None

    # -- output ---------------------------------------------------------------

    def text(self):
        """Everything shown so far, with the terminal's CR LF turned back into LF."""
        return self.raw.replace("\r\n", "\n")

    def _read(self, timeout):
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if not ready:
            return False
        try:
            data = os.read(self.fd, 65536)
        except OSError:  # EIO: the program has gone and the slave is closed
            data = b""
        if not data:
            self._reap(block=True)
            return False
        self.raw += data.decode("latin-1")
        return True

    def expect(self, pattern, timeout=TIMEOUT, flags=0):
        """Waits until the regular expression matches output not yet consumed; the
        match is consumed. Fails with the recent output when it does not come."""
        regex = re.compile(pattern, flags)
        deadline = time.monotonic() + timeout
        while True:
            found = regex.search(self.text(), self.pos)
            if found:
                self.pos = found.end()
                return found
            left = deadline - time.monotonic()
            if left <= 0 or (self.status is not None and not self._read(0)):
                tail = self.text()[self.pos:][-3000:]
                raise AssertionError("expected %r; output since the last match:\n%s"
                                     % (pattern, tail))
            self._read(min(left, 0.5))

    def expect_prompt(self, timeout=TIMEOUT):
        """Waits for the next fresh prompt; returns the output before it. (When the
        editor redraws a line, it writes the prompt again after a carriage return;
        that is not a new prompt.)"""
        start = self.pos
        found = self.expect(r"(?<!\r)" + re.escape(PROMPT), timeout)
        return self.text()[start:found.start()]

    # -- input ----------------------------------------------------------------

    def send(self, keys):
        data = keys.encode("latin-1") if isinstance(keys, str) else keys
        while data:
            _, writable, _ = select.select([], [self.fd], [], TIMEOUT)
            if not writable:
                raise AssertionError("the terminal accepts no input")
            wrote = os.write(self.fd, data)
            data = data[wrote:]
            self._read(0)

    def type_and_see(self, keys, shown):
        """Sends keys and waits until the editor has echoed text."""
        self.send(keys)
        self.expect(re.escape(shown))

    def run(self, line):
        """Types a line and Enter at the prompt; returns what came before the next
        prompt (the echo of the line first)."""
        self.send(line + "\r")
        return self.expect_prompt()

    def resize(self, cols, rows=50):
        """Changes the window size; the kernel tells the program with SIGWINCH."""
        set_window_size(self.fd, cols, rows)

    def cpu_seconds(self):
        """User and system time the program has used so far."""
        with open("/proc/%d/stat" % self.pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    # -- end ------------------------------------------------------------------

    def _reap(self, block):
        if self.status is None:
            pid, status = os.waitpid(self.pid, 0 if block else os.WNOHANG)
            if pid == self.pid:
                self.status = status

    def wait_exit(self, timeout=TIMEOUT):
        """Reads the rest of the output and returns the exit status, or minus the
        signal number that ended the program."""
        deadline = time.monotonic() + timeout
        while self.status is None:
            if time.monotonic() > deadline:
                raise AssertionError("the program did not end; output:\n%s"
                                     % self.text()[-2000:])
            if not self._read(0.2):
                self._reap(block=False)
        while self._read(0):
            pass
        if os.WIFSIGNALED(self.status):
            return -os.WTERMSIG(self.status)
        return os.WEXITSTATUS(self.status)

    def close(self):
        if self.status is None:
            try:
                os.kill(self.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self._reap(block=True)
        os.close(self.fd)

    def __enter__(self):
        return self

    def __exit__(self, exc_type, exc, tb):
        if exc_type is None and self.status is None:
            self._read(0)
        self.close()
        # On a sanitizer build, a report goes to standard error, which is the terminal too.
        if exc_type is None:
            report = re.search(r"(==\d+==ERROR: \w+Sanitizer|runtime error:).*", self.text())
            check(report is None, "sanitizer report: %s" % (report and report.group(0)))


def check(condition, message, context=""):
    if not condition:
        raise AssertionError(message + ("\n" + context if context else ""))


def run_cases(cases):
    """Runs each (name, function) case, reports each result, and exits 1 when any
    failed."""
    failed = 0
    for name, case in cases:
        try:
            case()
        except AssertionError as e:
            failed += 1
            print("FAIL %s: %s" % (name, e))
        else:
            print("ok   %s" % name)
    sys.exit(1 if failed else 0)
