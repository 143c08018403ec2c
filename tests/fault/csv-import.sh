#!/usr/bin/env bash
# dbms --import [--blanks=CHAR] FILE NAME [KEYCOLUMN] on the command line: it prints nothing
# (with --blanks, the import's line), reads no input and writes NAME.txt, which OPEN replays to
# the relation that the same rows typed as statements give. A refused file, a wrong call and a
# script that cannot be written end with a status other than 0 and a line on standard error,
# and leave an earlier NAME.txt as it was.
set -eu
source "$(dirname "$0")/common.bash" "$@"

printf '\xef\xbb\xbfid,name,city,code\r\n3,"Ann","Rome,IT",007\r\n-1,"say""hi""",,12\r\n20,bo,"""",x' \
  >people.csv
cat >typed.txt <<'TXT'
CREATE TABLE people ( id INTEGER , name VARCHAR(7) , city VARCHAR(7) , code VARCHAR(3) ) PRIMARY KEY ( id ) ;
INSERT INTO people VALUES FROM ( 3 , "Ann" , "Rome,IT" , "007" ) ;
INSERT INTO people VALUES FROM ( -1 , "say"hi"" , "" , "12" ) ;
INSERT INTO people VALUES FROM ( 20 , "bo" , """ , "x" ) ;
TXT

# Standard input is a line that would end the program with status 1 if it were read.
status=0
echo "nonsense ;" | "$DBMS" --import people.csv people id >import.out 2>import.err || status=$?
expect_status import 0
[ ! -s import.out ] || fail "--import printed on standard output: $(head -c 300 import.out)"
[ ! -s import.err ] || fail "--import wrote to standard error: $(head -c 300 import.err)"
expect_same "the written script" typed.txt people.txt

# OPEN of the script and the typed statements show the same relation.
{ echo "OPEN people ;"; echo "SHOW people ;"; } >replay.in
{ cat typed.txt; echo "SHOW people ;"; } >typed.in
run_dbms replay replay.in
run_dbms typed typed.in
# What SHOW printed is what follows its echo; the same for both runs if the relations are.
for run in replay typed; do
  python3 -c 'import sys
sys.stdout.buffer.write(open(sys.argv[1], "rb").read().rsplit(b"Command: SHOW\n", 1)[1])' \
    "$run.out" >"$run.show"
done
grep -q 'say"hi"' typed.show || fail "the typed lines did not show the relation"
expect_same "SHOW after OPEN of the imported script" typed.show replay.show

# Refusals: nothing on standard output, the reason on standard error, people.txt untouched.
cp people.txt before.txt
printf 'id,name\n1,a b\n' >blank.csv
refuse() {  # NAME WANTED_STATUS WANTED_ERROR ARGS...: ARGS after "--import"
  local name="$1" wanted="$2" message="$3"
  shift 3
  status=0
  "$DBMS" --import "$@" </dev/null >"$name.out" 2>"$name.err" || status=$?
  expect_status "$name" "$wanted"
  [ ! -s "$name.out" ] || fail "$name: printed on standard output: $(head -c 300 "$name.out")"
  [ "$(cat "$name.err")" = "$message" ] ||
    fail "$name: standard error holds: $(head -c 300 "$name.err")"
}
F="Failure to import:"
N="; nothing was imported."
refuse blank 1 \
  "$F blank.csv, line 2, column 2 (name): the cell holds whitespace, which a value cannot hold$N" \
  blank.csv people
refuse missing 1 "$F cannot read none.csv (No such file or directory)$N" none.csv people
refuse no-key 1 "$F people.csv: the file has no column named nope to be the key$N" \
  people.csv people nope
refuse two-words 1 "$F the name and the key column must be one word each$N" people.csv "my people"
expect_same "people.txt after the refusals" before.txt people.txt

# --blanks=_ writes each blank of a cell as _ and says in how many cells; a bad CHAR gets the
# usage with status 2.
printf 'id,name\r\n1,"ann lee"\r\n2,"b o b"\r\n3,cy\r\n' >spaced.csv
status=0
"$DBMS" --import --blanks=_ spaced.csv spaced </dev/null >spaced.out 2>spaced.err || status=$?
expect_status spaced 0
[ ! -s spaced.err ] || fail "--blanks wrote to standard error: $(head -c 300 spaced.err)"
[ "$(cat spaced.out)" = \
  "Imported 3 rows into spaced: id INTEGER, name VARCHAR(7). Blanks written as _: 2 cells." ] ||
  fail "--blanks printed: $(head -c 300 spaced.out)"
grep -qxF 'INSERT INTO spaced VALUES FROM ( 2 , "b_o_b" ) ;' spaced.txt ||
  fail "the script does not hold the cell with _: $(head -c 300 spaced.txt)"
PYTHONPATH="$HERE" python3 -c 'from dbms_text import *
open("usage.expected", "wb").write(COMMAND_LINE_USAGE)'
: >empty
status=0
"$DBMS" --import --blanks=ab spaced.csv bad </dev/null >bad-char.out 2>bad-char.err || status=$?
expect_status bad-char 2
expect_same "a bad --blanks on standard output" empty bad-char.out
[ "$(head -n 1 bad-char.err)" = "dbms: Bad option --blanks=ab: 2 bytes are named; CHAR is one \
printable ASCII byte other than the blank and the double quote." ] ||
  fail "a bad --blanks does not say what is wrong: $(head -n 1 bad-char.err)"
tail -n +2 bad-char.err >bad-char.usage
expect_same "a bad --blanks on standard error" usage.expected bad-char.usage
[ ! -e bad.txt ] || fail "a bad --blanks wrote bad.txt"
# Each kind of value that cannot stand in for blanks gets its own reason.
for value in '"' ' ' $'\xc3\xa9' '' $'\x7f' $'\t' $'\xe9' x; do
  word="--blanks=$value"
  [ "$value" = x ] && word=--blanksx
  status=0
  "$DBMS" --import "$word" spaced.csv bad </dev/null >/dev/null 2>bad-value.err || status=$?
  expect_status "bad value $word" 2
  head -n 1 bad-value.err | cut -d: -f2-3 | cut -d";" -f1
done >reasons.out
printf '%s\n' \
  ' Bad option --blanks=": a double quote would end a value' \
  ' Bad option --blanks= : a blank cannot stand for itself' \
  $' Bad option --blanks=\xc3\xa9: a character of 2 bytes is named' \
  ' Bad option --blanks=: no byte is named' \
  ' Bad option --blanks=\x7f: a control byte is not printable' \
  $' Bad option --blanks=\t: a tab is whitespace, as the blank is' \
  ' Bad option --blanks=\xe9: a byte outside ASCII is part of a character' \
  ' Bad option --blanksx: the option is written --blanks=CHAR' >reasons.expected
expect_same "the reasons for bad --blanks values" reasons.expected reasons.out

# An import whose script would replace the file it reads is refused before anything is
# written, whatever link leads to that file; the file stays as it was.
printf 'id,name\n1,a\n' >data.txt
cp data.txt data.before
ln -s data.txt linked.csv
ln data.txt hard.csv
for source in data.txt linked.csv hard.csv; do
  refuse "self-$source" 1 \
    "$F the script data.txt would replace $source, the file being imported (choose another name)$N" \
    "$source" data
done
expect_same "the CSV after an import that would replace it" data.before data.txt

mkdir dir.txt
refuse unwritable 1 "$F could not write dir.txt (Is a directory)." people.csv dir
[ "$(ls -A | grep -c '^\.')" = 0 ] || fail "a temporary file was left: $(ls -A | grep '^\.')"
finish
