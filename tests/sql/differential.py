#!/usr/bin/env python3
"""The SQL writer against the real engines.

Every transcript script (tests/transcripts/*/*.in, run from a folder holding its .before files),
the README's statement blocks and the script of its section on SQL, and the generated programs are run as dbms --check runs them and translated into each dialect
by sql_reference (the writer of dbms --sql). Each translation runs in a fresh database of its
engine: PostgreSQL on a private server this test starts with initdb and pg_ctl on a Unix socket
in its own temporary folder (as the postgres user when run as root) and stops at the end, the
sqlite3 program, and DuckDB through the benchmark's node package (build/duckdb, installed by
bench/duckdb/install.sh). Every relation the program leaves (the first of each name) must be a
table of that name with its columns in order and its rows as a bag, and no other table may be
left; a refusal must give one of the listed reasons. An engine that is missing is skipped with a
line naming what is missing; with none present the test is skipped (status 77).

Usage: differential.py SQL_REFERENCE [--generated N] [--seed S] [--engines postgres,sqlite,duckdb]
"""

import argparse
import collections
import json
import os
import random
import re
import shutil
import sqlite3
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
HERE = os.path.dirname(os.path.abspath(__file__))

# The reasons a line may be refused for (README, "Moving to SQL").
REASONS = [
    "a relation without columns has no table",
    "the value is a relation without columns, which has no table",
    "the relation has two columns named",
    "are one name, as case is ignored",
    "is longer than the 63 bytes a name may have",
    "names beginning with sqlite_ are reserved",
    "names beginning with pg_ are the system's",
    "is the name of a system column",
    "a text holds a NUL byte or bytes that are not UTF-8",
]


# ---- programs ---------------------------------------------------------------------------------

