#pragma once
// A script as SQL: every statement written as the SQL that leaves, in a fresh database of
// PostgreSQL, SQLite or DuckDB, the relations the script leaves (the first relation of each
// name, as a table of that name with its columns in order and its rows as a bag). The script is
// followed as it runs, as dbms --check runs it: on an engine of the writer's own with its output
// dropped, SAVE writing nothing and OPEN replaying the scripts it names; each line is read
// against the catalogue as it stands before it runs, and an expression is translated from its
// tree, never computed. A line that no SQL of the dialect follows exactly is refused, with the
// reason.

#include <cstddef>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "language/Checker.h"
#include "storage/DBEngine.h"

enum class SqlDialect { kPostgres, kSqlite, kDuckdb };

// The dialect of a name as --dialect takes it (postgres, sqlite, duckdb).
std::optional<SqlDialect> sqlDialectNamed(std::string_view name);

// A line refused: the script it belongs to (an OPENed script's file for the lines it replays),
// the line's number there and its bytes, and the diagnostic that says why.
struct SqlRefusal {
  std::string file;
  size_t number = 0;
  std::string line;
  Diagnostic diagnostic;
};

// The SQL of a script: one text a line given to add (the SQL of the lines it replays, for an
// OPEN), each statement on a line of its own; and the refusals, in order.
struct SqlTranslation {
  std::vector<std::string> pieces;
  std::vector<SqlRefusal> refusals;
  // Every piece in turn.
  std::string text() const;
};

// The lines of a script, as a pipe feeds them (each with its file and number), written as SQL.
// INTEGER columns are INTEGER columns of SQL unless a cell of one is ever written otherwise
// than as a plain 32-bit integer (007, +5, a text set by UPDATE, a union of an INTEGER column
// with a text column): then every column of the script is text, and orderings read a cell's
// integer as the program does.
SqlTranslation translateToSql(const std::vector<ScriptLine>& lines, SqlDialect dialect);

// dbms --sql [--dialect=NAME] FILE...: the files ("-" is standard input) read in turn as one
// script, its SQL printed to out; each refusal goes to err as dbms --check reports an error,
// and then nothing is printed to out. Returns 0, or 1 when a line was refused or a file could
// not be read.
int writeSqlScripts(const std::vector<std::string>& paths, SqlDialect dialect, std::ostream& out,
                    std::ostream& err);

inline constexpr char kSqlUsage[] =
    "usage: dbms --sql [--dialect=postgres|sqlite|duckdb] FILE...   (- is standard input)\n";
// dbms --sql with its arguments (those after --sql): returns the exit status; 2 for a usage
// error, which prints kSqlUsage to err.
int sqlCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

// The SQL of a session so far, from the lines its engine logged (an OPEN's own line left out,
// as the lines it replayed are logged after it), and with statement not empty of that line
// alone, run after them: the text to print, which is the refusals as dbms --check reports
// them (FILE "session", or "line" for the statement) when a line is refused.
std::string sqlOfSession(const DBEngine& engine, std::string_view statement, SqlDialect dialect);
// The SQL of the latest line the engine logged, translated with the lines before it: its text,
// or its refusals as above. For the page's SQL view of the line just run.
std::string sqlOfLatestLine(const DBEngine& engine, SqlDialect dialect);
// \sql at the terminal, its words given: [--dialect=NAME] [STATEMENT...] (the statement's
// words joined by blanks). The text to print, or none for a dialect it does not know.
std::optional<std::string> sqlOfConsoleCommand(const DBEngine& engine,
                                               const std::vector<std::string>& words);
