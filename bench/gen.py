#!/usr/bin/env python3
"""Workload generator for the dbms benchmark.

Every workload is written twice: as a dbms console script (one statement per
line, every token between blanks) and as the equivalent SQL script for
`sqlite3 :memory:` (plain INSERT lines, one per row, as a user would paste
them). Each operator workload names a load-only twin, the same loading lines
without the operator, so that the operator's own cost is the difference of
the two timings.

The module also holds a small Python model of what each workload leaves
behind (bench/check.py compares dbms and sqlite3 against it).

Usage: python3 bench/gen.py [--n 10000,100000] [--only select,union] [--list]
Files land in bench/out/<hash of this file>/, so editing the generator
invalidates the cache by itself.
"""

import argparse
import hashlib
import math
import os
import random
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
OUT_ROOT = os.path.join(HERE, "out")

# Data vocabulary. Values hold no blanks and no quotes, so they stay one token.
# "Ann" and "Rome" are frequent on purpose: the select condition keeps about
# half of the rows. "Oslo" never occurs in the data, so UPDATE changes cells.
OTHER_NAMES = ["Bob", "Cleo", "Dan", "Eva", "Finn", "Gus", "Hana", "Ivo",
               "Jon", "Kim", "Lea", "Max", "Nia", "Otto", "Pia"]
OTHER_CITIES = ["Paris", "Lima", "Cairo", "Delhi", "Tokyo", "Quito", "Bern",
                "Accra", "Hanoi"]
P_ANN = 0.30
P_ROME = 0.50

PEOPLE_COLS = ("id", "name", "city")
CROSS_A_COLS = ("aid", "aname", "acity")
CROSS_B_COLS = ("bid", "bname", "bcity")


def _person(rng, ident):
    name = "Ann" if rng.random() < P_ANN else rng.choice(OTHER_NAMES)
    city = "Rome" if rng.random() < P_ROME else rng.choice(OTHER_CITIES)
    return (str(ident), name, city)


def people_rows(n):
    """n rows with the ids 0..n-1 in a shuffled order."""
    rng = random.Random("people:%d" % n)
    ids = list(range(n))
    rng.shuffle(ids)
    return [_person(rng, i) for i in ids]


