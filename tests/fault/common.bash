# Sourced by the fault tests: `source common.bash "$@"` after `set -eu`.
# Gives each test a scratch folder (removed at the end) as its working directory, the binary
# under test as $DBMS, and helpers to run it and to report.

[ $# -ge 1 ] || { echo "usage: $0 /path/to/dbms"; exit 2; }
DBMS="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
[ -x "$DBMS" ] || { echo "not an executable: $DBMS"; exit 2; }
SANITIZED="${DBMS_SANITIZED:-0}"
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/dbms-fault.XXXXXX")"
OTHER_BIN=""  # where as_other_user copies the binary
trap 'rm -rf "$WORK" ${OTHER_BIN:+"$OTHER_BIN"}' EXIT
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
  ${RUN_AS:-} timeout -k 5 "$seconds" "${RUN_DBMS:-$DBMS}" <"$input" >"$name.out" 2>"$name.err" ||
    status=$?
  if [ "$status" = 124 ] || [ "$status" = 137 ]; then
    fail "$name: did not finish within $seconds s"
  fi
  if [ -s "$name.err" ]; then
    fail "$name: wrote to standard error:"
    head -c 2000 "$name.err"
    echo
  fi
}

# as_other_user: for the part of a test that needs a user other than root. As root it makes
# run_dbms_as_other run the binary as nobody: from a copy, since the clone may lie in a folder
# only root may enter (root's home, a fresh `mktemp -d`), in the scratch folder, opened to
# nobody. As another user run_dbms_as_other is run_dbms. Returns 1, with the reason in
# $NO_OTHER, when root cannot become nobody or nobody cannot run the copy there.
AS_OTHER=""
OTHER_DBMS="$DBMS"
as_other_user() {
  [ "$(id -u)" = 0 ] || return 0
  local become="setpriv --reuid=65534 --regid=65534 --clear-groups"
  if ! command -v setpriv >/dev/null || ! $become true 2>/dev/null; then
    NO_OTHER="running as root and cannot become another user (setpriv)"
    return 1
  fi
  [ -n "$OTHER_BIN" ] || OTHER_BIN="$(mktemp -d "${TMPDIR:-/tmp}/dbms-other.XXXXXX")"
  cp "$DBMS" "$OTHER_BIN/dbms"
  chmod 755 "$OTHER_BIN" "$WORK"
  if ! $become sh -c 'cd "$1" && "$2" </dev/null >/dev/null' - "$WORK" "$OTHER_BIN/dbms" 2>/dev/null; then
    NO_OTHER="nobody cannot run a copy of the binary in $OTHER_BIN from $WORK"
    return 1
  fi
  AS_OTHER="$become"
  OTHER_DBMS="$OTHER_BIN/dbms"
}

# run_dbms_as_other NAME INPUT_FILE [SECONDS]: run_dbms as the user as_other_user chose; the
# input and output files are opened by this shell.
run_dbms_as_other() {
  RUN_AS="$AS_OTHER" RUN_DBMS="$OTHER_DBMS" run_dbms "$@"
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