def generated_program(rng):
    """A random script of every statement and operator, with the quirks the writer must follow:
    repeated rows, integers written otherwise than plainly, texts with quotes, names used twice,
    missing names, unions of relations that are not union-compatible, fatal lines."""
    columns_pool = ["id", "a", "b", "name", "city"]
    texts = ['"Ann"', '"Bo"', '"Rome"', '"7"', '"O\'Neil"', '"x"', '"a-b"']
    plain = rng.random() < 0.6  # no integers written otherwise: INTEGER columns stay INTEGER
    tables = {}  # name -> [(column, is_integer)]
    lines = []
    names = ["t%d" % i for i in range(4)]

    def integer():
        if not plain and rng.random() < 0.15:
            return rng.choice(["007", "+5", "-0", "12x"[:2], "0"])
        return str(rng.randint(-2, 9))

    def value(is_integer):
        return integer() if is_integer else rng.choice(texts)

    def known():
        return list(tables) or ["t0"]

    def name():
        if rng.random() < 0.015:
            return "nosuch"
        return rng.choice(known())

    def cols_of(n):
        return tables.get(n) or [("id", True)]

    def condition(cols):
        parts = []
        for _ in range(rng.randint(1, 3)):
            col, is_integer = rng.choice(cols)
            if is_integer and rng.random() < 0.6:
                op = rng.choice(["<", ">", "<=", ">=", "==", "!="])
            else:
                op = rng.choice(["==", "!="]) if rng.random() < 0.97 else "<"
            r = rng.random()
            if r < 0.25:
                right = rng.choice(cols)[0]
            elif is_integer:
                right = integer() if rng.random() < 0.8 else '"3"'
            else:
                right = rng.choice(texts)
            if rng.random() < 0.03:
                right = "bogus"
            parts.append("%s %s %s" % (col, op, right))
        text = parts[0]
        for part in parts[1:]:
            text += " %s %s" % (rng.choice(["&&", "||"]), part)
        return text

    def expression(depth):
        """(tokens, columns) of an expression; columns as the program would give them, roughly."""
        n = name()
        cols = cols_of(n)
        if depth <= 0 or rng.random() < 0.25:
            return n, cols
        kind = rng.choice(["select", "project", "rename", "+", "-", "*", "+", "-"])
        if kind in ("+", "-", "*"):
            others = [t for t in known() if [c for c, _ in cols_of(t)] == [c for c, _ in cols]]
            right_name = rng.choice(others) if others and rng.random() < 0.8 else name()
            if rng.random() < 0.3 and depth > 1:
                inner, inner_cols = expression(depth - 1)
                right = "( %s )" % inner if inner != n or True else inner
            else:
                right, inner_cols = right_name, cols_of(right_name)
            if kind == "*":
                # Mostly without repeated column names, which no table can hold.
                names_left = {c for c, _ in cols}
                disjoint = [t for t in known()
                            if not names_left & {c for c, _ in cols_of(t)}]
                if disjoint and rng.random() < 0.9:
                    right = rng.choice(disjoint)
                    inner_cols = cols_of(right)
                else:
                    # Renamed apart first: "(" opens an operation, and rename is none.
                    other = rng.choice(known())
                    inner_cols = [("k%d" % i, t) for i, (_, t) in enumerate(cols_of(other))]
                    right = "r%d" % len(lines)
                    lines.append("%s <- rename ( %s ) %s ;" % (
                        right, " , ".join(c for c, _ in inner_cols), other))
                return "%s * %s" % (n, right), cols + inner_cols
            return "%s %s %s" % (n, kind, right), cols
        if rng.random() < 0.4 and depth > 1:
            inner, cols = expression(depth - 1)
            # Inside "(" a select's or project's operand is an operation: a name first.
            if kind == "rename" or inner.split()[0] in tables:
                operand = "( %s )" % inner
            else:
                operand, cols = n, cols_of(n)
        else:
            operand = n
        if kind == "select":
            return "select ( %s ) %s" % (condition(cols), operand), cols
        if kind == "project":
            chosen = rng.sample(cols, rng.randint(1, len(cols)))
            return "project ( %s ) %s" % (" , ".join(c for c, _ in chosen), operand), chosen
        pool = columns_pool + ["k", "v", "w"]
        fresh = (rng.sample(pool, len(cols)) if len(cols) <= len(pool)
                 else ["c%d" % i for i in range(len(cols))])
        renamed = [(f, t) for f, (_, t) in zip(fresh, cols)]
        if rng.random() < 0.03:
            renamed = [(renamed[0][0], t) for _, t in cols]
        if rng.random() < 0.05:
            renamed = renamed[:-1] or renamed + renamed
        return "rename ( %s ) %s" % (" , ".join(c for c, _ in renamed), operand), renamed

    for _ in range(rng.randint(2, 4)):
        n = rng.choice(names[:3])
        cols = rng.sample(columns_pool, rng.randint(1, 3))
        decl = [(c, rng.random() < 0.5) for c in cols]
        if n in tables and rng.random() < 0.7:
            decl = tables[n]
        lines.append("CREATE TABLE %s ( %s ) PRIMARY KEY ( %s ) ;" % (
            n, " , ".join("%s %s" % (c, "INTEGER" if t else "VARCHAR(10)") for c, t in decl),
            decl[0][0]))
        tables.setdefault(n, decl)
    for _ in range(rng.randint(4, 25)):
        r = rng.random()
        n = name()
        cols = cols_of(n)
        if r < 0.35:
            row = [value(t) for _, t in cols]
            for _ in range(rng.randint(1, 3)):
                lines.append("INSERT INTO %s VALUES FROM ( %s ) ;" % (n, " , ".join(row)))
                if rng.random() < 0.5:
                    row = [value(t) for _, t in cols]
        elif r < 0.6:
            target = rng.choice(["q%d" % i for i in range(5)] + known())
            tokens, qcols = expression(rng.randint(1, 3))
            lines.append("%s <- %s ;" % (target, tokens))
            if target not in tables:
                tables[target] = qcols
        elif r < 0.67:
            tokens, _ = expression(rng.randint(1, 2))
            lines.append("INSERT INTO %s VALUES FROM RELATION %s ;" % (n, tokens))
        elif r < 0.77:
            col, t = rng.choice(cols)
            lines.append("UPDATE %s SET ( %s = %s ) WHERE ( %s ) ;" % (
                n, col, value(t) if rng.random() < 0.9 else '"text"', condition(cols)))
        elif r < 0.85:
            lines.append("DELETE FROM %s WHERE ( %s ) ;" % (n, condition(cols)))
        elif r < 0.93:
            if rng.random() < 0.5:
                lines.append("SHOW %s ;" % n)
            else:
                lines.append("SHOW ( %s ) ;" % expression(2)[0])
        elif r < 0.97:
            lines.append("CLOSE %s ;" % n)
            tables.pop(n, None)
        else:
            lines.append(rng.choice(["show %s ;" % n, "SAVE s ;", "EXIT ;", "%s <- ;" % n]))
    return "\n".join(lines) + "\n"


