#!/usr/bin/env bash
# SAVE at the edge of memory: a session of 10,000 logged rows run under address-space limits
# from 1 MB below the least it runs in to 2 MB above, in steps of 32 kB, saving three times at
# each. Somewhere in that range SAVE itself runs out of memory halfway. At no limit may SAVE
# leave a temporary file or an open descriptor behind, and each SAVE either writes the whole
# script or says why not (a SAVE line that cannot even be logged gets the out-of-memory line
# and does not run). Skipped on the sanitizer build, whose shadow memory does not fit such
# limits.
set -eu
source "$(dirname "$0")/common.bash" "$@"
if [ "$SANITIZED" = 1 ]; then
  echo "skipped: the sanitizer build reserves more address space than the limits"
  exit 77
fi

PYTHONPATH="$HERE" python3 - "$DBMS" <<'PY' || failures=$((failures + 1))
import os, resource, subprocess, sys, threading
from dbms_text import *
binary = sys.argv[1]
setup = [b"CREATE TABLE t ( k INTEGER v VARCHAR(20) ) ;"]
setup += [b"INSERT INTO t VALUES FROM ( %d , \"%08x\" ) ;" % (i, (i * 2654435761) % 2**32)
          for i in range(10000)]
saves = [b"SAVE s1 ;", b"SAVE s2 ;", b"SAVE s3 ;"]
names = ["s1.txt", "s2.txt", "s3.txt"]

def start(limit_kb):
    def limit():
        resource.setrlimit(resource.RLIMIT_AS, (limit_kb << 10, limit_kb << 10))
    return subprocess.Popen([binary], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, preexec_fn=limit)

def send(child, data):
    """Writes on a thread of its own, so that the output is read meanwhile."""
    def write():
        try:
            child.stdin.write(data)
            child.stdin.flush()
        except BrokenPipeError:
            pass
    writer = threading.Thread(target=write)
    writer.start()
    return writer

def read_prompts(child, out, count):
    """Reads output until it holds count prompts or the program ends."""
    while out.count(PROMPT) < count:
        chunk = os.read(child.stdout.fileno(), 1 << 20)
        if not chunk:
            break
        out += chunk
    return out

def descriptors(child):
    try:
        return sorted(os.listdir("/proc/%d/fd" % child.pid))
    except OSError:
        return None

def setup_fits(limit_kb):
    child = start(limit_kb)
    out, _ = child.communicate(b"\n".join(setup) + b"\n", timeout=60)
    return child.returncode == 0 and OUT_OF_MEMORY not in out

low, high = 1024, 1024 * 1024  # the least limit the setup runs in, to 32 kB
while high - low > 32:
    middle = (low + high) // 2
    low, high = (low, middle) if setup_fits(middle) else (middle, high)

problems = []
written = ran_out = 0
for limit_kb in range(high - 1024, high + 2048, 32):
    where = "limit %d kB" % limit_kb
    for name in names:
        if os.path.exists(name):
            os.unlink(name)
    child = start(limit_kb)
    writer = send(child, b"\n".join(setup) + b"\n")
    out = read_prompts(child, b"", len(setup) + 1)
    writer.join()
    before = descriptors(child)
    send(child, b"\n".join(saves) + b"\n").join()
    out = read_prompts(child, out, len(setup) + len(saves) + 1)
    after = descriptors(child)
    child.stdin.close()
    out += child.stdout.read()
    err = child.stderr.read()
    status = child.wait(timeout=60)
    if status != 0 or err:
        problems.append("%s: exit status %d, standard error %r" % (where, status, err[:300]))
    if before is not None and after != before:
        problems.append("%s: descriptors open before the SAVEs %s, after %s" % (where, before, after))
    hidden = sorted(n for n in os.listdir(".") if n.startswith("."))
    if hidden:
        problems.append("%s: temporary files left: %s" % (where, hidden))
        for n in hidden:
            os.unlink(n)
    answers = segments(out)
    script = b"".join(line + b"\n" for line, answer in zip(setup, answers) if answer != OUT_OF_MEMORY)
    for name, answer in zip(names, answers[len(setup):]):
        if answer == OUT_OF_MEMORY:
            continue  # the SAVE line itself could not be logged, so SAVE never ran
        if answer == echo("SAVE"):
            if open(name, "rb").read() != script:
                problems.append("%s: %s is not the whole script" % (where, name))
            written += 1
        elif answer in (echo("SAVE") + OUT_OF_MEMORY,
                        echo("SAVE") + save_failed(name[:-4], "Cannot allocate memory")):
            ran_out += 1
            if os.path.exists(name):
                problems.append("%s: a failed SAVE left %s" % (where, name))
        else:
            problems.append("%s: SAVE answered %r" % (where, answer[:200]))
    if len(problems) > 5:
        break
if not problems and written == 0:
    problems.append("no SAVE wrote its script at any limit")
if not problems and ran_out == 0:
    problems.append("no SAVE ran out of memory at any limit: the range misses the edge")
print("SAVEs that wrote their script: %d; that ran out of memory: %d" % (written, ran_out))
for p in problems:
    print("FAIL: save-out-of-memory: " + p)
sys.exit(1 if problems else 0)
PY
finish
