"""What a paste at a terminal costs the console, and what the same lines cost it on a pipe:
typing a text all at once into a Terminal while reading what it prints, and running a script
on standard input with the output into a pipe or onto a terminal. Used by the paste test and
by bench/paste.py.
"""

import os
import re
import select
import subprocess


def writes(pid):
    """The write calls the process has made, or None where the system does not count them."""
    try:
        with open("/proc/%d/io" % pid) as f:
            return int(re.search(r"^syscw: (\d+)", f.read(), re.M).group(1))
    except (OSError, AttributeError):
        return None


def paste(term, text, until, counted=()):
    """Types text all at once, reading what the console prints meanwhile so that neither side
    waits for the other, until the output holds until. Returns the console's time for it, the
    bytes it showed, the write calls it made (or None) and how often each of counted was shown.
    Only the end of the output is kept, so that a large paste costs the test little; the next
    expect starts after until."""
    data = text.replace("\n", "\r").encode("latin-1")
    counts = dict.fromkeys(counted, 0)
    start, started = term.cpu_seconds(), writes(term.pid)
    tail = ""
    pending = ""  # a CR that may begin the CR LF the next read ends
    shown = 0
    while data or until not in tail:
        readable, writable, _ = select.select([term.fd], [term.fd] if data else [], [], 60)
        if not readable and not writable:
            raise AssertionError("the console went quiet; output ends with:\n" + tail[-2000:])
        if readable:
            raw = os.read(term.fd, 1 << 16)
            shown += len(raw)
            chunk = pending + raw.decode("latin-1")
            pending = "\r" if chunk.endswith("\r") else ""
            chunk = chunk[:len(chunk) - len(pending)].replace("\r\n", "\n")
            for c in counts:  # those that end in the chunk
                counts[c] += (tail[max(len(tail) - len(c) + 1, 0):] + chunk).count(c)
            tail = (tail + chunk)[-8000:]
        if writable and data:
            # A write the terminal cannot take whole would wait while the console waits for
            # its output to be read: the descriptor does not wait while writing.
            os.set_blocking(term.fd, False)
            try:
                data = data[os.write(term.fd, data[:4096]):]
            except BlockingIOError:
                pass
            finally:
                os.set_blocking(term.fd, True)
    spent = term.cpu_seconds() - start
    written = writes(term.pid)
    term.raw = tail + pending
    term.pos = tail.rindex(until) + len(until)
    return spent, shown, (written - started if started is not None else None), counts


def on_a_pipe(binary, cwd, script, onto_terminal):
    """The console's time for a script on standard input, and the bytes of its output: into a
    pipe, or onto a terminal, read and dropped."""
    shown = 0
    with open(os.path.join(cwd, script)) as source:
        if onto_terminal:
            master, slave = os.openpty()
            child = subprocess.Popen([binary], stdin=source, stdout=slave, stderr=slave, cwd=cwd)
            os.close(slave)
            drain = master
        else:
            child = subprocess.Popen([binary], stdin=source, stdout=subprocess.PIPE, cwd=cwd)
            drain = child.stdout.fileno()
        while True:
            try:
                got = len(os.read(drain, 1 << 20))
            except OSError:  # EIO: the terminal's last writer has gone
                break
            if not got:
                break
            shown += got
        _, _, usage = os.wait4(child.pid, 0)
        if onto_terminal:
            os.close(master)
        else:
            child.stdout.close()
    return usage.ru_utime + usage.ru_stime, shown


def pipe_cost(binary, cwd, setup, lines, onto_terminal):
    """The console's time on a pipe for the lines after the setup, and the bytes it showed for
    them: the least time of two runs of both, the setup's alone taken off."""
    with open(os.path.join(cwd, "setup.txt"), "w") as f:
        f.write(setup)
    with open(os.path.join(cwd, "load.txt"), "w") as f:
        f.write(setup + lines)
    both = [on_a_pipe(binary, cwd, "load.txt", onto_terminal) for _ in range(2)]
    alone = [on_a_pipe(binary, cwd, "setup.txt", onto_terminal) for _ in range(2)]
    spent = min(t for t, _ in both) - min(t for t, _ in alone)
    return max(spent, 0.001), both[0][1] - alone[0][1]
