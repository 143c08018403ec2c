#include "session/Session.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "TestSession.h"
#include "base/Messages.h"

namespace {

const char kEchoCreate[] = "\nPassing the following arguments to dbEngine: \nCommand: CREATE\n";

// A session with relations a (x INTEGER, key; 3 rows), b (x; 1 row) and a second a (0 rows).
class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* line :
         {"CREATE TABLE a ( x INTEGER ) PRIMARY KEY ( x ) ;", "INSERT INTO a VALUES FROM ( 1 ) ;",
          "INSERT INTO a VALUES FROM ( 2 ) ;", "INSERT INTO a VALUES FROM ( 3 ) ;",
          "CREATE TABLE b ( x INTEGER ) ;", "INSERT INTO b VALUES FROM ( 2 ) ;",
          "CREATE TABLE a ( y VARCHAR(5) ) ;"}) {
      session.runLine(line);
    }
    ASSERT_FALSE(session.ended());
  }

  // Feeds text through a pipe, as standard input would be.
  std::string pipe(const std::string& text) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    EXPECT_EQ(::write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fds[1]);
    std::string out = session.runPipe(fds[0]);
    ::close(fds[0]);
    return out;
  }

  Session session;
};

TEST_F(SessionTest, LineGivesExactlyWhatItPrintedAndTheSessionGoesOn) {
  EXPECT_EQ(session.runLine("CREATE TABLE c ( z INTEGER ) ;"), kEchoCreate);
  EXPECT_EQ(session.runLine("nothing here"), "ERROR! missing semicolon \n");
  EXPECT_FALSE(session.ended());
  EXPECT_EQ(session.relations().size(), 4u);
}

TEST_F(SessionTest, EndOfTheProgramEndsTheSessionOnly) {
  const struct {
    const char* line;
    int status;
    const char* printed;
  } cases[] = {
      {"foo ;", 1, "Not a valid command or query.\n"},
      {"EXIT ;", 0, "\nPassing the following arguments to dbEngine: \nCommand: EXIT\n"},
      {"p <- project x a ;", 1, "Passing query to dbEngine.\nProjection syntax incorrect.\n"},
  };
  for (const auto& c : cases) {
    Session ending;
    ending.runLine("CREATE TABLE a ( x INTEGER ) ;");
    EXPECT_EQ(ending.runLine(c.line), c.printed) << c.line;
    EXPECT_TRUE(ending.ended()) << c.line;
    EXPECT_EQ(ending.exitStatus(), c.status) << c.line;
    EXPECT_EQ(ending.runLine("CREATE TABLE d ( x INTEGER ) ;"), "") << c.line;
    EXPECT_EQ(ending.relations().size(), 1u) << c.line;
  }
}

// The relations with their row counts: what a statement that changed nothing leaves as it was.
std::string catalogueOf(const Session& session) {
  std::string text;
  for (const RelationInfo& r : session.relations()) {
    text += r.name + ":" + std::to_string(r.columns.size()) + "x" + std::to_string(r.rows) + " ";
  }
  return text;
}

TEST_F(SessionTest, TypedLineThatFailsChangesNothingAndSaysSo) {
  const std::string query = "Passing query to dbEngine.\n";
  const std::string echoInsert = "\nPassing the following arguments to dbEngine: \nCommand: INSERT\n";
  const struct {
    const char* line;
    std::string printed;
  } cases[] = {
      // What ends the program on a pipe.
      {"foo ;", std::string(kInvalidLine) + kAbandoned},
      {"p <- project x a ;", query + kProjectionSyntax + kAbandoned},
      {"INSERT INTO b VALUES FROM ( \"x\" ) ;",
       echoInsert + kTriedString + "The values should be: INTEGER\n" + kAbandoned},
      // A failure that a pipe goes on past; the message without a line break gets one.
      {"q <- select ( x > 1 ) ( nothere ) ;", query + kNotFound + "\n" + kFailureAbandoned},
      // A message that runs on into what follows it.
      {"INSERT INTO b VALUES FROM ( 4 , 5 ) ;",
       echoInsert + "Too many values trying to be inserted. Only insert 1 values." +
           "The values should be: INTEGER\n" + kAbandoned},
  };
  const std::string before = catalogueOf(session);
  const size_t logged = session.engine().commandLog().size();
  for (const auto& c : cases) {
    EXPECT_EQ(session.runTypedLine(c.line), c.printed) << c.line;
    EXPECT_FALSE(session.ended()) << c.line;
    EXPECT_EQ(catalogueOf(session), before) << c.line;
    EXPECT_EQ(session.engine().commandLog().size(), logged) << c.line;
  }
  // A line that runs clean is kept; EXIT still ends the session.
  EXPECT_EQ(session.runTypedLine("CREATE TABLE c ( z INTEGER ) ;"), kEchoCreate);
  EXPECT_EQ(session.engine().commandLog().size(), logged + 1);
  session.runTypedLine("EXIT ;");
  EXPECT_TRUE(session.ended());
  EXPECT_EQ(session.exitStatus(), 0);
  EXPECT_EQ(session.endingFailure(), "");
}

