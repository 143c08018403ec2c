#!/usr/bin/env bash
# A session killed while SAVE writes its script (SIGTERM, SIGHUP, SIGINT on a pipe, SIGKILL):
# the earlier script stays whole and no temporary file is left in the folder, hidden or not.
# The log is some 60 MB, and the signal is sent once the program holds a file open in the
# folder, that is, in the middle of the write.
set -eu
source "$(dirname "$0")/common.bash" "$@"

python3 - "$DBMS" <<'PY' || failures=$((failures + 1))
import os, signal, subprocess, sys, time
binary = sys.argv[1]
here = os.getcwd()
old = b"CREATE TABLE old ( k INTEGER ) ;\n"
data = (b"x" * 200 + b"\n") * 300000 + b"SAVE s ;\n"

def writing_in_folder(pid):
    """True while the program has a file of the folder open, the folder itself aside."""
    try:
        names = os.listdir("/proc/%d/fd" % pid)
    except OSError:
        return False
    for name in names:
        try:
            target = os.readlink("/proc/%d/fd/%s" % (pid, name))
        except OSError:
            continue
        if target.startswith(here + "/"):
            return True
    return False

problems = []
for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT, signal.SIGKILL):
    with open("s.txt", "wb") as f:
        f.write(old)
    hit = False
    for attempt in range(5):
        child = subprocess.Popen([binary], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.PIPE, cwd=here)
        child.stdin.write(data)
        child.stdin.flush()
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and not writing_in_folder(child.pid):
            if child.poll() is not None:
                break
        if writing_in_folder(child.pid):
            child.send_signal(sig)
            hit = True
        else:
            child.kill()  # the write went by unseen: try again
        child.stdin.close()
        child.wait()
        err = child.stderr.read()
        if err:
            problems.append("%s: wrote to standard error: %r" % (sig.name, err[:300]))
        if hit:
            break
    if not hit:
        problems.append("%s: never caught the program writing its script" % sig.name)
        continue
    left = sorted(n for n in os.listdir(".") if n != "s.txt")
    if left:
        problems.append("%s: left %s in the folder" % (sig.name, left))
        for n in left:
            os.unlink(n)
    if open("s.txt", "rb").read() != old:
        problems.append("%s: the earlier script was changed" % sig.name)
for p in problems:
    print("FAIL: killed: " + p)
sys.exit(1 if problems else 0)
PY
finish
