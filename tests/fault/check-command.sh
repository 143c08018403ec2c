#!/usr/bin/env bash
# dbms --check [--json] FILE...: the diagnostics as a compiler prints them and as JSON lines,
# the exit statuses (0 clean or warnings only, 1 errors or a file it cannot read, 2 no file),
# "-" for standard input, a fresh engine a file, SAVE writing nothing, EXIT ending a script and
# a fatal line not ending it; the README's example; and agreement with the transcripts: every
# transcript that runs clean is checked clean, and every one that fails somewhere gets an error.
set -eu
source "$(dirname "$0")/common.bash" "$@"

PYTHONPATH="$HERE" python3 - "$DBMS" "$HERE/../transcripts" <<'PY' || failures=$((failures + 1))
import glob, json, os, re, shutil, subprocess, sys, tempfile
from dbms_text import COMMAND_LINE_USAGE, INVALID

dbms, transcripts = sys.argv[1], sys.argv[2]
failed = 0


def fail(message):
    global failed
    failed += 1
    print("FAIL: " + message)


def check(*args, stdin=b"", cwd=None):
    p = subprocess.run([dbms, "--check", *args], input=stdin, capture_output=True, cwd=cwd,
                       timeout=60)
    return p.returncode, p.stdout, p.stderr


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def expect(name, got, wanted):
    if got != wanted:
        fail("%s: got %r, expected %r" % (name, got, wanted))


def json_lines(out):
    """The diagnostics of --json output; each line must be valid UTF-8 and strict JSON."""
    found = []
    for line in out.split(b"\n")[:-1]:
        try:
            found.append(json.loads(line.decode("utf-8")))
        except ValueError as error:
            fail("not a JSON line (%s): %r" % (error, line))
    return found


# A failure inside a script that OPEN runs comes from running it, with the program's message;
# nothing else is printed, and the marks count characters, not bytes.
inner = b"CREATE TABLE u ( x INTEGER ) ;\nfoo ;\n"
write("inner.txt", inner)
write(b"inn\xc3\xa9r.txt", inner)
write("opens.txt", b"CREATE TABLE a ( x INTEGER ) ;\nOPEN inner ;\nOPEN inn\xc3\xa9r ;\n")
message = INVALID.rstrip(b"\n")
opens_out = (b"opens.txt:2:1: error: " + message + b"\n  OPEN inner ;\n  ^" + b"~" * 11 + b"\n" +
             b"opens.txt:3:1: error: " + message + b"\n  OPEN inn\xc3\xa9r ;\n  ^" + b"~" * 11 +
             b"\n")
expect("opened script", check("opens.txt"), (1, opens_out, b""))

# The text and the JSON forms say the same, block for block: the header, the line as it is, the
# marks under the span, then help and fix when there are.
mistakes = (b"CREATE TABLE people ( id INTEGER , name VARCHAR(20) ) PRIMARY KEY ( id ) ;\n"
            b"INSERT INTO people VALUES FROM ( \"2\" , \"Bo\" ) ;\n"
            b"show people ;\n"
            b"SHOW people\n"
            b"\tx <- project ( nme ) people ;\n"
            b"SHOW peeple ;\n")
write("mistakes.txt", mistakes)
source = mistakes.split(b"\n")
status, text, err = check("mistakes.txt")
expect("mistakes status and stderr", (status, err), (1, b""))
status, out, err = check("--json", "mistakes.txt")
expect("mistakes --json status and stderr", (status, err), (1, b""))
diagnostics = json_lines(out)
lines = text.split(b"\n")
at = 0
for d in diagnostics:
    number, column, length = d["line"], d["column"], d["length"]
    line = source[number - 1]
    header = "mistakes.txt:%d:%d: %s: %s" % (number, column, d["severity"], d["message"])
    marks = "".join("\t" if c == "\t" else " " for c in line[:column - 1].decode())
    marks += "^" + "~" * (max(1, min(length, len(line) - column + 1)) - 1)
    block = [header.encode(), b"  " + line, b"  " + marks.encode()]
    block += [b"help: " + d["help"].encode()] if d["help"] else []
    block += [b"fix: " + d["fix"].encode()] if d["fix"] else []
    expect("text block of line %d" % number, lines[at:at + len(block)], block)
    at += len(block)