// A script that OPEN replays goes on past its failures, as on a pipe, and stops at a line that
// would end the program: the lines before it keep their effect.
TEST_F(SessionTest, TypedOpenStopsItsScriptAtAFatalLine) {
  ScratchFolder folder;
  std::ofstream("s.txt") << "CREATE TABLE c ( z INTEGER ) ;\nq <- b + ( nothere ) ;\nfoo ;\n"
                            "CREATE TABLE d ( z INTEGER ) ;\n";
  const std::string printed = session.runTypedLine("OPEN s ;");
  EXPECT_NE(printed.find(std::string("Stopped at s.txt:3: foo ;\n") + kAbandonedScript),
            std::string::npos)
      << printed;
  EXPECT_EQ(catalogueOf(session).find("d:"), std::string::npos);
  EXPECT_NE(catalogueOf(session).find("c:1x0 q:"), std::string::npos) << catalogueOf(session);
  EXPECT_FALSE(session.ended());
}

// The session's end names the failure that ended it, not the last line printed.
TEST_F(SessionTest, EndingFailureIsTheMessageThatEndedTheSession) {
  const struct {
    const char* line;
    const char* failure;
  } cases[] = {
      {"CREATE TABLE t ( id INTEGER , name VARCHAR(40) ) ;", ""},
      {"INSERT INTO t VALUES FROM ( 1 ) ;", "Incorrect type matching. Tried to insert integer."},
      // The message runs on into what follows it, as the statement prints it.
      {"INSERT INTO t VALUES FROM ( 1 , \"x\" , 2 ) ;",
       "Too many values trying to be inserted. Only insert 2 values.The values should be: "
       "INTEGER"},
      // Not the failure of a line before.
      {"SHOW nothere ;\nfoo ;", "Not a valid command or query."},
  };
  for (const auto& c : cases) {
    Session ending;
    ending.runLine("CREATE TABLE t ( id INTEGER , name VARCHAR(40) ) ;");
    std::string line = c.line;
    for (size_t cut; (cut = line.find('\n')) != std::string::npos; line.erase(0, cut + 1))
      ending.runLine(line.substr(0, cut));
    ending.runLine(line);
    EXPECT_EQ(ending.ended(), *c.failure != '\0') << c.line;
    EXPECT_EQ(ending.endingFailure(), c.failure) << c.line;
  }
}

TEST_F(SessionTest, PipePromptsBeforeEveryReadAndEndsWithStatusZero) {
  // The last line has no line break; it is read all the same.
  EXPECT_EQ(pipe("CREATE TABLE c ( z INTEGER ) ;\n\nCLOSE c ;"),
            std::string("Enter DBMS Commands: ") + kEchoCreate +
                "Enter DBMS Commands: " + "ERROR! missing semicolon \nEnter DBMS Commands: " +
                "\nPassing the following arguments to dbEngine: \nCommand: CLOSE\n" +
                "Enter DBMS Commands: ");
  EXPECT_TRUE(session.ended());
  EXPECT_EQ(session.exitStatus(), 0);
}

TEST_F(SessionTest, PipeStopsAtAFatalLine) {
  EXPECT_EQ(pipe("foo ;\nCREATE TABLE c ( z INTEGER ) ;\n"),
            "Enter DBMS Commands: Not a valid command or query.\n");
  EXPECT_EQ(session.exitStatus(), 1);
  EXPECT_EQ(session.relations().size(), 3u);
}

TEST_F(SessionTest, RelationsInCatalogueOrderWithColumnsAndRowCounts) {
  const std::vector<RelationInfo> relations = session.relations();
  ASSERT_EQ(relations.size(), 3u);
  EXPECT_EQ(relations[0].name, "a");
  EXPECT_EQ(relations[0].rows, 3);
  ASSERT_EQ(relations[0].columns.size(), 1u);
  EXPECT_EQ(relations[0].columns[0].name, "x");
  EXPECT_EQ(relations[0].columns[0].type, "INTEGER");
  EXPECT_TRUE(relations[0].columns[0].key);
  EXPECT_EQ(relations[2].name, "a");  // the second relation of that name
  EXPECT_EQ(relations[2].rows, 0);
  EXPECT_EQ(relations[2].columns[0].type, "VARCHAR");
  EXPECT_EQ(relations[2].columns[0].length, 5);
  EXPECT_FALSE(relations[2].columns[0].key);
}

