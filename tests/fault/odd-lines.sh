#!/usr/bin/env bash
# Lines the console must take in its stride: lines of several megabytes, binary and NUL bytes
# inside names and values (and script names), carriage returns, and a last line without a
# line break. Each case
# is compared byte for byte with the output it must give; nothing may reach standard error.
set -eu
source "$(dirname "$0")/common.bash" "$@"

PYTHONPATH="$HERE" python3 - <<'PY'
from dbms_text import *

cases = {}

def case(name, lines, outputs, status=0, final_break=True):
    data = b"\n".join(lines) + (b"\n" if final_break else b"")
    expected = session(*outputs)
    if status != 0:
        expected = expected[: -len(PROMPT)]  # the run ends inside the line
    cases[name] = (data, expected, status)

# A statement of 4 MB whose value is one 3 MB cell, and a 4 MB line without its ";".
big = b"v" * (3 << 20)
case("long-lines",
     [b"CREATE TABLE t ( c VARCHAR(8) ) ;",
      b"INSERT INTO t VALUES FROM ( \"" + big + b"\" ) ;" + b" " * (1 << 20),
      b"SHOW t ;",
      b"SHOW " + b"x" * (4 << 20)],
     [echo("CREATE"), echo("INSERT"),
      echo("SHOW") + relation("t", column("c", "VARCHAR(8)", [big])),
      MISSING_SEMICOLON])

# Names and values made of bytes that are no white space: controls, high bytes, NUL. A name
# holding NUL is not the name before the NUL.
name = bytes(range(1, 9)) + b"\x0e\x1f\x7f\x80\xfe\xff"
case("binary-bytes",
     [b"CREATE TABLE " + name + b" ( k INTEGER v VARCHAR(4) ) ;",
      b"INSERT INTO " + name + b" VALUES FROM ( 7 , \"\x01\xff\x00\" ) ;",
      b"SHOW " + name + b" ;",
      b"CREATE TABLE a\x00b ( x VARCHAR(2) ) ;",
      b"INSERT INTO a\x00b VALUES FROM ( \"p\x00q\" ) ;",
      b"SHOW a ;",
      b"SHOW a\x00b ;",
      b"\x00\x00\x00",
      b"\x00"],
     [echo("CREATE"), echo("INSERT"),
      echo("SHOW") + relation(name, column("k", "INTEGER", [b"7"]),
                              column("v", "VARCHAR(4)", [b"\x01\xff\x00"])),
      echo("CREATE"), echo("INSERT"),
      echo("SHOW") + relation("TEMP"),
      echo("SHOW") + relation(b"a\x00b", column("x", "VARCHAR(2)", [b"p\x00q"])),
      MISSING_SEMICOLON, MISSING_SEMICOLON])

# Carriage returns end no line but separate tokens; the last line has no line break.
case("line-ends",
     [b"CREATE TABLE t ( k INTEGER ) ;\r",
      b"INSERT INTO t VALUES FROM ( 1 ) ;\r\r",
      b"\r",
      b"SHOW t ;"],
     [echo("CREATE"), echo("INSERT"), MISSING_SEMICOLON,
      echo("SHOW") + relation("t", column("k", "INTEGER", [b"1"]))],
     final_break=False)
case("only-a-last-line", [b"SHOW t ;"], [echo("SHOW") + relation("TEMP")], final_break=False)

# A script name holding NUL names no file, not the file named by the part before the NUL.
open("notes", "wb").write(b"CREATE TABLE t ( k INTEGER ) ;\n")
open("notes.txt", "wb").write(b"CREATE TABLE t ( k INTEGER ) ;\n")
case("nul-in-script-name",
     [b"OPEN notes\x00 ;", b"OPEN notes\x00.txt ;", b"SHOW t ;"],
     [echo("OPEN"), echo("OPEN"), echo("SHOW") + relation("TEMP")])

# A line of NUL bytes and ";" is neither a statement nor a query: the run ends there.
case("nul-word-ends-the-run", [b"\x00 ;", b"SHOW t ;"], [INVALID], status=1)

for name, (data, expected, status) in cases.items():
    open(name + ".in", "wb").write(data)
    open(name + ".expected", "wb").write(expected)
    open(name + ".status", "w").write(str(status))
PY

for input in *.in; do
  name="${input%.in}"
  run_dbms "$name" "$input" 60
  expect_status "$name" "$(cat "$name.status")"
  expect_same "$name" "$name.expected" "$name.out"
done
finish
