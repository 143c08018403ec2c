#!/usr/bin/env bash
# dbms --check and the files it probes: a script named on the command line that is a FIFO with
# no writer, or a device that never ends, is refused at once as not a regular file; OPEN of such
# a file inside a checked script is reported as the run reports it, without waiting; OPEN of a
# script that exists but cannot be read gets the run's error and no warning that it is missing.
set -eu
source "$(dirname "$0")/common.bash" "$@"

mkfifo fifo.txt
ln -s /dev/zero zero.txt
printf 'OPEN fifo ;\nOPEN zero ;\nCREATE TABLE t ( k INTEGER ) ;\n' >opens.txt

# check NAME SECONDS ARGS...: --check with its standard error in NAME.err; sets $status.
check() {
  local name="$1" seconds="$2"
  shift 2
  status=0
  timeout -k 5 "$seconds" "$DBMS" --check "$@" </dev/null >"$name.out" 2>"$name.err" || status=$?
  if [ "$status" = 124 ] || [ "$status" = 137 ]; then fail "$name: did not finish in $seconds s"; fi
}

for target in fifo.txt zero.txt; do
  check "$target" 10 "$target"
  expect_status "$target" 1
  printf 'dbms: cannot read %s: not a regular file\n' "$target" >"$target.expected"
  expect_same "$target" "$target.expected" "$target.err"
  [ -s "$target.out" ] && fail "$target: diagnostics for a file that was not read"
done

check opens 10 opens.txt
expect_status opens 1
cat >opens.expected <<'EOF'
opens.txt:1:1: error: Failure to open: fifo.txt (not a regular file).
  OPEN fifo ;
  ^~~~~~~~~~~
opens.txt:2:1: error: Failure to open: zero.txt (not a regular file).
  OPEN zero ;
  ^~~~~~~~~~~
EOF
expect_same opens opens.expected opens.out

if as_other_user; then
  printf 'CREATE TABLE s ( k INTEGER ) ;\n' >secret.txt
  chmod 000 secret.txt
  printf 'OPEN secret ;\n' >reads.txt
  chmod 644 reads.txt
  status=0
  $AS_OTHER "$OTHER_DBMS" --check reads.txt >secret.out 2>secret.err || status=$?
  expect_status secret 1
  grep -q 'Failure to open: secret.txt (Permission denied)' secret.out ||
    fail "secret: the run's error is not reported: $(cat secret.out)"
  grep -q 'there is no script' secret.out && fail "secret: a script that exists is called missing"
else
  echo "skipped the unreadable script: $NO_OTHER"
fi
finish