TEST_F(SessionTest, RowPagesAreClampedToTheRelation) {
  const struct {
    int offset, count;
    int firstRow;  // offset of the page
    std::vector<std::string> cells;
  } cases[] = {
      {0, 2, 0, {"1", "2"}}, {1, 10, 1, {"2", "3"}}, {3, 5, 3, {}},
      {-4, 1, 0, {"1"}},     {9, 1, 3, {}},
  };
  for (const auto& c : cases) {
    std::optional<RowPage> page = session.relationRows(0, c.offset, c.count);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->totalRows, 3);
    EXPECT_EQ(page->offset, c.firstRow) << c.offset;
    std::vector<std::string> cells;
    for (const auto& row : page->rows) cells.insert(cells.end(), row.begin(), row.end());
    EXPECT_EQ(cells, c.cells) << c.offset << " " << c.count;
  }
  EXPECT_FALSE(session.relationRows(3, 0, 1));
}

TEST_F(SessionTest, ExpressionRowsNeverChangeTheCatalogueNorEndTheSession) {
  std::optional<RowPage> page = session.expressionRows("select ( x > 1 ) a", 0, 10);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->totalRows, 2);
  EXPECT_EQ(page->rows[0][0], "2");
  // A projection without "(" ends the program when it runs as a statement; here it has no value.
  EXPECT_FALSE(session.expressionRows("project x a ;", 0, 10));
  EXPECT_FALSE(session.ended());
  EXPECT_EQ(session.relations().size(), 3u);
  EXPECT_EQ(session.runLine("CREATE TABLE c ( z INTEGER ) ;"), kEchoCreate);
}

// The page's CSV: what \export writes, or nothing where \export writes nothing.
TEST_F(SessionTest, CsvOfARelationOrAnExpressionOrNothing) {
  EXPECT_EQ(session.relationCsv(0), "x\r\n1\r\n2\r\n3\r\n");
  EXPECT_EQ(session.relationCsv(2), "y\r\n");
  EXPECT_FALSE(session.relationCsv(3));
  EXPECT_EQ(session.expressionCsv("select ( x > 1 ) a ;"), "x\r\n2\r\n3\r\n");
  // A name no relation has is a value without columns, which \export refuses to write.
  EXPECT_FALSE(session.expressionCsv("nothing"));
  EXPECT_FALSE(session.expressionCsv("project x a ;"));
  EXPECT_FALSE(session.ended());
  EXPECT_EQ(session.relations().size(), 3u);
}

// The diagnostics of a line speak of the catalogue as it stands when asked.
TEST_F(SessionTest, CheckGivesTheSpanAndFixOfAMistakeAndNothingForACleanLine) {
  const std::vector<Diagnostic> glued = session.check("SHOW a;");
  ASSERT_EQ(glued.size(), 1u);
  EXPECT_EQ(glued[0].severity, Severity::kError);
  EXPECT_EQ(glued[0].column, 5u);
  EXPECT_EQ(glued[0].length, 2u);
  EXPECT_EQ(glued[0].fix, "SHOW a ;");
  EXPECT_TRUE(session.check("SHOW a ;").empty());
  ASSERT_EQ(session.check("SHOW c ;").size(), 1u);  // no relation c yet
  session.runLine("CREATE TABLE c ( z INTEGER ) ;");
  EXPECT_TRUE(session.check("SHOW c ;").empty());
  EXPECT_FALSE(session.ended());
}

// A node as text: label:rows, then its children in brackets.
std::string shape(const ExpressionNode& node) {
  std::string text = node.label + ":" + std::to_string(node.rows);
  if (node.children.empty()) return text;
  text += " [";
  for (size_t i = 0; i < node.children.size(); ++i)
    text += (i ? ", " : "") + shape(node.children[i]);
  return text + "]";
}

