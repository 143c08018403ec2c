// The evaluators and statements through the line entry: grouping of conditions, the row order
// of unions and differences, and statements that change data.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "TestSession.h"
#include "base/TokenList.h"
#include "language/Conditions.h"

namespace {

const char kPeople[] =
    "CREATE TABLE t ( a INTEGER , b VARCHAR(5) , c INTEGER ) ;\n"
    "INSERT INTO t VALUES FROM ( 1 , \"x\" , 3 ) ;\n"
    "INSERT INTO t VALUES FROM ( 2 , \"y\" , 3 ) ;\n"
    "INSERT INTO t VALUES FROM ( 1 , \"y\" , 4 ) ;\n"
    "INSERT INTO t VALUES FROM ( 2 , \"x\" , 4 ) ;\n"
    "INSERT INTO t VALUES FROM ( 1 , \"x\" , 3 ) ;\n";

TEST(TokenListTest, CopiesAreIndependentViews) {
  TokenList tokens = tokenize("  a\tb\r ( ;\n");
  ASSERT_EQ(tokens.size(), 4u);
  TokenList rest = tokens;
  rest.popFront(2);
  EXPECT_EQ(tokens.front(), "a");
  EXPECT_EQ(rest.front(), "(");
  EXPECT_EQ(rest.slice(1, 9).toVector(), (std::vector<std::string>{";"}));
  rest.popFront(5);
  EXPECT_TRUE(rest.empty());
  EXPECT_EQ(rest.front(), "");
  EXPECT_FALSE(rest.startsWith(""));
}

TEST(QuotedLiteralTest, TextRunsToTheLastQuote) {
  const std::pair<const char*, const char*> cases[] = {
      {"\"ab\"", "ab"}, {"\"\"", ""}, {"\"ab", "ab"}, {"\"a\"b\"", "a\"b"}, {"\"a\"b", "a"}, {"\"", ""},
  };
  for (const auto& [token, text] : cases) EXPECT_EQ(quotedLiteral(token), text) << token;
}

// Each condition with the values of column a and c of the rows it keeps, in order.
struct ConditionCase {
  const char* condition;
  const char* rows;  // "a/c" for each kept row
  const char* name;
};

TEST(ConditionTest, ConnectivesGroupToTheRightAndOrUnitesInOrder) {
  const ConditionCase cases[] = {
      // a == 1 && (b == y || c == 3)
      {"a == \"1\" && b == \"y\" || c == \"3\"", "1/4 1/3", "TEMP"},
      // a == 2 || (b == x && c == 4): left side first, then new rows of the right side
      {"a == \"2\" || b == \"x\" && c == \"4\"", "2/3 2/4", "TEMP"},
      // the union collapses equal rows of its right side but keeps those of its left
      {"a == \"1\" || c == \"3\"", "1/3 1/4 1/3 2/3", "TEMP"},
      {"c == \"3\" || a == \"1\"", "1/3 2/3 1/3 1/4", "TEMP"},
      {"a != \"1\" && c >= 4", "2/4", "t"},
      {"a < c && c <= \"3\"", "1/3 2/3 1/3", "t"},
  };
  for (const ConditionCase& test : cases) {
    TestSession session;
    session.run(kPeople);
    const Relation& t = session.engine.getTableFromName("t");
    Relation r = condition(tokenize(test.condition), t, session.engine);
    std::string rows;
    for (int i = 0; i < r.rowCount(); ++i) {
      rows += (rows.empty() ? "" : " ") + r.column(0).cell(i) + "/" + r.column(2).cell(i);
    }
    EXPECT_EQ(rows, test.rows) << test.condition;
    EXPECT_EQ(r.getTableName(), test.name) << test.condition;
    EXPECT_EQ(session.column("t", "a"), "1 2 1 2 1") << "the input relation never changes";
  }
}

TEST(ConditionTest, IntegerPrefixesAndBadOperandsOfOrderings) {
  TestSession session;
  session.run(
      "CREATE TABLE n ( v INTEGER ) ;\n"
      "INSERT INTO n VALUES FROM ( 12x ) ;\n"
      "INSERT INTO n VALUES FROM ( 011 ) ;\n"
      "INSERT INTO n VALUES FROM ( abc ) ;\n"
      "INSERT INTO n VALUES FROM ( 99999999999 ) ;\n");
  session.run("a <- select ( v >= \"11\" ) n ;");
  EXPECT_EQ(session.column("a", "v"), "12x 011");
  session.run("b <- select ( v == \"011\" ) n ;");
  EXPECT_EQ(session.column("b", "v"), "011");
  EXPECT_EQ(session.run("c <- select ( v > zz ) n ;"),
            "Passing query to dbEngine.\nFailure to compare: zz is neither an attribute nor a literal.\n");
  EXPECT_EQ(session.column("c", "v"), "12x 011 abc 99999999999");
  EXPECT_EQ(session.run("d <- select ( v > \"q\" ) n ;"),
            "Passing query to dbEngine.\nFailure to compare: \"q\" is not an integer.\n");
  EXPECT_EQ(session.column("d", "v"), "12x 011 abc 99999999999");
  session.run("e <- select ( v < 12 ) n ;");
  EXPECT_EQ(session.column("e", "v"), "011");
}

// An INTEGER column of too many texts to be coded, over more rows than one block of the
// evaluator: v is 0 ... 4999 (tag "a" when even), then "007", a second "7" and two cells whose
// text is not their value's.
std::string manyValues() {
  std::string lines = "CREATE TABLE m ( v INTEGER , tag VARCHAR(5) ) ;\n";
  for (int v = 0; v < 5000; ++v) {
    lines += "INSERT INTO m VALUES FROM ( " + std::to_string(v) + (v % 2 ? " , \"b\" ) ;\n" : " , \"a\" ) ;\n");
  }
  return lines +
         "INSERT INTO m VALUES FROM ( 007 , \"b\" ) ;\n"
         "INSERT INTO m VALUES FROM ( 7 , \"b\" ) ;\n"
         "INSERT INTO m VALUES FROM ( 12x , \"a\" ) ;\n"
         "INSERT INTO m VALUES FROM ( abc , \"a\" ) ;\n";
}

TEST(ConditionTest, UncodedIntegerColumnByTextAndValue) {
  TestSession session;
  session.run(manyValues());
  ASSERT_FALSE(session.engine.getTableFromName("m").column(0).coded());
  const std::pair<const char*, const char*> cases[] = {
      // "==" compares texts: "7" is not "007", whatever their values
      {"v == \"7\"", "7 7"},
      {"v == \"007\"", "007"},
      {"v == \"12x\"", "12x"},
      {"v != \"7\" && v > \"4996\"", "4997 4998 4999"},
      {"v != \"007\" && v <= \"1\"", "0 1"},
      // across the first block's end, and blocks left with no row after "&&"
      {"v >= \"4094\" && v <= \"4097\"", "4094 4095 4096 4097"},
      {"v > \"4997\" && tag == \"b\"", "4999"},
      // orderings read values: "007" and "12x" have one, "abc" has none
      {"v <= 7 && tag == \"b\"", "1 3 5 7 007 7"},
      {"v >= \"12\" && v < 13", "12 12x"},
      // the union collapses the equal rows of its right side: a second "7 b" is dropped, a
      // "007 b" of the same value is not
      {"v == \"3\" || v <= \"7\" && tag == \"b\"", "3 1 5 7 007"},
      {"v == \"1\" || v == \"7\"", "1 7"},
      {"v == \"3\" || v >= \"4997\" && tag == \"b\"", "3 4997 4999"},
  };
  for (const auto& [text, rows] : cases) {
    session.run(std::string("x <- select ( ") + text + " ) m ;");
    EXPECT_EQ(session.column("x", "v"), rows) << text;
    session.engine.deleteRelation("x");
  }
  session.run("UPDATE m SET ( tag = \"c\" ) WHERE ( v == \"007\" || v > \"4094\" && v < \"4098\" ) ;");
  session.run("DELETE FROM m WHERE ( tag == \"b\" || v > \"4097\" ) ;");
  session.run("x <- select ( v > \"4090\" || tag == \"c\" ) m ;");
  EXPECT_EQ(session.column("x", "v"), "4092 4094 4095 4096 4097 007");
  EXPECT_EQ(session.column("x", "tag"), "a a c c c c");
}

TEST(ConditionTest, OrderingOnTextEndsTheProgram) {
  TestSession session;
  session.run(kPeople);
  try {
    session.run("x <- select ( a == \"1\" && b > \"m\" ) t ;");
    FAIL() << "the program should have ended";
  } catch (const ProcessEnded& ended) {
    EXPECT_EQ(ended.status, 1);
  }
}

TEST(OperatorTest, UnionAndDifferenceKeepOrderAndDuplicates) {
  TestSession session;
  session.run(
      "CREATE TABLE p ( k INTEGER ) ;\nCREATE TABLE q ( k INTEGER ) ;\n"
      "INSERT INTO p VALUES FROM ( 1 ) ;\nINSERT INTO p VALUES FROM ( 2 ) ;\n"
      "INSERT INTO p VALUES FROM ( 1 ) ;\nINSERT INTO q VALUES FROM ( 3 ) ;\n"
      "INSERT INTO q VALUES FROM ( 2 ) ;\nINSERT INTO q VALUES FROM ( 3 ) ;\n"
      "INSERT INTO q VALUES FROM ( 07 ) ;\nINSERT INTO q VALUES FROM ( 4 ) ;\n"
      "u <- p + q ;\nd <- p - q ;\ne <- q - p ;\nv <- q + ( p - q ) ;\n");
  EXPECT_EQ(session.column("u", "k"), "1 2 1 3 07 4");
  EXPECT_EQ(session.column("d", "k"), "1 1");
  EXPECT_EQ(session.column("e", "k"), "3 3 07 4");
  EXPECT_EQ(session.column("v", "k"), "3 2 3 07 4 1");
}

TEST(OperatorTest, CrossProductOrdersByFirstThenSecond) {
  TestSession session;
  session.run(
      "CREATE TABLE l ( x INTEGER ) ;\nCREATE TABLE r ( y INTEGER , x INTEGER ) ;\n"
      "INSERT INTO l VALUES FROM ( 1 ) ;\nINSERT INTO l VALUES FROM ( 2 ) ;\n"
      "INSERT INTO r VALUES FROM ( 7 , 8 ) ;\nINSERT INTO r VALUES FROM ( 9 , 10 ) ;\n"
      "z <- l * r ;\n");
  EXPECT_EQ(session.column("z", "x"), "1 1 2 2");
  EXPECT_EQ(session.column("z", "y"), "7 9 7 9");
  EXPECT_EQ(session.engine.getTableFromName("z").getAttributeNames(),
            (std::vector<std::string>{"x", "y", "x"}));
}

TEST(StatementTest, UpdateAndDeleteChangeEveryRelationOfTheName) {
  TestSession session;
  // Two relations named t: each INSERT adds its row to both.
  session.run("CREATE TABLE t ( a INTEGER , b VARCHAR(5) , c INTEGER ) ;");
  session.run(kPeople);
  EXPECT_EQ(session.run("UPDATE t SET ( b = \"z\" , c = 9 ) WHERE ( a == \"1\" && c == \"3\" ) ;"),
            "\nPassing the following arguments to dbEngine: \nCommand: UPDATE\n");
  for (const Relation& r : session.engine.catalogue()) {
    EXPECT_EQ(r.column(1).cells(), (std::vector<std::string>{"z", "y", "y", "x", "z"}));
    EXPECT_EQ(r.column(2).cells(), (std::vector<std::string>{"9", "3", "4", "4", "9"}));
  }
  session.run("DELETE FROM t WHERE ( b == \"y\" || c == \"4\" ) ;");
  for (const Relation& r : session.engine.catalogue()) {
    EXPECT_EQ(r.column(0).cells(), (std::vector<std::string>{"1", "1"}));
  }
}

// A coded column has only its chosen cells set by code while a code is left; one whose codes
// have all been taken, or one assigned twice in a statement, is built anew. Either way the
// cells are the same.
TEST(StatementTest, UpdateOfCodedColumns) {
  TestSession session;
  // f holds 255 distinct texts, all the codes a column has; g holds two.
  std::string lines = "CREATE TABLE u ( k INTEGER , f VARCHAR(5) , g VARCHAR(5) ) ;\n";
  for (int k = 0; k < 255; ++k) {
    lines += "INSERT INTO u VALUES FROM ( " + std::to_string(k) + " , \"f" + std::to_string(k) +
             "\" , \"" + (k % 2 ? "odd" : "even") + "\" ) ;\n";
  }
  session.run(lines);
  const Relation& u = session.engine.getTableFromName("u");
  ASSERT_TRUE(u.column(1).coded());
  ASSERT_TRUE(u.column(2).coded());
  session.run("UPDATE u SET ( f = \"new\" , g = \"odd\" ) WHERE ( k < 3 ) ;");
  session.run("UPDATE u SET ( g = \"p\" , g = \"q\" ) WHERE ( k > 252 ) ;");
  session.run("UPDATE u SET ( g = \"r\" ) WHERE ( k == 4 || k == 6 ) ;");
  session.run("x <- select ( k < 8 || k > 251 ) u ;");
  EXPECT_EQ(session.column("x", "f"), "new new new f3 f4 f5 f6 f7 f252 f253 f254");
  EXPECT_EQ(session.column("x", "g"), "odd odd odd odd r odd r odd even q q");
}

TEST(StatementTest, UpdateOfAMissingAttributeChangesNothing) {
  TestSession session;
  session.run(kPeople);
  EXPECT_EQ(session.run("UPDATE t SET ( b = \"q\" , zz = 1 ) WHERE ( a == \"1\" ) ;"),
            "\nPassing the following arguments to dbEngine: \nCommand: UPDATE\n"
            "Failure to update: the relation has no attribute zz.\n");
  EXPECT_EQ(session.column("t", "b"), "x y y x x");
}

// A comparison that cannot be used removes no row from a selection; taken as "every row
// satisfies it", a typo in a WHERE clause would change or delete every row.
TEST(StatementTest, FaultyConditionsChangeNothing) {
  const char* lines[] = {
      "UPDATE t SET ( b = \"q\" ) WHERE ( zz == \"1\" ) ;",
      "UPDATE t SET ( b = \"q\" ) WHERE ( a > abc ) ;",
      "UPDATE t SET ( b = \"q\" ) WHERE ( a =~ \"1\" ) ;",
      "DELETE FROM t WHERE ( a == \"1\" && ) ;",
      "DELETE FROM t WHERE ( a > \"x\" || a == \"1\" ) ;",
  };
  for (const char* line : lines) {
    TestSession session;
    session.run(kPeople);
    std::string printed = session.run(line);
    EXPECT_NE(printed.find("Failure to"), std::string::npos) << line;
    EXPECT_EQ(session.column("t", "a"), "1 2 1 2 1") << line;
    EXPECT_EQ(session.column("t", "b"), "x y y x x") << line;
  }
}

TEST(StatementTest, ExitAndInvalidLinesEndTheProcess) {
  const std::pair<const char*, int> cases[] = {{"EXIT ;", 0}, {"foo ;", 1}, {";", 1}, {"show t ;", 1}};
  for (const auto& [line, status] : cases) {
    TestSession session;
    try {
      session.run(line);
      ADD_FAILURE() << line << " did not end the process";
    } catch (const ProcessEnded& ended) {
      EXPECT_EQ(ended.status, status) << line;
    }
  }
}

// The examples of the statement table are what \help shows, so each must do what its note says
// when typed as it stands: a form that parses as something else (SHOW t * u shows only t) or
// reports an error would teach the wrong statement.
TEST(StatementTableTest, EveryExampleRunsAsWritten) {
  char pattern[] = "/tmp/dbms-table-XXXXXX";
  const std::filesystem::path folder = mkdtemp(pattern);
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  TestSession session;
  session.run(
      "CREATE TABLE u ( id INTEGER , name VARCHAR(20) ) PRIMARY KEY ( id ) ;\n"
      "INSERT INTO u VALUES FROM ( 2 , \"cy\" ) ;\n");
  size_t examples = 0;
  for (const StatementForm& statement : statementTable()) {
    for (const StatementExample& example : statement.examples) {
      if (example.line.empty()) continue;
      ++examples;
      const std::string line(example.line);
      std::string printed;
      try {
        printed = session.run(line);
      } catch (const ProcessEnded& ended) {
        EXPECT_EQ(statement.keyword, "EXIT") << line;
        EXPECT_EQ(ended.status, 0) << line;
        continue;
      }
      EXPECT_EQ(line.rfind(std::string(statement.keyword), 0) == 0,
                !statement.isQuery()) << line;
      for (const char* error : {"rror", "ailure", "AILURE", "Not a valid", "incorrect"}) {
        EXPECT_EQ(printed.find(error), std::string::npos) << line << " printed:\n" << printed;
      }
      if (statement.keyword == "SHOW" && line.find(" * ") != std::string::npos) {
        EXPECT_NE(printed.find("TEMP\n"), std::string::npos) << line << " showed:\n" << printed;
      }
    }
  }
  EXPECT_GE(examples, statementTable().size());
  EXPECT_EQ(session.column("x", "id"), "2");  // the query example stored its value
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(folder);
}

}  // namespace
