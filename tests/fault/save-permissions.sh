#!/usr/bin/env bash
# What SAVE may replace, and what the replaced file keeps. A script the user may not write (a
# read-only file of their own; another user's file in a folder they may write) is refused with
# the reason and left as it was. A replaced script keeps its owner and group where the process
# may give them, and never the set-user-ID and set-group-ID bits. A symbolic link is followed:
# the file it names is replaced (or, for a dangling link, created) and the link stays a link.
# As root the refusals run as nobody, when the test can become nobody; else they are skipped.
set -eu
source "$(dirname "$0")/common.bash" "$@"

PYTHONPATH="$HERE" python3 - <<'PY'
from dbms_text import *
made = b"CREATE TABLE t ( k INTEGER ) ;\n"
def saves(*names):
    lines = made + b"".join(b"SAVE %s ;\n" % b(n) for n in names)
    return lines
refusals = [echo("CREATE"), echo("SAVE") + save_failed("ro", "Permission denied"),
            echo("SAVE") + save_failed("other", "Permission denied")]
open("refused.in", "wb").write(saves("ro", "other"))
open("refused.expected", "wb").write(session(*refusals))
open("refused-own.in", "wb").write(saves("ro"))
open("refused-own.expected", "wb").write(session(*refusals[:2]))
open("kept.in", "wb").write(saves("given", "link", "dangle"))
open("kept.expected", "wb").write(session(echo("CREATE"), echo("SAVE"), echo("SAVE"), echo("SAVE")))
open("script.expected", "wb").write(made)
PY
echo old >old.expected

# Refusals: ro.txt is the user's own, read-only; other.txt belongs to root. Only root can give
# a file to another user, so a test run by another user tries ro.txt alone.
if as_other_user; then
  refused=refused
  if [ -z "$AS_OTHER" ]; then
    refused=refused-own
    echo "skipped another user's script: only root can make a file that belongs to another user"
  fi
  cp old.expected ro.txt
  cp old.expected other.txt
  chmod 444 ro.txt
  chmod 644 other.txt
  if [ -n "$AS_OTHER" ]; then
    chmod 777 .
    chown 65534:65534 ro.txt
  fi
  run_dbms_as_other $refused $refused.in 20
  expect_status $refused 0
  expect_same $refused $refused.expected $refused.out
  expect_same "the read-only script" old.expected ro.txt
  [ -z "$AS_OTHER" ] || expect_same "another user's script" old.expected other.txt
  [ "$(stat -c %a ro.txt)" = 444 ] || fail "ro.txt changed its mode"
  chmod 755 .
else
  echo "skipped the refusals: $NO_OTHER"
fi

# given.txt: another owner (where we may give files away) and set-ID bits.
cp old.expected given.txt
chmod 6755 given.txt 2>/dev/null || chmod 4755 given.txt
if [ "$(id -u)" = 0 ]; then chown 65534:65534 given.txt; chmod 6755 given.txt; fi
owner_before=$(stat -c %u:%g given.txt)
mkdir real
cp old.expected real/target.txt
ln -s real/target.txt link.txt
ln -s real/new.txt dangle.txt
run_dbms kept kept.in 20
expect_status kept 0
expect_same kept kept.expected kept.out
expect_same "the replaced script" script.expected given.txt
[ "$(stat -c %a given.txt)" = 755 ] || fail "given.txt has mode $(stat -c %a given.txt), expected 755"
[ "$(stat -c %u:%g given.txt)" = "$owner_before" ] ||
  fail "given.txt changed owner from $owner_before to $(stat -c %u:%g given.txt)"
[ -L link.txt ] && [ "$(readlink link.txt)" = real/target.txt ] || fail "link.txt is no longer the link"
expect_same "the file behind the link" script.expected real/target.txt
[ -L dangle.txt ] || fail "dangle.txt is no longer a link"
expect_same "the file the dangling link names" script.expected real/new.txt
leftover=$(find . -mindepth 1 -name '.*' | sort)
[ -z "$leftover" ] || fail "temporary files left behind: $leftover"
finish
