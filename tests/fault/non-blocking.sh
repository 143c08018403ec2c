#!/usr/bin/env bash
# Standard input and output that another process made non-blocking (the flag belongs to the
# shared pipe): input that is not there yet must be waited for, not taken for its end, and
# output that the reader has not taken yet must be waited for, not given up on. A writer that
# sends the lines in slow pieces and a reader that starts late see exactly the bytes a blocking
# run prints.
set -eu
source "$(dirname "$0")/common.bash" "$@"

PYTHONPATH="$HERE" python3 - "$DBMS" <<'PY' || failures=$((failures + 1))
import fcntl, os, select, subprocess, sys, time
binary = sys.argv[1]
lines = [b"CREATE TABLE t ( k INTEGER v VARCHAR(40) ) ;"]
lines += [b"INSERT INTO t VALUES FROM ( %d , \"%s\" ) ;" % (i, b"x" * 30) for i in range(2000)]
lines += [b"SHOW t ;"] * 5 + [b"SHOW t"]
data = b"\n".join(lines) + b"\n"

reference = subprocess.run([binary], input=data, capture_output=True, timeout=60)

def nonblocking(fd):
    fcntl.fcntl(fd, fcntl.F_SETFL, fcntl.fcntl(fd, fcntl.F_GETFL) | os.O_NONBLOCK)

in_r, in_w = os.pipe()
out_r, out_w = os.pipe()
nonblocking(in_r)
nonblocking(out_w)
child = subprocess.Popen([binary], stdin=in_r, stdout=out_w, stderr=subprocess.PIPE)
os.close(in_r)
os.close(out_w)
# Half the lines in pieces with pauses, so that reads find nothing; no reading meanwhile, so
# that the output pipe fills and writes find no room.
pieces = [data[i:i + 4096] for i in range(0, len(data) // 2, 4096)]
problems = []
rest = data[sum(map(len, pieces)):]
out = b""
try:
    for piece in pieces:
        os.write(in_w, piece)
        time.sleep(0.02)
    time.sleep(0.5)
except BrokenPipeError:
    problems.append("the program stopped reading while input was still to come")
    rest = b""
while rest:
    # The rest as the reader takes output, without blocking on either side.

    r, w, _ = select.select([out_r], [in_w], [], 30)
    if out_r in r:
        out += os.read(out_r, 65536)
    if in_w in w:
        try:
            rest = rest[os.write(in_w, rest[:65536]):]
        except BrokenPipeError:
            problems.append("the program stopped reading while input was still to come")
            break
os.close(in_w)
while True:
    chunk = os.read(out_r, 65536)
    if not chunk:
        break
    out += chunk
status = child.wait(timeout=60)
err = child.stderr.read()
if status != reference.returncode:
    problems.append("exit status %d, a blocking run gives %d" % (status, reference.returncode))
if err:
    problems.append("wrote to standard error: %r" % err[:500])
if out != reference.stdout:
    problems.append("printed %d bytes, a blocking run prints %d; they differ" % (len(out), len(reference.stdout)))
for p in problems:
    print("FAIL: non-blocking: " + p)
sys.exit(1 if problems else 0)
PY
finish
