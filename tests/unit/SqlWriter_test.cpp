#include "sql/SqlWriter.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<ScriptLine> script(const std::string& text) {
  std::vector<ScriptLine> lines;
  std::istringstream in(text);
  std::string line;
  size_t number = 0;
  while (std::getline(in, line)) lines.push_back(ScriptLine{"s.txt", ++number, line});
  return lines;
}

std::string sql(const std::string& text, SqlDialect dialect = SqlDialect::kPostgres) {
  const SqlTranslation translation = translateToSql(script(text), dialect);
  std::string refusals;
  for (const SqlRefusal& r : translation.refusals) {
    refusals += r.file + ":" + std::to_string(r.number) + ":" +
                std::to_string(r.diagnostic.column + 1) + ": " + r.diagnostic.message + "\n";
  }
  return refusals.empty() ? translation.text() : refusals;
}

const std::string kTables =
    "CREATE TABLE a ( id INTEGER , name VARCHAR(9) ) PRIMARY KEY ( id ) ;\n"
    "CREATE TABLE b ( id INTEGER , name VARCHAR(9) ) ;\n"
    "INSERT INTO a VALUES FROM ( 1 , \"x\" ) ;\n"
    "INSERT INTO b VALUES FROM ( 1 , \"x\" ) ;\n";
const std::string kTablesSql =
    "CREATE TABLE \"a\" (\"id\" INTEGER, \"name\" TEXT);\n"
    "CREATE TABLE \"b\" (\"id\" INTEGER, \"name\" TEXT);\n"
    "INSERT INTO \"a\" VALUES (1, 'x');\n"
    "INSERT INTO \"b\" VALUES (1, 'x');\n";