TEST_F(SessionTest, TreeOfAQueryHasTheRowCountOfEveryPart) {
  const struct {
    const char* line;
    const char* tree;
  } cases[] = {
      {"q <- a ;", "a:3"},
      {"q <- a - b ;", "-:2 [a:3, b:1]"},
      {"q <- a * ( b + ( a - b ) ) ;", "*:9 [a:3, +:3 [b:1, -:2 [a:3, b:1]]]"},
      {"SHOW select ( x > 1 ) a ;", "select ( x > 1 ):2 [a:3]"},
      {"q <- project ( x ) ( a - b ) ;", "project ( x ):2 [-:2 [a:3, b:1]]"},
      {"q <- rename ( y ) ( select ( x == 2 ) a ) ;", "rename ( y ):1 [select ( x == 2 ):1 [a:3]]"},
      {"q <- ( a + b ) ;", "+:3 [a:3, b:1]"},
      {"q <- missing ;", "missing:0"},
  };
  for (const auto& c : cases) {
    std::optional<ExpressionNode> tree = session.expressionTree(c.line);
    ASSERT_TRUE(tree) << c.line;
    EXPECT_EQ(shape(*tree), c.tree) << c.line;
  }
  EXPECT_EQ(session.expressionTree("q <- a - b ;")->children[1].text, "b");
  // Deep nesting is drawn down to a fixed depth; the rest is one node without a count.
  std::string deep = "b";
  for (int i = 0; i < 100; ++i) deep = "a - ( " + deep + " )";
  const std::optional<ExpressionNode> tree = session.expressionTree("q <- " + deep + " ;");
  ASSERT_TRUE(tree);
  const ExpressionNode* node = &*tree;
  int depth = 0;
  while (!node->children.empty()) {
    node = &node->children.back();
    ++depth;
  }
  EXPECT_EQ(node->label, "...");
  EXPECT_EQ(node->rows, -1);
  EXPECT_GT(depth, 10);
  EXPECT_LT(depth, 100);
  EXPECT_FALSE(session.expressionTree("CREATE TABLE c ( z INTEGER ) ;"));
  EXPECT_FALSE(session.expressionTree("SHOW ;"));
  EXPECT_EQ(session.relations().size(), 3u);
}

// A part is shown without the parentheses of the part around it, and a name that no stored
// relation has is drawn as missing whatever row count its evaluation gave.
TEST_F(SessionTest, TreePartsAreShownBalancedAndMissingNamesAsMissing) {
  std::optional<ExpressionNode> tree = session.expressionTree("q <- ( a - b ) ;");
  ASSERT_TRUE(tree);
  ASSERT_EQ(tree->children.size(), 2u);
  EXPECT_EQ(tree->shown, "( a - b )");
  EXPECT_EQ(tree->children[0].text, "( a");  // what is evaluated when the part is shown
  EXPECT_EQ(tree->children[0].shown, "a");
  tree = session.expressionTree("q <- rename ( y ) ( a + b ) ;");
  ASSERT_TRUE(tree);
  ASSERT_EQ(tree->children.size(), 1u);
  EXPECT_EQ(tree->children[0].shown, "a + b");
  EXPECT_EQ(tree->children[0].missing, "");
  tree = session.expressionTree("q <- select ( x > 1 ) ( nothere ) ;");
  ASSERT_TRUE(tree);
  ASSERT_EQ(tree->children.size(), 1u);
  EXPECT_EQ(tree->children[0].label, "nothere");
  EXPECT_EQ(tree->children[0].missing, kNotFound);
  EXPECT_EQ(tree->missing, "");
}

// A tree's row counts come from one evaluation of the expression: a union nested 200 levels
// deep (401 nodes) evaluates 401 nodes, where evaluating every subtree again for its count
// would take some 40,000.
TEST_F(SessionTest, TreeEvaluatesEachNodeOnce) {
  std::string deep = "b";
  for (int i = 0; i < 200; ++i) deep = "a + ( " + deep + " )";
  const size_t before = session.nodesEvaluated();
  const std::optional<ExpressionNode> tree = session.expressionTree("q <- " + deep + " ;");
  ASSERT_TRUE(tree);
  EXPECT_EQ(session.nodesEvaluated() - before, 401u);
  EXPECT_EQ(tree->rows, 3);
  EXPECT_EQ(tree->children[1].rows, 3);
  // A failure part-way leaves the nodes it did not reach without a count.
  const std::optional<ExpressionNode> renamed =
      session.expressionTree("q <- rename ( p , q ) ( a - b ) ;");
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->rows, -1);
  ASSERT_EQ(renamed->children.size(), 1u);
  EXPECT_EQ(renamed->children[0].rows, 2);
  EXPECT_FALSE(session.ended());
  EXPECT_EQ(session.relations().size(), 3u);
}

