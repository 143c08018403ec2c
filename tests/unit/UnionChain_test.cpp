// A chain of unions nested to the right is evaluated in one pass (DBEngine::unionChain). Its
// value and what it prints must be those of the level-by-level evaluation, which the evaluator
// still does when an observer watches every node: same rows in the same order, duplicates of the
// first operand kept, same name and columns, same messages.

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "TestSession.h"
#include "language/Expression.h"

namespace {

// The relation as text: name, columns with types, then every row, in order.
std::string dump(const Relation& r) {
  std::string text = r.nameRef() + " |";
  for (const Attribute& column : r.columns()) text += " " + column.nameRef() + ":" + column.typeRef();
  for (int row = 0; row < r.rowCount(); ++row) {
    text += "\n";
    for (const std::string& cell : r.getTuple(row)) text += cell + " ";
  }
  return text;
}

// The value of an expression and what evaluating it printed, one level at a time or in chains.
std::pair<std::string, std::string> evaluated(const std::string& expression, DBEngine& engine,
                                              bool levelByLevel) {
  const ExpressionTree tree(tokenize(expression + " ;"), engine);
  std::ostringstream out;
  std::streambuf* old = std::cout.rdbuf(out.rdbuf());
  NodeObserver everyNode = [](size_t, const Relation&) {};
  ExpressionValue value = evaluateTree(tree, engine, levelByLevel ? everyNode : nullptr);
  std::cout.rdbuf(old);
  return {dump(value.get()), out.str()};
}

// The dump of left - right found by looking each row of left up in a set of right's tuples.
std::string differenceOfTuples(const Relation& left, const Relation& right) {
  std::set<std::vector<std::string>> removed;
  for (int row = 0; row < right.rowCount(); ++row) removed.insert(right.getTuple(row));
  std::vector<int> kept;
  for (int row = 0; row < left.rowCount(); ++row) {
    if (removed.count(left.getTuple(row)) == 0) kept.push_back(row);
  }
  return dump(left.gatherRows(kept, "TEMP"));
}

class UnionChainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // a to d share their columns; f names them alike with other types, so that its cells are
    // compared as texts; e has other columns. d holds more distinct names than a column codes,
    // so its name column is stored one entry per cell while the others' are coded.
    session.run(
        "CREATE TABLE a ( id INTEGER , name VARCHAR(8) ) PRIMARY KEY ( id ) ;\n"
        "CREATE TABLE b ( id INTEGER , name VARCHAR(8) ) PRIMARY KEY ( id ) ;\n"
        "CREATE TABLE c ( id INTEGER , name VARCHAR(8) ) PRIMARY KEY ( id ) ;\n"
        "CREATE TABLE d ( id INTEGER , name VARCHAR(8) ) PRIMARY KEY ( id ) ;\n"
        "CREATE TABLE f ( id VARCHAR(8) , name VARCHAR(8) ) PRIMARY KEY ( id ) ;\n"
        "CREATE TABLE e ( p INTEGER , q VARCHAR(8) ) PRIMARY KEY ( p ) ;\n");
    std::mt19937 random(7);
    // Few ids and names, so that every relation is a bag with many repeats; "07" and "7" are
    // different rows, as are "-0" and "0".
    const char* ids[] = {"1", "2", "7", "07", "-0", "0", "12"};
    const char* names[] = {"ann", "bo", "Ann", "cy"};
    auto insert = [&](const std::string& relation, int rows, bool manyNames) {
      std::string lines;
      for (int i = 0; i < rows; ++i) {
        std::string name = names[random() % 4];
        if (manyNames && i % 2 == 0) name = std::to_string(i).insert(0, 1, 'n');
        // f's ids are texts, given in quotes.
        const std::string id = relation == "f" ? '"' + std::string(ids[random() % 7]) + '"'
                                               : std::string(ids[random() % 7]);
        lines += "INSERT INTO " + relation + " VALUES FROM ( " + id + " , \"" + name + "\" ) ;\n";
      }
      session.run(lines);
    };
    insert("a", 40, false);
    insert("b", 30, false);
    insert("c", 5, false);
    insert("d", 600, true);
    insert("e", 10, false);
    insert("f", 20, false);
    ASSERT_FALSE(session.engine.relationsNamed("d")[0]->column(1).coded());
    ASSERT_TRUE(session.engine.relationsNamed("a")[0]->column(1).coded());
  }
  TestSession session;
};