expect("text after the last block", lines[at:], [b""])
kinds = {(d["severity"], bool(d["help"]), bool(d["fix"])) for d in diagnostics}
if ("error", True, True) not in kinds or not any(k[0] == "warning" for k in kinds):
    fail("the mistakes should give an error with help and fix and a warning: %r" % kinds)

# Standard input is "-", shown as <stdin>.
expect("standard input", check("-", stdin=mistakes),
       (1, re.sub(rb"(?m)^mistakes\.txt:", b"<stdin>:", text), b""))
expect("standard input, JSON", check("--json", "-", stdin=mistakes),
       (1, out.replace(b'"file":"mistakes.txt"', b'"file":"<stdin>"'), b""))

# A clean script prints nothing and has status 0; SAVE writes no file, nor replaces one.
write("kept.txt", b"CREATE TABLE old ( x INTEGER ) ;\n")
write("clean.txt", b"CREATE TABLE a ( x INTEGER ) ;\nINSERT INTO a VALUES FROM ( 1 ) ;\n"
                   b"SAVE a ;\nSAVE kept ;\nSHOW a ;\n")
expect("clean", check("clean.txt"), (0, b"", b""))
expect("clean, JSON", check("--json", "clean.txt"), (0, b"", b""))
if os.path.exists("a.txt"):
    fail("SAVE wrote a.txt while checking")
expect("a file SAVE would replace", open("kept.txt", "rb").read(),
       b"CREATE TABLE old ( x INTEGER ) ;\n")

# Warnings only: status 0.
write("warns.txt", b"CREATE TABLE a ( x INTEGER ) ;\nSHOW a a ;\n")
status, out, err = check("warns.txt")
expect("warnings only", (status, b": warning: " in out, b": error: " in out, err),
       (0, True, False, b""))

# Options go anywhere among the files; after "--" every word is a file; an option --check does
# not take gets its name and the usage.
expect("--json after the file", check("clean.txt", "--json"), (0, b"", b""))
expect("--json between files", check("warns.txt", "--json", "clean.txt"),
       check("--json", "warns.txt", "clean.txt"))
write("--json", b"foo ;\n")
expect("a file named like an option", check("--", "--json")[0], 1)
expect("unknown option", check("--jsn", "clean.txt"),
       (2, b"", b"dbms: unknown option --jsn\n" + COMMAND_LINE_USAGE))

# No file: the usage on standard error, status 2.
expect("no file", check(), (2, b"", COMMAND_LINE_USAGE))
expect("no file, JSON", check("--json"), (2, b"", COMMAND_LINE_USAGE))

# A file that cannot be read is said in one line, and the other files are checked.
os.mkdir("folder")
expect("missing file", check("missing.txt", "opens.txt"),
       (1, opens_out, b"dbms: cannot read missing.txt: No such file or directory\n"))
expect("folder", check("folder", "clean.txt"),
       (1, b"", b"dbms: cannot read folder: Is a directory\n"))

# Each file starts from an empty catalogue.
write("defines.txt", b"CREATE TABLE d ( x INTEGER ) ;\n")
write("uses.txt", b"INSERT INTO d VALUES FROM ( 1 ) ;\n")
write("both.txt", b"CREATE TABLE d ( x INTEGER ) ;\nINSERT INTO d VALUES FROM ( 1 ) ;\n")
status, out, err = check("--json", "defines.txt", "uses.txt")
expect("files apart", (status, [(d["file"], d["line"], d["severity"]) for d in json_lines(out)]),
       (1, [("uses.txt", 1, "error")]))
expect("files together", check("both.txt"), (0, b"", b""))

