// A select over cross products whose condition compares columns of two operands with "==" runs
// as a join. What it prints and stores must be what the select over the product built prints
// and stores, byte for byte: the differential test runs random statements both ways.

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "TestSession.h"
#include "language/Expression.h"
#include "session/Session.h"

namespace {

// Relations as SHOW prints them.
std::string catalogue(const Relation& relation) {
  std::ostringstream out;
  relation.display(out);
  return out.str();
}
std::string catalogue(TestSession& session) {
  std::string shown;
  for (const Relation& r : session.engine.catalogue()) shown += catalogue(r);
  return shown;
}

// What a line prints, with joins on or off, and the status it ends the process with (-1 when
// it does not).
std::pair<std::string, int> runLine(TestSession& session, const std::string& line, bool joins) {
  const bool before = joinSelections(joins);
  std::pair<std::string, int> result{"", -1};
  try {
    result.first = session.run(line);
  } catch (const ProcessEnded& ended) {
    result.second = ended.status;
  }
  joinSelections(before);
  return result;
}

// The same relations in two sessions, one that joins and one that builds every product.
class JoinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string lines =
        "CREATE TABLE a ( id INTEGER , name VARCHAR(8) , n INTEGER ) PRIMARY KEY ( id ) ;\n"
        "CREATE TABLE b ( bid INTEGER , tag VARCHAR(8) ) PRIMARY KEY ( bid ) ;\n"
        // c shares the name "id" with a: a condition's "id" is then a's, the first.
        "CREATE TABLE c ( cid VARCHAR(8) , id INTEGER ) PRIMARY KEY ( cid ) ;\n"
        // d and e hold more distinct cells than a column codes: d's ids are values alone,
        // e's keep texts beside their values (some are not written the usual way), and e's
        // names are one text a cell.
        "CREATE TABLE d ( did INTEGER , dn VARCHAR(8) ) PRIMARY KEY ( did ) ;\n"
        "CREATE TABLE e ( eid INTEGER , en VARCHAR(8) ) PRIMARY KEY ( eid ) ;\n"
        "CREATE TABLE z ( zid INTEGER ) PRIMARY KEY ( zid ) ;\n";
    std::mt19937 random(3);
    // Few values, so that keys repeat; "07" and "7", "-0" and "0" differ; texts that are
    // numbers meet INTEGER cells.
    const char* ids[] = {"1", "2", "7", "07", "-0", "0", "12", "+7"};
    const char* texts[] = {"7", "07", "ann", "2", "bo", "", "12"};
    auto pick = [&](const auto& from) { return std::string(from[random() % std::size(from)]); };
    auto quoted = [](const std::string& t) { return '"' + t + '"'; };
    for (int i = 0; i < 30; ++i) {
      lines += "INSERT INTO a VALUES FROM ( " + pick(ids) + " , " + quoted(pick(texts)) + " , " +
               std::to_string(random() % 5) + " ) ;\n";
    }
    for (int i = 0; i < 20; ++i) {
      lines += "INSERT INTO b VALUES FROM ( " + pick(ids) + " , " + quoted(pick(texts)) + " ) ;\n";
    }
    for (int i = 0; i < 12; ++i) {
      lines += "INSERT INTO c VALUES FROM ( " + quoted(pick(ids)) + " , " + pick(ids) + " ) ;\n";
    }
    for (int i = 0; i < 300; ++i) {
      lines += "INSERT INTO d VALUES FROM ( " + std::to_string(i * 3 % 280) + " , " +
               quoted(pick(texts)) + " ) ;\n";
      const int v = static_cast<int>(random() % 600);
      const std::string eid = i % 7 == 0 ? "0" + std::to_string(v % 10) : std::to_string(v);
      lines += "INSERT INTO e VALUES FROM ( " + eid + " , " + quoted("e" + std::to_string(i)) + " ) ;\n";
    }
    joining.run(lines);
    building.run(lines);
    ASSERT_TRUE(joining.engine.firstNamed("d")->column(0).numeric());
    ASSERT_FALSE(joining.engine.firstNamed("e")->column(0).numeric());
    ASSERT_FALSE(joining.engine.firstNamed("e")->column(1).coded());
  }

  // Runs the line in both sessions and expects the same output, end and relations.
  void expectSame(const std::string& line) {
    const auto joined = runLine(joining, line, true);
    const auto built = runLine(building, line, false);
    EXPECT_EQ(joined.first, built.first) << line;
    EXPECT_EQ(joined.second, built.second) << line;
    const Relation& stored = joining.engine.catalogue().back();
    const Relation& storedToo = building.engine.catalogue().back();
    EXPECT_EQ(catalogue(stored), catalogue(storedToo)) << line;
  }

  TestSession joining;
  TestSession building;
};