TEST_F(UnionChainTest, KeepsTheFirstOperandWholeThenEachNewRowOnce) {
  session.run(
      "CREATE TABLE x ( k INTEGER ) ;\nCREATE TABLE y ( k INTEGER ) ;\n"
      "INSERT INTO x VALUES FROM ( 1 ) ;\nINSERT INTO x VALUES FROM ( 1 ) ;\n"
      "INSERT INTO x VALUES FROM ( 2 ) ;\nINSERT INTO y VALUES FROM ( 3 ) ;\n"
      "INSERT INTO y VALUES FROM ( 2 ) ;\nINSERT INTO y VALUES FROM ( 3 ) ;\n"
      "INSERT INTO y VALUES FROM ( 4 ) ;\n");
  const struct {
    const char* expression;
    const char* rows;
  } cases[] = {
      {"x + ( y + ( x + y ) )", "1 \n1 \n2 \n3 \n4 "},
      {"y + ( x + ( y + x ) )", "3 \n2 \n3 \n4 \n1 "},  // the first operand keeps its repeats
      {"x + ( x + x )", "1 \n1 \n2 "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(evaluated(c.expression, session.engine, false).first,
              std::string("TEMP | k:INTEGER\n") + c.rows)
        << c.expression;
  }
}

// The later operands hold many more distinct rows than the first, all of which the table holds at
// once. Here the INTEGER cells are too many to be coded:
// rows are packed into keys by their values while every cell is canonical, and compared cell by
// cell once one is not.
TEST_F(UnionChainTest, ManyMoreDistinctRowsThanTheFirstOperandHolds) {
  // p has 300 rows and q 300 others, r 36 rows of both: r's rows must be found among both.
  std::string lines = "CREATE TABLE p ( k INTEGER ) ;\nCREATE TABLE q ( k INTEGER ) ;\n"
                      "CREATE TABLE r ( k INTEGER ) ;\n";
  std::string rows = "TEMP | k:INTEGER";
  for (int i = 0; i < 600; ++i) {
    const std::string k = std::to_string(i);
    lines += std::string("INSERT INTO ") + (i < 300 ? "p" : "q") + " VALUES FROM ( " + k + " ) ;\n";
    if (i % 17 == 0) lines += "INSERT INTO r VALUES FROM ( " + k + " ) ;\n";
    rows += "\n" + k + " ";
  }
  session.run(lines);
  ASSERT_FALSE(session.engine.relationsNamed("p")[0]->column(0).coded());
  EXPECT_EQ(evaluated("p + ( q + r )", session.engine, false).first, rows);
  // 007 is not 7.
  session.run("INSERT INTO r VALUES FROM ( 007 ) ;\nINSERT INTO r VALUES FROM ( 7 ) ;\n");
  EXPECT_EQ(evaluated("p + ( q + r )", session.engine, false).first, rows + "\n007 ");
  EXPECT_EQ(evaluated("r + ( p + q )", session.engine, true).first,
            evaluated("r + ( p + q )", session.engine, false).first);
}

TEST_F(UnionChainTest, RandomChainsMatchTheLevelByLevelEvaluation) {
  // Operands: stored names (the first is always one), names looked up after "(" (zz is missing
  // and prints its look-up message), and for the innermost right operand also a difference, a
  // selection-free parenthesised name or a word that fits no form.
  const std::vector<std::string> names = {"a", "b", "c", "d", "f", "a", "b", "e", "zz"};
  const std::vector<std::string> innermost = {"( c - a )", "( d )", "( b - b )", "qq",
                                              "( e + a )", "( zz + b )"};
  std::mt19937 random(11);
  int united = 0;
  for (int round = 0; round < 400; ++round) {
    const size_t operands = 2 + random() % 6;
    std::vector<std::string> chain;
    for (size_t i = 0; i < operands; ++i) {
      // Mostly compatible operands, so that most chains unite all the way.
      const size_t pick = random() % 10 < 8 ? random() % 5 : random() % names.size();
      chain.push_back(i == 0 && names[pick] == "zz" ? "a" : names[pick]);
    }
    if (random() % 4 == 0) chain.back() = innermost[random() % innermost.size()];
    std::string expression = chain.back();
    if (chain.back() != "qq" && chain.back()[0] != '(' && random() % 2) {
      expression = "( " + expression + " )";
    }
    for (size_t i = operands - 1; i-- > 0;) {
      std::string level = chain[i] + " + " + expression;
      expression = i == 0 ? level : "( " + level + " )";
    }
    // A difference of two of the operands, against the rows kept by looking each one up.
    const Relation* first = session.engine.firstNamed(chain[0]);
    const Relation* second = session.engine.firstNamed(chain[1]);
    if (first != nullptr && second != nullptr &&
        first->getAttributeNames() == second->getAttributeNames()) {
      EXPECT_EQ(dump(session.engine.setDiff(*first, *second)), differenceOfTuples(*first, *second))
          << first->nameRef() << " - " << second->nameRef();
    }
    const auto chained = evaluated(expression, session.engine, false);
    const auto nested = evaluated(expression, session.engine, true);
    EXPECT_EQ(chained.first, nested.first) << expression;
    EXPECT_EQ(chained.second, nested.second) << expression;
    if (chained.first.rfind("TEMP | id", 0) == 0) ++united;
  }
  // The chains must mostly unite, or the comparison above shows little.
  EXPECT_GT(united, 200);
}

// Relations whose every row packs into one key (canonical ids, coded names): the tables of packed
// keys hold them. The same test runs again with DBMS_PARTITION_FROM lowered (tests/CMakeLists.txt),
// where these tables are cut into partitions.
TEST_F(UnionChainTest, PackedRowsMatchTheLevelByLevelEvaluationAndASetOfTuples) {
  const std::vector<std::string> names = {"g", "h", "k"};
  std::string lines;
  std::mt19937 random(5);
  const int rows[] = {300, 200, 40};
  for (size_t r = 0; r < names.size(); ++r) {
    lines += "CREATE TABLE " + names[r] + " ( id INTEGER , name VARCHAR(8) ) PRIMARY KEY ( id ) ;\n";
    // Ids from a small range, so that every relation repeats rows and shares many with the others.
    for (int i = 0; i < rows[r]; ++i) {
      lines += "INSERT INTO " + names[r] + " VALUES FROM ( " + std::to_string(random() % 150) +
               " , \"" + std::string(1, "pqrs"[random() % 4]) + "\" ) ;\n";
    }
  }
  session.run(lines);
  for (int round = 0; round < 60; ++round) {
    const size_t operands = 2 + random() % 5;
    std::string expression = names[random() % 3];
    for (size_t i = 1; i < operands; ++i) {
      expression = names[random() % 3] + " + " + (i == 1 ? expression : "( " + expression + " )");
    }
    const auto chained = evaluated(expression, session.engine, false);
    EXPECT_EQ(chained, evaluated(expression, session.engine, true)) << expression;
  }
  for (const std::string& x : names) {
    for (const std::string& y : names) {
      const Relation& left = *session.engine.firstNamed(x);
      const Relation& right = *session.engine.firstNamed(y);
      EXPECT_EQ(dump(session.engine.setDiff(left, right)), differenceOfTuples(left, right))
          << x << " - " << y;
    }
  }
}

}  // namespace