def jobs(work, generated, seed):
    """(folder, script) pairs: every transcript from a folder of its .before files, then the
    generated programs."""
    found = []
    transcripts = os.path.join(ROOT, "tests", "transcripts")
    for group in sorted(os.listdir(transcripts)):
        folder = os.path.join(transcripts, group)
        for case in sorted(os.listdir(folder)):
            if not case.endswith(".in"):
                continue
            place = os.path.join(work, "transcripts", group, case[:-3])
            before = os.path.join(folder, case[:-3] + ".before")
            if os.path.isdir(before):
                shutil.copytree(before, place, symlinks=True)
            else:
                os.makedirs(place)
            shutil.copyfile(os.path.join(folder, case), os.path.join(place, "_script.in"))
            found.append((place, "_script.in", "%s/%s" % (group, case)))
    # The README's statement blocks and the script of its section on SQL.
    with open(os.path.join(ROOT, "README.md")) as readme:
        text = readme.read()
    blocks = re.findall(r"```dbms\n(.*?)```", text, re.S)
    section = text[text.index("## Moving to SQL"):]
    blocks.append(re.search(r"```text\n(.*?)```", section, re.S).group(1))
    place = os.path.join(work, "readme")
    os.makedirs(place)
    for i, block in enumerate(blocks):
        script = "block%d.txt" % i
        with open(os.path.join(place, script), "w") as out:
            out.write(block)
        found.append((place, script, "README/" + script))
    rng = random.Random(seed)
    place = os.path.join(work, "generated")
    os.makedirs(place)
    for i in range(generated):
        script = "program%d.txt" % i
        with open(os.path.join(place, script), "w") as out:
            out.write(generated_program(rng))
        found.append((place, script, "generated/" + script))
    return found


# ---- engines ----------------------------------------------------------------------------------

def statements(sql):
    return [line for line in sql.split("\n") if line and not line.startswith("--")]


def quoted(name):
    return '"' + name.replace('"', '""') + '"'


