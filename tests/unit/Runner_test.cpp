// The runner's outcome: what a line did, read from the values the statements report, never
// from what they print.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "TestSession.h"
#include "base/Messages.h"
#include "language/Parser.h"
#include "language/Statement.h"
#include "session/ScriptCheck.h"
#include "session/Session.h"

namespace {

// An engine that keeps what it prints and ends the line, not the process, where the program
// would end.
class RunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine.output().setBuffer(printed.rdbuf());
    engine.setEndsProcess(false);
    for (const char* line : {"CREATE TABLE t ( id INTEGER , a VARCHAR(20) ) ;",
                             "INSERT INTO t VALUES FROM ( 1 , \"ERROR!\" ) ;",
                             "INSERT INTO t VALUES FROM ( 2 , \"Syntax-error!\" ) ;"}) {
      ASSERT_EQ(runLine(line, engine).kind, Outcome::Kind::kRan) << line;
    }
    printed.str("");
  }

  DBEngine engine;
  std::ostringstream printed;
};

TEST_F(RunnerTest, OutcomeNamesWhatTheLineDidAndWhere) {
  const struct {
    const char* line;
    Outcome::Kind kind;
    int status;
    const char* message;  // of the failure; "" for none
    size_t column;        // its span in the line
    size_t length;
  } cases[] = {
      // Cells that hold a failure's words are data.
      {"SHOW t ;", Outcome::Kind::kRan, 0, "", 0, 0},
      {"x <- select ( a == \"ERROR!\" ) t ;", Outcome::Kind::kRan, 0, "", 0, 0},
      {"INSERT INTO nothere VALUES FROM ( 1 ) ;", Outcome::Kind::kFailed, 0, kNotFound, 12, 7},
      {"x <- select ( id ~ 1 ) t ;", Outcome::Kind::kFailed, 0,
       "Failure to compare: ~ is not a comparison operator.", 17, 1},
      {"x <- select ( nosuch == 1 ) t ;", Outcome::Kind::kFailed, 0, kNoSuchAttribute, 14, 6},
      {"SHOW t", Outcome::Kind::kFailed, 0, "ERROR! missing semicolon", 5, 1},
      {"x <- select ( a > 1 ) t ;", Outcome::Kind::kEnded, 1, "Attribute type is not an INTEGER.",
       16, 1},
      {"INSERT INTO t VALUES FROM ( \"3\" , \"c\" ) ;", Outcome::Kind::kEnded, 1,
       "Incorrect type matching. Tried to insert string.", 28, 3},
      {"foo ;", Outcome::Kind::kEnded, 1, "Not a valid command or query.", 0, 3},
      {"EXIT ;", Outcome::Kind::kEnded, 0, "", 0, 0},
  };
  for (const auto& c : cases) {
    const Outcome outcome = runLine(c.line, engine);
    EXPECT_EQ(outcome.kind, c.kind) << c.line;
    EXPECT_EQ(outcome.status, c.status) << c.line;
    if (*c.message == '\0') {
      EXPECT_EQ(outcome.failure, nullptr) << c.line;
      continue;
    }
    ASSERT_NE(outcome.failure, nullptr) << c.line;
    EXPECT_EQ(outcome.failure->message, c.message) << c.line;
    EXPECT_EQ(outcome.failure->column, c.column) << c.line;
    EXPECT_EQ(outcome.failure->length, c.length) << c.line;
  }
}

// The lines an OPEN replays go on past their failures: they are no failure of the OPEN.
TEST_F(RunnerTest, FailuresOfAReplayedScriptAreNotTheOpensOwn) {
  ScratchFolder folder;
  std::ofstream("s.txt") << "INSERT INTO nothere VALUES FROM ( 1 ) ;\nCREATE TABLE u ( z INTEGER ) ;\n";
  const Outcome outcome = runLine("OPEN s ;", engine);
  EXPECT_EQ(outcome.kind, Outcome::Kind::kRan);
  EXPECT_NE(printed.str().find(kNotFound), std::string::npos) << printed.str();
  EXPECT_TRUE(engine.isRelation("u"));
}

TEST(RunnerFrontEndsTest, ACellThatReadsLikeAFailureIsNoFailure) {
  const char* script[] = {"CREATE TABLE t ( a VARCHAR(20) ) ;",
                          "INSERT INTO t VALUES FROM ( \"ERROR!\" ) ;", "SHOW t ;"};
  Session typed;
  ScriptCheck checked;
  for (const char* line : script) {
    EXPECT_EQ(typed.runTypedLine(line).find(kFailureAbandoned), std::string::npos) << line;
    EXPECT_TRUE(checked.check(line).empty()) << line;
  }
  EXPECT_EQ(typed.relations().at(0).rows, 1);
}

}  // namespace

namespace {

// A line's record: the statement the dispatcher routes it to, what it names and reads, and the
// problems its reading meets, without printing or changing anything.
TEST_F(RunnerTest, LineIsReadIntoItsRecordWithoutRunning) {
  const auto read = [this](const char* line) {
    static std::vector<std::string_view> words;  // the record's views point into them
    words.clear();
    splitWords(line, words);
    return readLine(TokenList::borrowing(words), engine);
  };
  const size_t before = engine.catalogue().size();
  StatementRecord create = read("CREATE TABLE u ( k INTEGER , n VARCHAR(8) ) PRIMARY KEY ( k ) ;");
  ASSERT_NE(create.form, nullptr);
  EXPECT_EQ(create.form->keyword, "CREATE");
  EXPECT_EQ(create.target, "u");
  ASSERT_EQ(create.columns.size(), 2u);
  EXPECT_TRUE(create.columns[0].key);
  EXPECT_EQ(create.columns[1].type, "VARCHAR");
  EXPECT_EQ(create.columns[1].length, 8);
  EXPECT_TRUE(create.problems.empty());

  StatementRecord insert = read("INSERT INTO t VALUES FROM ( 3 , 4 ) ;");
  ASSERT_EQ(insert.problems.size(), 1u);
  EXPECT_EQ(insert.problems[0].token, "4");
  EXPECT_EQ(insert.problems[0].effect, Problem::Effect::kEndsProgram);

  StatementRecord update = read("UPDATE t SET ( a = \"z\" , id 5 ) WHERE ( id == 1 ) ;");
  EXPECT_EQ(update.assignments.size(), 3u);  // "5" is read as a third attribute
  EXPECT_FALSE(update.applies);
  EXPECT_TRUE(update.hasCondition);
  EXPECT_EQ(update.condition.size(), 3u);

  StatementRecord query = read("x <- select ( id > 1 ) t ;");
  EXPECT_TRUE(query.form->isQuery());
  EXPECT_EQ(query.target, "x");
  EXPECT_TRUE(query.hasExpression);
  EXPECT_EQ(query.expression.front(), "select");

  EXPECT_EQ(read("foo ;").problems.at(0).effect, Problem::Effect::kEndsProgram);
  EXPECT_EQ(read("SHOW t").problems.at(0).text, kMissingSemicolon);
  EXPECT_EQ(engine.catalogue().size(), before);
  EXPECT_EQ(printed.str(), "");
}

}  // namespace
