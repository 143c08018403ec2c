#!/usr/bin/env bash
# dbms --check in bounded memory: the "did you mean" search over a relation of a 20,000-character
# name, and a 100 MB word without ";", under an address-space limit that the run of the same
# script fits in easily. Neither may report "out of memory" for a line that runs, and the word
# is checked in seconds within 1 GB (its output alone is 300 MB). Skipped on the sanitizer
# build, whose shadow memory does not fit a limit.
set -eu
source "$(dirname "$0")/common.bash" "$@"
if [ "$SANITIZED" = 1 ]; then
  echo "skipped: the sanitizer build reserves more address space than the limit"
  exit 77
fi

python3 - <<'PY'
name = "n" * 20000
with open("long.txt", "w") as f:
    f.write("CREATE TABLE %s ( k INTEGER ) ;\n" % name)
    f.write("SHOW %sm ;\n" % name[1:])
    f.write("x <- select ( k > 1 ) %s ;\n" % name)
with open("word.txt", "w") as f:
    f.write("w" * 100_000_000 + "\n")
PY

# limited NAME KB SECONDS FILE: --check of FILE under the limit; sets $status.
limited() {
  local name="$1" kb="$2" seconds="$3" file="$4"
  status=0
  (ulimit -v "$kb"; exec timeout -k 5 "$seconds" "$DBMS" --check "$file") \
    >"$name.out" 2>"$name.err" || status=$?
  [ "$status" = 124 ] || [ "$status" = 137 ] && fail "$name: did not finish within $seconds s"
  [ -s "$name.err" ] && fail "$name: wrote to standard error: $(head -c 300 "$name.err")"
  grep -q "out of memory" "$name.out" && fail "$name: reports out of memory"
  true
}

limited long 2000000 60 long.txt
expect_status long 0
[ "$(grep -c '^long.txt:' long.out)" = 1 ] && grep -q '^long.txt:2:6: warning: no relation' long.out ||
  fail "long: expected the one warning of the SHOW, got: $(cut -c1-120 long.out)"

limited word 1000000 30 word.txt
expect_status word 1
head -n 1 word.out | grep -q '^word.txt:1:100000001: error: the statement does not end in' ||
  fail "word: expected the missing \";\", got: $(head -c 200 word.out)"
finish
