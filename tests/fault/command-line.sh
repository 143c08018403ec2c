#!/usr/bin/env bash
# The command line: --help (or -h) prints the usage and reads no input; an argument the program
# does not know, and --import with the wrong number of words, get the usage on standard error
# with status 2, print nothing on standard output and read no input.
set -eu
source "$(dirname "$0")/common.bash" "$@"

PYTHONPATH="$HERE" python3 - <<'PY'
from dbms_text import *
open("usage.expected", "wb").write(COMMAND_LINE_USAGE)
open("unknown.expected", "wb").write(UNKNOWN_ARGUMENT + b"--bogus\n" + COMMAND_LINE_USAGE)
open("input.in", "wb").write(b"CREATE TABLE t ( k INTEGER ) ;\nSAVE t ;\n")
PY
: >empty

# NAME WANTED_STATUS WANTED_STDOUT WANTED_STDERR ARGS...
case_of() {
  local name="$1" wanted="$2" out="$3" err="$4"
  shift 4
  status=0
  timeout -k 5 20 "$DBMS" "$@" <input.in >"$name.out" 2>"$name.err" || status=$?
  expect_status "$name" "$wanted"
  expect_same "$name stdout" "$out" "$name.out"
  expect_same "$name stderr" "$err" "$name.err"
}
case_of help 0 usage.expected empty --help
case_of h 0 usage.expected empty -h
case_of unknown 2 empty unknown.expected --bogus
case_of import-words 2 empty usage.expected --import people.csv
[ ! -e t.txt ] || fail "a run that should read no input ran its statements (t.txt was saved)"
finish