TEST_F(JoinTest, KeepsTheProductsOrderRepeatsAndTexts) {
  // 07 matches 07, never 7; -0 is not 0.
  joining.run(
      "CREATE TABLE l ( k INTEGER , s VARCHAR(4) ) ;\nCREATE TABLE r ( rk INTEGER , t VARCHAR(4) ) ;\n"
      "INSERT INTO l VALUES FROM ( 2 , \"x\" ) ;\nINSERT INTO l VALUES FROM ( 07 , \"y\" ) ;\n"
      "INSERT INTO l VALUES FROM ( 2 , \"x\" ) ;\nINSERT INTO l VALUES FROM ( -0 , \"7\" ) ;\n"
      "INSERT INTO r VALUES FROM ( 7 , \"p\" ) ;\nINSERT INTO r VALUES FROM ( 2 , \"q\" ) ;\n"
      "INSERT INTO r VALUES FROM ( 07 , \"r\" ) ;\nINSERT INTO r VALUES FROM ( 2 , \"s\" ) ;\n"
      "INSERT INTO r VALUES FROM ( 0 , \"7\" ) ;\n");
  const struct {
    const char* condition;
    const char* rows;  // the k, rk and t of each row
  } cases[] = {
      {"k == rk", "2 2 q|2 2 s|07 07 r|2 2 q|2 2 s"},
      {"rk == k && t != \"s\"", "2 2 q|07 07 r|2 2 q"},
      {"s == t", "-0 0 7"},
      {"s == rk", "-0 7 p"},  // a text against INTEGER cells
      // The rows of "||" come in parts, the first with its repeats.
      {"k == rk && t == \"q\" || s == \"y\"", "2 2 q|2 2 q|07 07 r"},
      {"k == rk && t == \"q\" || k == rk && t == \"s\"", "2 2 q|2 2 q|2 2 s"},
  };
  for (const auto& c : cases) {
    const TokenList tokens = tokenize(std::string("select ( ") + c.condition + " ) ( l * r ) ;");
    const Relation value = expression(tokens, joining.engine).second;
    std::string rows;
    for (int i = 0; i < value.rowCount(); ++i) {
      rows += (i ? "|" : "") + value.column(0).cell(i) + " " + value.column(2).cell(i) + " " +
              value.column(3).cell(i);
    }
    EXPECT_EQ(rows, c.rows) << c.condition;
    EXPECT_EQ(value.nameRef(), "TEMP");
    EXPECT_EQ(value.getAttributeNames(), (std::vector<std::string>{"k", "s", "rk", "t"}));
  }
}

// Two INTEGER columns of one relation compare canonical cells by value and the others by text.
TEST_F(JoinTest, IntegerColumnsCompareAsTheirTexts) {
  joining.run("CREATE TABLE p ( x INTEGER , y INTEGER ) ;\n");
  const char* pairs[][2] = {{"7", "7"}, {"07", "7"}, {"07", "07"}, {"-0", "0"}, {"0", "0"},
                            {"12", "012"}, {"+7", "+7"}, {"-3", "-3"}};
  for (const auto& pair : pairs) {
    joining.run(std::string("INSERT INTO p VALUES FROM ( ") + pair[0] + " , " + pair[1] + " ) ;\n");
  }
  for (const char* op : {"==", "!="}) {
    const Relation value = expression(tokenize(std::string("select ( x ") + op + " y ) p ;"),
                                      joining.engine).second;
    std::string rows;
    for (int i = 0; i < value.rowCount(); ++i) rows += value.column(0).cell(i) + " ";
    EXPECT_EQ(rows, std::string(op) == "==" ? "7 07 0 +7 -3 " : "07 -0 12 ") << op;
  }
}