// Plain SQL where plain SQL does what the program does, and the forms that keep its bag
// semantics where the first operand holds repeats.
TEST(SqlWriterTest, SetOperatorsAreSetOperatorsUnlessTheFirstOperandHoldsRepeats) {
  const struct {
    std::string lines;
    std::string expected;
  } cases[] = {
      {"u <- a + b ;", "CREATE TABLE \"u\" AS SELECT * FROM \"a\" UNION SELECT * FROM \"b\";\n"},
      {"u <- a - b ;", "CREATE TABLE \"u\" AS SELECT * FROM \"a\" EXCEPT SELECT * FROM \"b\";\n"},
      {"u <- select ( id > 0 || name == \"x\" ) a ;",
       "CREATE TABLE \"u\" AS SELECT * FROM \"a\" WHERE \"id\" > 0 OR \"name\" = 'x';\n"},
      {"INSERT INTO a VALUES FROM ( 1 , \"x\" ) ;\nu <- a + b ;",
       "INSERT INTO \"a\" VALUES (1, 'x');\n"
       "CREATE TABLE \"u\" AS SELECT * FROM \"a\" UNION ALL SELECT * FROM (SELECT * FROM \"b\" "
       "EXCEPT SELECT * FROM \"a\") AS q1;\n"},
      {"INSERT INTO a VALUES FROM ( 1 , \"x\" ) ;\nu <- a - b ;",
       "INSERT INTO \"a\" VALUES (1, 'x');\n"
       "CREATE TABLE \"u\" AS SELECT * FROM \"a\" AS q1 WHERE NOT EXISTS (SELECT 1 FROM \"b\" AS "
       "q2 WHERE q2.\"id\" = q1.\"id\" AND q2.\"name\" = q1.\"name\");\n"},
      {"INSERT INTO a VALUES FROM ( 1 , \"x\" ) ;\nu <- select ( id > 5 || name == \"x\" ) a ;",
       "INSERT INTO \"a\" VALUES (1, 'x');\n"
       "CREATE TABLE \"u\" AS SELECT * FROM \"a\" WHERE \"id\" > 5 UNION ALL SELECT DISTINCT * "
       "FROM \"a\" WHERE (\"id\" > 5 OR \"name\" = 'x') AND NOT (\"id\" > 5);\n"},
      // A union of relations that are not union-compatible gives its first operand.
      {"CREATE TABLE c ( k INTEGER ) ;\nu <- a + c ;",
       "CREATE TABLE \"c\" (\"k\" INTEGER);\nCREATE TABLE \"u\" AS SELECT * FROM \"a\";\n"},
      // "(" opens an operation whose first name is looked up as it stands: a missing one
      // stands for the catalogue's first relation.
      {"u <- a + ( project ( id ) b ) ;",
       "CREATE TABLE \"u\" AS SELECT * FROM \"a\" UNION SELECT * FROM \"a\";\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sql(kTables + c.lines), kTablesSql + c.expected) << c.lines;
  }
}

// A statement that changes nothing when it runs has no SQL; names used twice refer to the
// first relation of the name, the one look-ups find.
TEST(SqlWriterTest, StatementsFollowWhatTheLineDoesWhenItRuns) {
  const struct {
    std::string lines;
    std::string expected;
  } cases[] = {
      {"a <- b ;\nCREATE TABLE b ( z INTEGER ) ;", ""},
      {"UPDATE a SET ( name = \"y\" , name = \"z\" ) WHERE ( id == 1 && name != \"q\" || id < 0 ) ;",
       "UPDATE \"a\" SET \"name\" = 'z' WHERE \"id\" = 1 AND (\"name\" <> 'q' OR \"id\" < 0);\n"},
      {"UPDATE a SET ( name = \"y\" ) WHERE ( nosuch == 1 ) ;", ""},
      {"DELETE FROM a WHERE ( id == 07 ) ;", "DELETE FROM \"a\" WHERE FALSE;\n"},
      {"u <- ( nosuch ) ;\nCLOSE a ;\nCLOSE a ;",
       "CREATE TABLE \"u\" AS SELECT * FROM \"a\";\nDROP TABLE \"a\";\n"},
      {"CREATE TABLE c ( k INTEGER ) ;\nSHOW a ;\nSHOW ( a * c ) ;",
       "CREATE TABLE \"c\" (\"k\" INTEGER);\nSELECT * FROM \"a\";\n"
       "SELECT * FROM \"a\" CROSS JOIN \"c\";\n"},
      // The line ends the program: it changes nothing, and neither do the lines after EXIT.
      {"INSERT INTO a VALUES FROM ( \"1\" , \"x\" ) ;\nEXIT ;\nCLOSE a ;", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sql(kTables + c.lines), kTablesSql + c.expected) << c.lines;
  }
}

// An INTEGER cell written otherwise than as a plain integer keeps its text: then every column
// is text, cells compare as written, and an ordering reads the integer the text begins with.
TEST(SqlWriterTest, IntegersWrittenOtherwiseMakeEveryColumnText) {
  const std::string lines =
      "CREATE TABLE a ( id INTEGER ) ;\n"
      "INSERT INTO a VALUES FROM ( 007 ) ;\n"
      "u <- select ( id >= 7 ) a ;\n";
  const std::string start =
      "-- Every column is text: a cell of an INTEGER column is written otherwise than as a plain\n"
      "-- integer, and cells compare as written; an ordering reads the integer a cell begins with.\n"
      "CREATE TABLE \"a\" (\"id\" TEXT);\n"
      "INSERT INTO \"a\" VALUES ('007');\n";
  EXPECT_EQ(sql(lines), start +
                            "CREATE TABLE \"u\" AS SELECT * FROM \"a\" WHERE COALESCE((CAST("
                            "substring(\"id\" FROM '^[+-]?[0-9]+') AS NUMERIC)) BETWEEN "
                            "-2147483648 AND 2147483647 AND CAST(substring(\"id\" FROM "
                            "'^[+-]?[0-9]+') AS NUMERIC) >= 7, FALSE);\n");
}

TEST(SqlWriterTest, RefusesWhatNoTableOfTheDialectHolds) {
  const struct {
    std::string lines;
    SqlDialect dialect;
    std::string expected;  // "" when the script translates
  } cases[] = {
      {"p <- a * b ;", SqlDialect::kPostgres,
       "s.txt:5:6: no SQL of PostgreSQL does what this line does: the relation has two columns "
       "named \"id\"\n"},
      {"p <- rename ( id , ID ) a ;", SqlDialect::kPostgres, ""},
      {"p <- rename ( id , ID ) a ;", SqlDialect::kDuckdb,
       "s.txt:5:6: no SQL of DuckDB does what this line does: the relation has two columns named "
       "\"id\" (case is ignored)\n"},
      {"A <- a ;", SqlDialect::kSqlite,
       "s.txt:5:1: no SQL of SQLite does what this line does: \"a\" and \"A\" are one name, as "
       "case is ignored\n"},
      {"pg_x <- a ;", SqlDialect::kPostgres,
       "s.txt:5:1: no SQL of PostgreSQL does what this line does: names beginning with pg_ are "
       "the system's\n"},
      {"e <- rename ( xmin , name ) a ;", SqlDialect::kPostgres,
       "s.txt:5:6: no SQL of PostgreSQL does what this line does: \"xmin\" is the name of a "
       "system column\n"},
      {"e <- rename ( xmin , name ) a ;", SqlDialect::kSqlite, ""},
      {"e <- project ( nosuch ) a ;", SqlDialect::kPostgres,
       "s.txt:5:1: no SQL of PostgreSQL does what this line does: the value is a relation "
       "without columns, which has no table\n"},
  };
  for (const auto& c : cases) {
    const std::string got = sql(kTables + c.lines, c.dialect);
    if (c.expected.empty()) {
      EXPECT_EQ(got.find("no SQL"), std::string::npos) << c.lines << "\n" << got;
    } else {
      EXPECT_EQ(got, c.expected) << c.lines;
    }
  }
}

// The lines an OPEN replays are translated where they run; the OPEN itself has no SQL.
TEST(SqlWriterTest, FollowsTheScriptsOpenReplays) {
  char folder[] = "/tmp/dbms-sql-test-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  char* before = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(folder), 0);
  std::ofstream("setup.txt") << "CREATE TABLE t ( id INTEGER ) ;\nINSERT INTO t VALUES FROM ( 4 ) ;\n";
  const SqlTranslation translation =
      translateToSql(script("OPEN setup ;\nu <- t ;"), SqlDialect::kSqlite);
  ASSERT_EQ(translation.pieces.size(), 2u);
  EXPECT_EQ(translation.pieces[0],
            "CREATE TABLE \"t\" (\"id\" INTEGER);\nINSERT INTO \"t\" VALUES (4);\n");
  EXPECT_EQ(translation.pieces[1], "CREATE TABLE \"u\" AS SELECT * FROM \"t\";\n");
  std::remove("setup.txt");
  EXPECT_EQ(chdir(before), 0);
  std::free(before);
  rmdir(folder);
}

}  // namespace