// After a line has run, its tree takes the counts of the line's own evaluation, unless they may
// differ from what the expression gives now: then it evaluates again.
TEST_F(SessionTest, TreeOfTheLineJustRunTakesItsOwnEvaluationsCounts) {
  const struct {
    const char* line;
    const char* tree;
    bool again;  // evaluated again to draw it
  } cases[] = {
      {"q <- a - b ;", "-:2 [a:3, b:1]", false},
      {"SHOW select ( x > 1 ) a ;", "select ( x > 1 ):2 [a:3]", false},
      {"q <- project ( x ) ( a * b ) ;", "project ( x ):3 [*:3 [a:3, b:1]]", false},
      // The query's own target among its operands, a chain applied in one pass, a name
      // that no relation has, a failure part-way.
      {"b <- b + a ;", "+:3 [b:1, a:3]", true},
      {"q <- a + ( b + a ) ;", "+:3 [a:3, +:3 [b:1, a:3]]", true},
      {"q <- a + nothere ;", "+:0 [a:3, nothere:0]", true},
      {"q <- rename ( p , q ) ( a - b ) ;", "rename ( p , q ):-1 [-:2 [a:3, b:1]]", true},
  };
  for (const auto& c : cases) {
    session.runTypedLine(c.line);
    const size_t before = session.nodesEvaluated();
    std::optional<ExpressionNode> tree = session.expressionTree(c.line);
    ASSERT_TRUE(tree) << c.line;
    EXPECT_EQ(shape(*tree), c.tree) << c.line;
    EXPECT_EQ(session.nodesEvaluated() != before, c.again) << c.line;
  }
  // Counts are the line's own only while it is the line that ran last.
  session.runLine("q <- a - b ;");
  session.runLine("INSERT INTO b VALUES FROM ( 3 ) ;");
  EXPECT_EQ(shape(*session.expressionTree("q <- a - b ;")), "-:1 [a:3, b:2]");
  session.runLine("q <- a - b ;");
  EXPECT_EQ(shape(*session.expressionTree("r <- a - b ;")), "-:1 [a:3, b:2]");
  EXPECT_FALSE(session.ended());
}

// A sink that keeps what it is handed.
class KeptOutput : public OutputSink {
 public:
  void write(std::string_view bytes) override { bytes_ += bytes; }
  const std::string& written() const { return bytes_; }

 private:
  std::string bytes_;
};

// With a sink, a run hands over exactly the bytes it would have returned, and the session ends
// as it would have: here after far more output than a run keeps of it, a failure long before.
TEST(SessionSinkTest, SinkGetsWhatTheRunWouldReturn) {
  ScratchFolder folder;
  std::string script = "SHOW nothere ;\n";
  for (int i = 0; i < 4000; ++i) script += "INSERT INTO t VALUES FROM ( " + std::to_string(i) + " ) ;\n";
  std::ofstream("s.txt") << script << "foo ;\n";
  std::ofstream("quiet.txt") << script;
  const struct {
    const char* line;  // run typed, or exact with "exact " before it; "pipe" feeds s.txt
  } cases[] = {{"pipe"}, {"exact OPEN s ;"}, {"OPEN s ;"}, {"exact OPEN quiet ;"},
               {"exact x <- select ( y > 1 ) t ;"}, {"x <- select ( y > 1 ) t ;"}};
  for (const auto& c : cases) {
    const std::string_view line(c.line);
    auto run = [&](Session& session, OutputSink* sink) {
      session.runLine("CREATE TABLE t ( x INTEGER ) ;");
      session.setOutputSink(sink);
      if (line == "pipe") {
        const int fd = ::open("s.txt", O_RDONLY);
        std::string out = session.runPipe(fd);
        ::close(fd);
        return out;
      }
      if (line.starts_with("exact ")) return session.runLine(line.substr(6));
      return session.runTypedLine(line);
    };
    Session plain;
    const std::string want = run(plain, nullptr);
    Session sunk;
    KeptOutput kept;
    EXPECT_EQ(run(sunk, &kept), "") << line;
    EXPECT_EQ(kept.written(), want) << line;
    EXPECT_GT(want.size(), line.ends_with("t ;") ? 0u : 150000u) << line;
    EXPECT_EQ(sunk.ended(), plain.ended()) << line;
    EXPECT_EQ(sunk.exitStatus(), plain.exitStatus()) << line;
    EXPECT_EQ(sunk.endingFailure(), plain.endingFailure()) << line;
  }
}

}  // namespace