TEST_F(JoinTest, RandomSelectsOverProductsMatchTheProductBuilt) {
  const std::vector<std::string> products = {
      "( a * b )", "( b * a )", "( a * c )", "( a * ( b * c ) )", "( c * ( a * b ) )",
      "( d * e )", "( e * d )", "( a * ( d * b ) )", "( a * z )", "( z * a )",
      "( a * ( b + b ) )", "( a * ( zz * b ) )", "( zz * b )", "( a * a )", "( b * ( e - e ) )"};
  const std::vector<std::string> columns = {"id", "name", "n", "bid", "tag", "cid", "did",
                                            "dn", "eid", "en", "zid", "nope"};
  const std::map<char, std::vector<std::string>> columnsOf = {
      {'a', {"id", "name", "n"}}, {'b', {"bid", "tag"}}, {'c', {"cid", "id"}},
      {'d', {"did", "dn"}},       {'e', {"eid", "en"}},  {'z', {"zid"}}};
  const std::vector<std::string> literals = {"7", "07", "\"07\"", "\"ann\"", "-0", "2", "\"\""};
  const std::vector<std::string> operators = {"==", "==", "==", "!=", "<", ">=", "="};
  std::mt19937 random(17);
  auto pick = [&](const auto& from) { return from[random() % from.size()]; };
  int joined = 0;
  for (int round = 0; round < 700; ++round) {
    const std::string product = pick(products);
    // Mostly the product's own columns, so that most equalities join two of its operands.
    std::vector<std::string> own;
    for (char name : product) {
      if (columnsOf.count(name) != 0) own.insert(own.end(), columnsOf.at(name).begin(), columnsOf.at(name).end());
    }
    auto column = [&] { return random() % 6 == 0 || own.empty() ? pick(columns) : pick(own); };
    std::string condition;
    const size_t terms = 1 + random() % 4;
    for (size_t t = 0; t < terms; ++t) {
      if (t > 0) condition += random() % 4 == 0 ? " || " : " && ";
      const std::string op = pick(operators);
      const bool withColumn = op == "==" ? random() % 4 != 0 : random() % 2 == 0;
      // An ordering on a text column ends the program; keep it rare.
      std::string left = column();
      if (op != "==" && op != "!=" && op != "=" && random() % 8 != 0) left = "id";
      condition += left + " " + op + " " + (withColumn ? column() : pick(literals));
    }
    if (random() % 20 == 0) condition += " &&";  // an incomplete comparison
    const std::string select = "select ( " + condition + " ) " + product;
    const std::string line = random() % 3 == 0 ? "SHOW " + select + " ;"
                             : random() % 2   ? "q" + std::to_string(round % 5) + " <- " + select + " ;"
                                              : "w <- rename ( r1 r2 r3 r4 r5 ) ( " + select + " ) ;";
    expectSame(line);
    if (condition.find(" == ") != std::string::npos) ++joined;
  }
  EXPECT_EQ(catalogue(joining), catalogue(building));
  EXPECT_GT(joined, 300);
}

// The page's tree gets the product's row count, which the join never builds, and the join's.
TEST(JoinTree, ProductNodesCountTheirRows) {
  Session session;
  session.runLine("CREATE TABLE a ( id INTEGER ) ;");
  session.runLine("CREATE TABLE b ( bid INTEGER , x INTEGER ) ;");
  session.runLine("CREATE TABLE c ( cid INTEGER ) ;");
  for (int i = 0; i < 6; ++i) {
    session.runLine("INSERT INTO a VALUES FROM ( " + std::to_string(i) + " ) ;");
    session.runLine("INSERT INTO b VALUES FROM ( " + std::to_string(i % 3) + " , 1 ) ;");
  }
  session.runLine("INSERT INTO c VALUES FROM ( 1 ) ;");
  session.runLine("INSERT INTO c VALUES FROM ( 2 ) ;");
  const std::string line = "q <- select ( id == bid && bid == cid ) ( a * ( b * c ) ) ;";
  // Drawn after the line ran, from its own evaluation, and from one of its own.
  session.runLine(line);
  for (int run = 0; run < 2; ++run) {
    const std::optional<ExpressionNode> tree = session.expressionTree(line);
    ASSERT_TRUE(tree.has_value());
    EXPECT_EQ(tree->rows, 4);  // a's 1 and 2, each with two rows of b and one of c
    ASSERT_EQ(tree->children.size(), 1u);
    const ExpressionNode& outer = tree->children[0];
    EXPECT_EQ(outer.rows, 6 * 6 * 2);
    ASSERT_EQ(outer.children.size(), 2u);
    EXPECT_EQ(outer.children[1].rows, 6 * 2);
    EXPECT_EQ(outer.children[1].children[1].rows, 2);
    session.runLine("SHOW a ;");  // the next drawing evaluates the line again
  }
}

// A product past the row limit is refused, while a join of its operands is not: run with
// DBMS_ROW_LIMIT lowered (tests/CMakeLists.txt).
TEST_F(JoinTest, JoinsOperandsWhoseProductPassesTheRowLimit) {
  if (Relation::maxRows() > 100000) GTEST_SKIP() << "needs DBMS_ROW_LIMIT below 160000";
  std::string lines = "CREATE TABLE big ( k INTEGER ) ;\nCREATE TABLE other ( j INTEGER ) ;\n";
  for (int i = 0; i < 400; ++i) {
    lines += "INSERT INTO big VALUES FROM ( " + std::to_string(i) + " ) ;\n";
    lines += "INSERT INTO other VALUES FROM ( " + std::to_string(399 - i) + " ) ;\n";
  }
  joining.run(lines);
  const std::string out = joining.run("p <- select ( k == j ) ( big * other ) ;\n");
  EXPECT_EQ(out.find("out of memory"), std::string::npos) << out;
  EXPECT_EQ(joining.engine.firstNamed("p")->rowCount(), 400);
  EXPECT_NE(joining.run("p <- ( big * other ) ;\n").find("out of memory"), std::string::npos);
}

}  // namespace
