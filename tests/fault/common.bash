# Sourced by the fault tests: `source common.bash "$@"` after `set -eu`.
# Gives each test a scratch folder (removed at the end) as its working directory, the binary
# under test as $DBMS, and helpers to run it and to report.

[ $# -ge 1 ] || { echo "usage: $0 /path/to/dbms"; exit 2; }
DBMS="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
[ -x "$DBMS" ] || { echo "not an executable: $DBMS"; exit 2; }
SANITIZED="${DBMS_SANITIZED:-0}"
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/dbms-fault.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
PROMPT='Enter DBMS Commands: '
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# run_dbms NAME INPUT_FILE [SECONDS]: runs the binary on the input in the current folder with
# standard output in NAME.out and standard error in NAME.err; sets $status (124 on a time-out).
# Standard error must stay empty.
run_dbms() {
  local name="$1" input="$2" seconds="${3:-60}"
  status=0
  timeout -k 5 "$seconds" "$DBMS" <"$input" >"$name.out" 2>"$name.err" || status=$?
  if [ "$status" = 124 ] || [ "$status" = 137 ]; then
    fail "$name: did not finish within $seconds s"
  fi
  if [ -s "$name.err" ]; then
    fail "$name: wrote to standard error:"
    head -c 2000 "$name.err"
    echo
  fi
}

# expect_status NAME WANTED
expect_status() {
  [ "$status" = "$2" ] || fail "$1: exit status $status, expected $2"
}

# expect_same NAME EXPECTED_FILE ACTUAL_FILE: byte-for-byte, with the first difference shown.
expect_same() {
  if [ ! -f "$3" ]; then
    fail "$1: $3 is missing"
  elif ! cmp -s "$2" "$3"; then
    fail "$1: output differs from the expected bytes ($(cmp "$2" "$3" 2>&1 | head -1))"
    python3 - "$2" "$3" <<'PY'
import sys
a, b = (open(p, "rb").read() for p in sys.argv[1:3])
i = next((k for k in range(min(len(a), len(b))) if a[k] != b[k]), min(len(a), len(b)))
start = max(0, i - 40)
print("  first difference at byte %d; from byte %d:" % (i, start))
print("  expected: %r" % a[start:i + 80])
print("  actual:   %r" % b[start:i + 80])
PY
  fi
}

# finish: the test's verdict.
finish() {
  if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) failed"
    exit 1
  fi
  echo "all checks passed"
  exit 0
}