class Sqlite:
    name = "sqlite"

    def __init__(self, work):
        self.program = shutil.which("sqlite3")
        self.missing = None if self.program else "sqlite3 not found (Debian package sqlite3)"
        self.path = os.path.join(work, "sqlite.db")

    def run_all(self, cases):
        results = []
        for sql, tables in cases:
            if os.path.exists(self.path):
                os.remove(self.path)
            done = subprocess.run([self.program, "-bail", self.path], input=sql.encode(),
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            result = {"error": None, "tables": [], "dump": {}}
            if done.returncode != 0:
                result["error"] = done.stderr.decode(errors="replace")
                results.append(result)
                continue
            db = sqlite3.connect(self.path)
            try:
                result["tables"] = [row[0] for row in db.execute(
                    "SELECT name FROM sqlite_master WHERE type = 'table'")]
                for table in tables:
                    cursor = db.execute("SELECT * FROM " + quoted(table))
                    result["dump"][table] = {
                        "columns": [d[0] for d in cursor.description],
                        "rows": [[str(cell) for cell in row] for row in cursor]}
            except sqlite3.Error as error:
                result["error"] = str(error)
            db.close()
            results.append(result)
        return results

    def stop(self):
        pass


class Duckdb:
    name = "duckdb"

    def __init__(self, work):
        self.modules = os.path.join(ROOT, "build", "duckdb")
        package = os.path.join(self.modules, "node_modules", "@duckdb", "node-api")
        if not shutil.which("node"):
            self.missing = "node not found (Debian package nodejs)"
        elif not os.path.isdir(package):
            self.missing = "its node package is not installed (bash bench/duckdb/install.sh)"
        else:
            self.missing = None

    def run_all(self, cases):
        feed = "".join(json.dumps({"statements": statements(sql), "tables": tables}) + "\n"
                       for sql, tables in cases)
        done = subprocess.run(["node", os.path.join(HERE, "duckdb_runner.mjs"), self.modules],
                              input=feed.encode(), capture_output=True, check=True)
        return [json.loads(line) for line in done.stdout.decode().splitlines()]

    def stop(self):
        pass


class Postgres:
    name = "postgres"

    def __init__(self, work):
        self.folder = os.path.join(work, "postgres")
        self.started = False
        self.count = 0
        tools = {}
        for tool in ("initdb", "pg_ctl", "psql"):
            tools[tool] = shutil.which(tool) or next(
                (os.path.join(d, tool) for d in sorted(
                    os.path.join("/usr/lib/postgresql", v, "bin")
                    for v in (os.listdir("/usr/lib/postgresql")
                              if os.path.isdir("/usr/lib/postgresql") else []))
                 if os.path.exists(os.path.join(d, tool))), None)
        lacking = [tool for tool, path in tools.items() if path is None]
        self.missing = ("%s not found (Debian package postgresql)" % ", ".join(lacking)
                        if lacking else None)
        self.tools = tools
        self.port = str(50000 + os.getpid() % 10000)

    def as_owner(self, command):
        # The server refuses to run as root: then it runs as the postgres user.
        if os.geteuid() == 0:
            return ["runuser", "-u", "postgres", "--"] + command
        return command

    def start(self):
        os.makedirs(self.folder)
        if os.geteuid() == 0:
            shutil.chown(self.folder, "postgres", "postgres")
        data = os.path.join(self.folder, "data")
        subprocess.run(self.as_owner([self.tools["initdb"], "-D", data, "-U", "postgres",
                                      "-E", "UTF8", "--locale=C", "-A", "trust", "--no-sync"]),
                       check=True, capture_output=True)
        options = "-k %s -c listen_addresses='' -p %s -F" % (self.folder, self.port)
        subprocess.run(self.as_owner([self.tools["pg_ctl"], "-D", data, "-o", options, "-w",
                                      "-l", os.path.join(self.folder, "log"), "start"]),
                       check=True, capture_output=True)
        self.started = True

    def run_all(self, cases):
        if not self.started:
            self.start()
        results = []
        for sql, tables in cases:
            self.count += 1
            schema = "p%d" % self.count
            script = ["\\o /dev/null", "CREATE SCHEMA %s;" % schema,
                      "SET search_path TO %s;" % schema, sql, "\\o",
                      "SELECT json_agg(table_name) FROM information_schema.tables "
                      "WHERE table_schema = current_schema();"]
            for table in tables:
                literal = "'" + table.replace("'", "''") + "'"
                script.append(
                    "SELECT json_build_object('columns', (SELECT json_agg(column_name::text "
                    "ORDER BY ordinal_position) FROM information_schema.columns WHERE "
                    "table_schema = current_schema() AND table_name = %s), 'rows', "
                    "(SELECT json_agg(row_to_json(x.*)) FROM %s AS x));" % (literal, quoted(table)))
            done = subprocess.run(
                [self.tools["psql"], "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-h",
                 self.folder, "-p", self.port, "-U", "postgres", "-d", "postgres"],
                input="\n".join(script).encode(), capture_output=True)
            result = {"error": None, "tables": [], "dump": {}}
            if done.returncode != 0:
                result["error"] = done.stderr.decode(errors="replace")
                results.append(result)
                continue
            out = done.stdout.decode().split("\n")
            result["tables"] = json.loads(out[0]) if out[0] else []
            for table, line in zip(tables, out[1:]):
                got = json.loads(line)
                result["dump"][table] = {
                    "columns": got["columns"] or [],
                    "rows": [[str(cell) for cell in row.values()] for row in got["rows"] or []]}
            results.append(result)
        return results

    def stop(self):
        if self.started:
            subprocess.run(self.as_owner([self.tools["pg_ctl"], "-D",
                                          os.path.join(self.folder, "data"), "-m", "immediate",
                                          "stop"]), capture_output=True)


# ---- comparison -------------------------------------------------------------------------------

def differences(expected, result):
    """What the engine's tables lack or hold beyond the program's relations."""
    if result["error"]:
        return ["the SQL failed: " + result["error"].strip()]
    found = []
    names = [relation["name"] for relation in expected]
    if sorted(result["tables"]) != sorted(names):
        found.append("tables %s, the program holds %s" % (sorted(result["tables"]), sorted(names)))
    for relation in expected:
        got = result["dump"].get(relation["name"])
        if got is None:
            continue
        if got["columns"] != relation["columns"]:
            found.append("%s: columns %s, the program's %s" % (
                relation["name"], got["columns"], relation["columns"]))
        rows = collections.Counter(tuple(row) for row in got["rows"])
        held = collections.Counter(tuple(row) for row in relation["rows"])
        if rows != held:
            found.append("%s: rows %s, the program's %s" % (
                relation["name"], sorted(rows.elements()), sorted(held.elements())))
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("reference")
    parser.add_argument("--generated", type=int, default=1000)
    parser.add_argument("--seed", type=int, default=31)
    parser.add_argument("--engines", default="postgres,sqlite,duckdb")
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="dbms-sql-")
    os.chmod(work, 0o755)
    engines = []
    for kind in (Postgres, Sqlite, Duckdb):
        if kind.name not in args.engines.split(","):
            continue
        engine = kind(os.path.join(work))
        if engine.missing:
            print("sql/differential: %s skipped: %s" % (kind.name, engine.missing))
        else:
            engines.append(engine)
    if not engines:
        shutil.rmtree(work, ignore_errors=True)
        return 77

    failures = []
    try:
        cases = jobs(work, args.generated, args.seed)
        feed = "".join("%s\t%s\n" % (folder, script) for folder, script, _ in cases)
        done = subprocess.run([args.reference], input=feed.encode(), capture_output=True,
                              check=True)
        translations = [json.loads(line) for line in done.stdout.decode().splitlines()]
        assert len(translations) == len(cases), done.stderr.decode()
        for engine in engines:
            runnable = []
            refused = collections.Counter()
            for (_, _, shown), translation in zip(cases, translations):
                sql = translation["sql"][engine.name]
                if sql["refusals"]:
                    for refusal in sql["refusals"]:
                        reason = next((r for r in REASONS if r in refusal), None)
                        if reason is None:
                            failures.append("%s %s: refused for no listed reason: %s" % (
                                engine.name, shown, refusal))
                        refused[reason] += 1
                    continue
                runnable.append((shown, translation["relations"], sql["text"]))
            results = engine.run_all(
                [(text, [r["name"] for r in relations]) for _, relations, text in runnable])
            mismatches = 0
            for (shown, relations, text), result in zip(runnable, results):
                found = differences(relations, result)
                if found:
                    mismatches += 1
                    failures.append("%s %s:\n  %s\n--- SQL:\n%s" % (
                        engine.name, shown, "\n  ".join(found), text))
            print("sql/differential: %s: %d programs, %d ran to the same relations, %d "
                  "mismatches, %d refused (%s)" % (
                      engine.name, len(cases), len(runnable) - mismatches, mismatches,
                      len(cases) - len(runnable),
                      ", ".join("%s: %d" % (r, n) for r, n in refused.most_common()) or "none"))
    finally:
        for engine in engines:
            engine.stop()
    for failure in failures[:20]:
        print(failure)
    if not failures:
        shutil.rmtree(work, ignore_errors=True)
    else:
        print("sql/differential: %d failures; the programs are kept in %s" % (len(failures), work))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