def pair_rows(n):
    """Relations a and b of n rows each; half of b's rows are rows of a."""
    rng = random.Random("pair:%d" % n)
    ids = list(range(n))
    rng.shuffle(ids)
    a = [_person(rng, i) for i in ids]
    shared = rng.sample(a, n // 2)
    fresh = [_person(rng, i) for i in range(n, n + (n - n // 2))]
    b = shared + fresh
    rng.shuffle(b)
    return a, b


def join_rows(n):
    """Relations a and b of n rows each whose keys match one to one: a's ids and b's bids are
    0..n-1, each in a shuffled order of its own."""
    rng = random.Random("join:%d" % n)
    ids = list(range(n))
    rng.shuffle(ids)
    a = [_person(rng, i) for i in ids]
    rng.shuffle(ids)
    b = [_person(rng, i) for i in ids]
    return a, b


def cross_side(n):
    """Side length of the cross product: isqrt(n) rows on each side."""
    return math.isqrt(n)


def cross_rows(n):
    m = cross_side(n)
    rng = random.Random("cross:%d" % n)
    return [_person(rng, i) for i in range(m)], [_person(rng, i) for i in range(m)]


def select_k(n):
    """id > K keeps 80% of the ids."""
    return n // 5


def third_k(n):
    """id > K hits the n // 3 highest ids."""
    return n - n // 3 - 1


# ---------------------------------------------------------------- setups

def setup_tables(setup, n):
    """List of (table name, column names, rows) that a setup loads."""
    if setup == "people":
        return [("people", PEOPLE_COLS, people_rows(n))]
    if setup == "pair":
        a, b = pair_rows(n)
        return [("a", PEOPLE_COLS, a), ("b", PEOPLE_COLS, b)]
    if setup == "six":
        # Six distinct relations holding the rows of a, b, a, b, a, b.
        a, b = pair_rows(n)
        return [(t, PEOPLE_COLS, a if i % 2 == 0 else b) for i, t in enumerate(SIX)]
    if setup == "joinpair":
        a, b = join_rows(n)
        return [("a", PEOPLE_COLS, a), ("b", CROSS_B_COLS, b)]
    if setup == "crosspair":
        a, b = cross_rows(n)
        return [("a", CROSS_A_COLS, a), ("b", CROSS_B_COLS, b)]
    raise ValueError(setup)


def dbms_create(table, cols):
    body = " , ".join("%s %s" % (c, "INTEGER" if i == 0 else "VARCHAR(20)")
                      for i, c in enumerate(cols))
    return "CREATE TABLE %s ( %s ) PRIMARY KEY ( %s ) ;" % (table, body, cols[0])


def dbms_insert(table, row):
    return 'INSERT INTO %s VALUES FROM ( %s , "%s" , "%s" ) ;' % ((table,) + row)


def sql_create(table, cols):
    body = ", ".join("%s %s" % (c, "INTEGER" if i == 0 else "VARCHAR(20)")
                     for i, c in enumerate(cols))
    return "CREATE TABLE %s (%s, PRIMARY KEY (%s));" % (table, body, cols[0])


def sql_insert(table, row):
    return "INSERT INTO %s VALUES (%s, '%s', '%s');" % ((table,) + row)


# ---------------------------------------------------------------- workloads

class Workload:
    def __init__(self, name, setup, dbms_op, sql_op, twin, probe, what,
                 sql_txn=False, listed=True, timed=None):
        self.name = name
        self.setup = setup
        self.dbms_op = dbms_op      # n -> list of dbms lines after the load
        self.sql_op = sql_op        # n -> list of SQL lines after the load
        self.twin = twin            # name of the load-only twin, or None
        self.probe = probe          # relation that holds the workload's result
        self.what = what            # one-line description
        self.sql_txn = sql_txn      # sqlite3 loads inside BEGIN ... COMMIT
        self.listed = listed        # False for the twins that only serve others
        # How many of the last top-level dbms statements the operator time sums (all op lines
        # by default); the in-process timer reports one time per statement.
        self.timed = timed


def _none(n):
    return []


def _select_dbms(n):
    return ['x <- select ( id > "%d" && city == "Rome" || name == "Ann" ) people ;'
            % select_k(n)]


def _select_and_dbms(n):
    return ['x <- select ( id > "%d" && city == "Rome" ) people ;' % select_k(n)]


def _select_and_sql(n):
    return ["CREATE TABLE x AS SELECT * FROM people WHERE id > %d AND city = 'Rome';"
            % select_k(n)]


# Five nested unions over the pair: a + ( b + ( a + ( b + ( a + b ) ) ) ). dbms meets each of
# the two relations again and skips it, so this measures one union of two relations against
# the peers' six-way UNION.
UNION5_DBMS = "x <- a + ( b + ( a + ( b + ( a + b ) ) ) ) ;"
UNION5_SQL = ("CREATE TABLE x AS SELECT * FROM a UNION SELECT * FROM b UNION SELECT * FROM a "
              "UNION SELECT * FROM b UNION SELECT * FROM a UNION SELECT * FROM b;")

# The same union over six distinct relations of those rows: every operand is read.
SIX = ("a", "b", "c", "d", "e", "f")
UNION6_DBMS = "x <- a + ( b + ( c + ( d + ( e + f ) ) ) ) ;"
UNION6_SQL = "CREATE TABLE x AS %s;" % " UNION ".join("SELECT * FROM %s" % t for t in SIX)

# The join a course writes: a select of equal keys over the cross product.
JOIN_DBMS = "x <- select ( id == bid ) ( a * b ) ;"
JOIN_SQL = "CREATE TABLE x AS SELECT * FROM a JOIN b ON a.id = b.bid;"


def _insert_rel_dbms(n):
    return [dbms_create("y", PEOPLE_COLS), "INSERT INTO y VALUES FROM RELATION people ;"]


def _insert_rel_sql(n):
    return [sql_create("y", PEOPLE_COLS), "INSERT INTO y SELECT * FROM people;"]


def _select_sql(n):
    return ["CREATE TABLE x AS SELECT * FROM people WHERE id > %d AND "
            "(city = 'Rome' OR name = 'Ann');" % select_k(n)]


WORKLOADS = {}
for _w in [
    Workload("load", "people", _none, _none, None, "people",
             "N INSERT lines into a 3-column relation"),
    Workload("load-txn", "people", _none, _none, None, "people",
             "as load; the sqlite3 script wraps the INSERTs in one transaction",
             sql_txn=True),
    Workload("union", "pair", lambda n: ["x <- a + b ;"],
             lambda n: ["CREATE TABLE x AS SELECT * FROM a UNION SELECT * FROM b;"],
             "pair-load", "x", "x <- a + b ; a and b hold N rows each, half of b is in a"),
    Workload("diff", "pair", lambda n: ["x <- a - b ;"],
             lambda n: ["CREATE TABLE x AS SELECT * FROM a EXCEPT SELECT * FROM b;"],
             "pair-load", "x", "x <- a - b ; same data as union"),
    Workload("select", "people", _select_dbms, _select_sql, "load", "x",
             "id > N/5 && ( city == Rome || name == Ann ) over N rows"),
    Workload("cross", "crosspair", lambda n: ["x <- a * b ;"],
             lambda n: ["CREATE TABLE x AS SELECT * FROM a, b;"],
             "cross-load", "x", "x <- a * b ; isqrt(N) rows on each side"),
    Workload("show", "people", lambda n: ["SHOW people ;"],
             lambda n: ["SELECT * FROM people;"], "load", "people",
             "prints all N rows"),
    Workload("update", "people",
             lambda n: ['UPDATE people SET ( city = "Oslo" ) WHERE ( id > "%d" ) ;'
                        % third_k(n)],
             lambda n: ["UPDATE people SET city = 'Oslo' WHERE id > %d;" % third_k(n)],
             "load", "people", "sets city on the N/3 highest ids"),
    Workload("delete", "people",
             lambda n: ['DELETE FROM people WHERE ( id > "%d" ) ;' % third_k(n)],
             lambda n: ["DELETE FROM people WHERE id > %d;" % third_k(n)],
             "load", "people", "removes the N/3 highest ids"),
    Workload("project", "people", lambda n: ["x <- project ( id city ) people ;"],
             lambda n: ["CREATE TABLE x AS SELECT id, city FROM people;"], "load", "x",
             "keeps two of the three columns of N rows"),
    Workload("rename", "people", lambda n: ["x <- rename ( i n c ) people ;"],
             lambda n: ["CREATE TABLE x AS SELECT id AS i, name AS n, city AS c FROM people;"],
             "load", "x", "renames the three columns of N rows"),
    Workload("union5-repeats", "pair", lambda n: [UNION5_DBMS], lambda n: [UNION5_SQL],
             "pair-load", "x", "five nested unions of a and b, each met three times"),
    Workload("union6", "six", lambda n: [UNION6_DBMS], lambda n: [UNION6_SQL], "six-load",
             "x", "five nested unions of six distinct relations (the rows of a, b, a, b, a, b)"),
    Workload("join", "joinpair", lambda n: [JOIN_DBMS], lambda n: [JOIN_SQL], "join-load",
             "x", "select ( id == bid ) ( a * b ) ; N rows a side, keys matching one to one"),
    Workload("select-and", "people", _select_and_dbms, _select_and_sql, "load", "x",
             "id > N/5 && city == Rome over N rows"),
    Workload("insert-rel", "people", _insert_rel_dbms, _insert_rel_sql, "load", "y",
             "CREATE TABLE y, then INSERT INTO y VALUES FROM RELATION people"),
    # The session is saved (as the script sess.txt / the dump sess.sql), its relation dropped,
    # and the saved session opened again; the operator time is that of the OPEN alone.
    Workload("open", "people", lambda n: ["SAVE sess ;", "CLOSE people ;", "OPEN sess ;"],
             lambda n: [".once sess.sql", ".dump", "DROP TABLE people;", ".timer on",
                        ".read sess.sql"],
             "load", "people", "SAVE, CLOSE and OPEN of the loaded session", timed=1),
    Workload("pair-load", "pair", _none, _none, None, "b",
             "load-only twin of union and diff", listed=False),
    Workload("cross-load", "crosspair", _none, _none, None, "b",
             "load-only twin of cross", listed=False),
    Workload("six-load", "six", _none, _none, None, "f",
             "load-only twin of union6", listed=False),
    Workload("join-load", "joinpair", _none, _none, None, "b",
             "load-only twin of join", listed=False),
]:
    WORKLOADS[_w.name] = _w

LISTED = [w for w in WORKLOADS if WORKLOADS[w].listed]


# ---------------------------------------------------------------- model

def _union(first, second):
    """Rows of first, then the rows of second not held already."""
    out = list(first)
    seen = set(first)
    for r in second:
        if r not in seen:
            seen.add(r)
            out.append(r)
    return out


def model(name, n):
    """Rows of the workload's probe relation after the workload, in the row
    order that dbms defines (each row a tuple of cell texts)."""
    w = WORKLOADS[name]
    tables = {t: rows for t, _, rows in setup_tables(w.setup, n)}
    if name in ("load", "load-txn", "show", "pair-load", "cross-load", "six-load",
                "join-load", "rename", "insert-rel", "open"):
        return tables["people" if name in ("rename", "insert-rel", "open") else w.probe]
    if name == "project":
        return [(r[0], r[2]) for r in tables["people"]]
    if name == "select-and":
        k = select_k(n)
        return [r for r in tables["people"] if int(r[0]) > k and r[2] == "Rome"]
    if name in ("union5-repeats", "union6"):
        a, b = tables["a"], tables["b"]
        return _union(a, _union(b, _union(a, _union(b, _union(a, b)))))
    if name == "join":
        b_of = {}
        for r in tables["b"]:
            b_of.setdefault(r[0], []).append(r)
        return [ra + rb for ra in tables["a"] for rb in b_of.get(ra[0], [])]
    if name == "union":
        return _union(tables["a"], tables["b"])
    if name == "diff":
        drop = set(tables["b"])
        return [r for r in tables["a"] if r not in drop]
    if name == "cross":
        return [ra + rb for ra in tables["a"] for rb in tables["b"]]
    if name == "select":
        k = select_k(n)
        work = [r for r in tables["people"] if int(r[0]) > k]
        left = [r for r in work if r[2] == "Rome"]
        right = [r for r in work if r[1] == "Ann"]
        return _union(left, right)
    k = third_k(n)
    if name == "update":
        return [(r[0], r[1], "Oslo") if int(r[0]) > k else r for r in tables["people"]]
    if name == "delete":
        return [r for r in tables["people"] if int(r[0]) <= k]
    raise ValueError(name)


def result_rows(name, n):
    """Size of the work: result rows, or rows hit by update/delete."""
    if name == "update" or name == "delete":
        return n // 3
    return len(model(name, n))


# ---------------------------------------------------------------- writing

def _cache_dir():
    """bench/out/<hash of this file>; the folders of older versions go."""
    with open(os.path.abspath(__file__), "rb") as f:
        tag = hashlib.sha256(f.read()).hexdigest()[:10]
    if os.path.isdir(OUT_ROOT):
        for old in os.listdir(OUT_ROOT):
            path = os.path.join(OUT_ROOT, old)
            if (old != tag and len(old) == 10 and os.path.isdir(path)
                    and all(c in "0123456789abcdef" for c in old)):
                shutil.rmtree(path)
    return os.path.join(OUT_ROOT, tag)


def write_scripts(name, n, dbms_path, sql_path, probe=False):
    w = WORKLOADS[name]
    tables = setup_tables(w.setup, n)
    with open(dbms_path + ".tmp", "w") as d, open(sql_path + ".tmp", "w") as s:
        for t, cols, _ in tables:
            d.write(dbms_create(t, cols) + "\n")
            s.write(sql_create(t, cols) + "\n")
        if w.sql_txn:
            s.write("BEGIN;\n")
        for t, _, rows in tables:
            d.writelines(dbms_insert(t, r) + "\n" for r in rows)
            s.writelines(sql_insert(t, r) + "\n" for r in rows)
        if w.sql_txn:
            s.write("COMMIT;\n")
        for line in w.dbms_op(n):
            d.write(line + "\n")
        ops = w.sql_op(n)
        if ops and not probe and ".timer on" not in ops:
            # sqlite3's own timer for the operator alone: a "Run Time:" line per statement.
            s.write(".timer on\n")
        for line in ops:
            if line != ".timer on" or not probe:
                s.write(line + "\n")
        if probe:
            d.write("SHOW %s ;\n" % w.probe)
            s.write("SELECT * FROM %s;\n" % w.probe)
    os.replace(dbms_path + ".tmp", dbms_path)
    os.replace(sql_path + ".tmp", sql_path)


def scripts(name, n, probe=False):
    """Paths (dbms script, SQL script) of a workload, generated when missing.
    With probe=True the scripts end by printing the probe relation."""
    d = _cache_dir()
    os.makedirs(d, exist_ok=True)
    stem = os.path.join(d, "%s-%d%s" % (name, n, "-probe" if probe else ""))
    dbms_path, sql_path = stem + ".dbms", stem + ".sql"
    if not (os.path.exists(dbms_path) and os.path.exists(sql_path)):
        write_scripts(name, n, dbms_path, sql_path, probe)
    return dbms_path, sql_path


def csv_files(setup, n):
    """[(table, column names, path)] of CSV files holding a setup's rows (no value holds a comma
    or a quote), generated when missing; the DuckDB side loads these."""
    d = _cache_dir()
    os.makedirs(d, exist_ok=True)
    out = []
    for table, cols, _ in setup_tables(setup, 0):
        out.append((table, cols, os.path.join(d, "%s-%d-%s.csv" % (setup, n, table))))
    if not all(os.path.exists(path) for _, _, path in out):
        for (table, _, rows), (_, _, path) in zip(setup_tables(setup, n), out):
            with open(path + ".tmp", "w") as f:
                f.writelines(",".join(r) + "\n" for r in rows)
            os.replace(path + ".tmp", path)
    return out


def parse_list(text, allowed=None):
    items = [x.strip() for x in text.split(",") if x.strip()]
    if allowed is not None:
        bad = [x for x in items if x not in allowed]
        if bad:
            sys.exit("unknown workload(s): %s (known: %s)" % (", ".join(bad), ", ".join(allowed)))
    return items


def parse_ns(text):
    out = []
    for x in text.split(","):
        x = x.strip().lower()
        if not x:
            continue
        if x.startswith("1e"):
            out.append(10 ** int(x[2:]))
        else:
            out.append(int(float(x)))
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--n", default="10000,100000,1000000")
    ap.add_argument("--only", default=",".join(LISTED))
    ap.add_argument("--probe", action="store_true",
                    help="also write the scripts that end by printing the result")
    ap.add_argument("--list", action="store_true", help="list the workloads and exit")
    args = ap.parse_args()
    if args.list:
        for name in LISTED:
            w = WORKLOADS[name]
            print("%-9s twin=%-10s %s" % (name, w.twin or "-", w.what))
        return
    for n in parse_ns(args.n):
        for name in parse_list(args.only, list(WORKLOADS)):
            names = [name] + ([WORKLOADS[name].twin] if WORKLOADS[name].twin else [])
            for x in names:
                for p in ([False, True] if args.probe else [False]):
                    dp, sp = scripts(x, n, p)
                    print(dp)
                    print(sp)


if __name__ == "__main__":
    main()