# A fatal line is reported and checking goes on; EXIT, also in a script OPEN runs, ends it.
write("quits.txt", b"EXIT ;\n")
for name, script, wanted in [
        ("fatal lines", b"foo ;\nbar ;\n", [1, 2]),
        ("exit", b"foo ;\nEXIT ;\nbar ;\n", [1]),
        ("exit in a script", b"OPEN quits ;\nbar ;\n", [])]:
    status, out, err = check("--json", "-", stdin=script)
    expect(name, (status, [d["line"] for d in json_lines(out) if d["severity"] == "error"]),
           (1 if wanted else 0, wanted))

# Any byte in a file name, a message or a fix comes out as valid JSON.
odd = b"odd-\x01\xff-\xc3\xa9\"\\.txt"
write(odd, b"fo\x01o\xff\"\\ ;\n\x80\xc3 ;\nCREATE TABLE \x7f\xed\xa0\x80 ( x INTEGER ) ;\n")
status, out, err = check("--json", odd)
found = json_lines(out)
expect("odd bytes: status", status, 1)
expect("odd bytes: file names", {d["file"] for d in found}, {"odd-\x01\xff-\xe9\"\\.txt"})
if not {1, 2} <= {d["line"] for d in found}:
    fail("odd bytes: lines 1 and 2 should have diagnostics: %r" % found)

# The README's example prints what the README says it prints.
with open(os.path.join(transcripts, "..", "..", "README.md"), "rb") as f:
    readme = f.read()
section = readme[readme.index(b"\n## Checking scripts\n"):]
section = section[:section.index(b"\n## ", 1)]
example = re.findall(rb"^```text\n(.*?)^```$", section, re.M | re.S)
if len(example) != 3:
    fail("the README's section should hold the script, its output and a JSON line")
else:
    write("pets.txt", example[0])
    expect("README example", check("pets.txt"), (1, example[1], b""))
    status, out, err = check("--json", "pets.txt")
    expect("README JSON line", example[2].rstrip(b"\n") in out.split(b"\n"), True)

# The transcripts: one whose expected output holds no failure message and whose status is 0 is
# checked without an error; one with a failure message, or status 1, gets at least one error.
MARKS = [b"Failure to", b"FAILURE TO", b"Syntax error!", b"ERROR!", b"Incorrect type matching",
         b"Too many values", b"Too few values", b"Not a valid command",
         b"Projection syntax incorrect", b"Rename syntax incorrect",
         b"Attribute type is not an INTEGER", b"is neither an attribute nor a literal",
         b"is not a comparison operator", b"is not an integer"]
generated = tempfile.mkdtemp(dir=".")
cases = glob.glob(transcripts + "/**/*.in", recursive=True)
for gen in glob.glob(transcripts + "/**/*.gen", recursive=True):
    subprocess.run([sys.executable, gen, generated], check=True)
    cases.append(os.path.join(generated, os.path.basename(gen)[:-4] + ".in"))
groups = {"clean": 0, "failing": 0}
for case in sorted(cases):
    base = case[:-3]
    with open(base + ".out", "rb") as f:
        output = f.read()
    status = 0
    if os.path.exists(base + ".status"):
        status = int(open(base + ".status").read())
    failing = status != 0 or any(m in output for m in MARKS)
    groups["failing" if failing else "clean"] += 1
    scratch = tempfile.mkdtemp(dir=".")
    if os.path.isdir(base + ".before"):
        shutil.copytree(base + ".before", scratch, dirs_exist_ok=True)
    got, out, err = check("--json", os.path.abspath(case), cwd=scratch)
    errors = [(d["line"], d["message"]) for d in json_lines(out) if d["severity"] == "error"]
    name = os.path.relpath(case, transcripts) if case.startswith(transcripts) else case
    if err or got != (1 if errors else 0):
        fail("%s: status %d with %d errors, standard error %r" % (name, got, len(errors), err))
    if failing and not errors:
        fail("%s fails when it runs, but was checked without an error" % name)
    if not failing and errors:
        fail("%s runs clean, but was checked with errors: %r" % (name, errors[:3]))
if not all(groups.values()):
    fail("a group of transcripts is empty: %r" % groups)
sys.exit(1 if failed else 0)
PY
finish
