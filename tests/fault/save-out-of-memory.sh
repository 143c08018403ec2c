#!/usr/bin/env bash
# SAVE when memory is all but spent: under an address-space limit of 64 MB, lines of 200 kB are
# logged until the log cannot grow (those lines get the out-of-memory line); short lines still
# fit in the log's last block. Three SAVEs then run with less than a block of memory left. SAVE
# writes from the log itself, so each that runs writes the whole script (a SAVE line that cannot
# be logged gets the out-of-memory line and does not run); whatever happens, it leaves no
# temporary file and no open descriptor behind. Skipped on the sanitizer build, whose shadow
# memory does not fit such a limit.
set -eu
source "$(dirname "$0")/common.bash" "$@"
if [ "$SANITIZED" = 1 ]; then
  echo "skipped: the sanitizer build reserves more address space than the limit"
  exit 77
fi

PYTHONPATH="$HERE" python3 - "$DBMS" <<'PY' || failures=$((failures + 1))
import os, resource, subprocess, sys, threading
from dbms_text import *
binary = sys.argv[1]
LIMIT = 64 << 20
setup = [b"CREATE TABLE t ( k INTEGER ) ;"]
setup += [b"INSERT INTO t VALUES FROM ( %d ) ;" % i for i in range(1000)]
filler = [b"%d" % i + b"f" * 200000 for i in range(400)]  # 80 MB: more than the limit
saves = [b"SAVE s1 ;", b"SAVE s2 ;", b"SAVE s3 ;"]

def limit():
    resource.setrlimit(resource.RLIMIT_AS, (LIMIT, LIMIT))

child = subprocess.Popen([binary], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, preexec_fn=limit)

def read_prompts(out, count):
    """Reads output until it holds count prompts or the program ends."""
    while out.count(PROMPT) < count:
        chunk = os.read(child.stdout.fileno(), 1 << 20)
        if not chunk:
            break
        out += chunk
    return out

def send(data):
    def write():
        try:
            child.stdin.write(data)
            child.stdin.flush()
        except BrokenPipeError:
            pass
    writer = threading.Thread(target=write)
    writer.start()
    return writer

def descriptors():
    try:
        return sorted(os.listdir("/proc/%d/fd" % child.pid))
    except OSError:
        return None

first = setup + filler
writer = send(b"\n".join(first) + b"\n")
out = read_prompts(b"", len(first) + 1)
writer.join()
before = descriptors()
send(b"\n".join(saves) + b"\n").join()
out = read_prompts(out, len(first) + len(saves) + 1)
after = descriptors()
child.stdin.close()
out += child.stdout.read()
err = child.stderr.read()
status = child.wait(timeout=60)

problems = []
if status != 0:
    problems.append("exit status %d" % status)
if err:
    problems.append("wrote to standard error: %r" % err[:300])
answers = segments(out)
logged = [line for line, answer in zip(first, answers) if answer != OUT_OF_MEMORY]
if len(logged) == len(first):
    problems.append("every line was logged: the limit does not bind")
if before is None or after != before:
    problems.append("descriptors open before the SAVEs %s, after %s" % (before, after))
hidden = sorted(n for n in os.listdir(".") if n.startswith("."))
if hidden:
    problems.append("temporary files left: %s" % hidden)
script = b"".join(line + b"\n" for line in logged)
written = 0
for i, answer in enumerate(answers[len(first):len(first) + len(saves)]):
    name = "s%d.txt" % (i + 1)
    if answer == OUT_OF_MEMORY:
        continue  # the SAVE line itself could not be logged, so SAVE never ran
    if answer != echo("SAVE"):
        problems.append("SAVE of %s answered %r" % (name, answer[:200]))
    elif open(name, "rb").read() != script:
        problems.append("%s is not the whole script" % name)
    else:
        written += 1
if written == 0:
    problems.append("no SAVE wrote its script")
for p in problems:
    print("FAIL: save-out-of-memory: " + p)
sys.exit(1 if problems else 0)
PY
finish
