// The checker as a table: a line, against a small catalogue, and the diagnostics it gets, each
// as "severity column+length: start of the message | fix". Lines that run cleanly get none.

#include "language/Checker.h"

#include <gtest/gtest.h>

#include <string>

#include "TestSession.h"

namespace {

class CheckerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session.run(
        "CREATE TABLE staff ( id INTEGER , name VARCHAR(20) , city VARCHAR(10) ) PRIMARY KEY ( id "
        ") ;\n"
        "CREATE TABLE rooms ( nr INTEGER , staff INTEGER ) ;\n"
        "INSERT INTO staff VALUES FROM ( 1 , \"Ann\" , \"Rome\" ) ;\n");
  }

  // Each diagnostic as "error 5+6: MESSAGE | FIX", the message cut to its first 20 bytes.
  std::string checked(const std::string& line, size_t keep = 20) {
    std::string text;
    for (const Diagnostic& d : checkLine(line, session.engine)) {
      if (!text.empty()) text += "\n";
      text += std::string(severityName(d.severity)) + " " + std::to_string(d.column) + "+" +
              std::to_string(d.length) + ": " + d.message.substr(0, keep);
      if (!d.fix.empty()) text += " | " + d.fix;
    }
    return text;
  }

  TestSession session;
};

TEST_F(CheckerTest, CleanLinesGetNothing) {
  for (const char* line : {
           "SHOW staff ;",
           "x <- select ( id > \"0\" && city == \"Rome\" ) staff ;",
           "x <- project ( id , name ) ( staff - staff ) ;",
           "x <- rename ( a , b ) rooms ;",
           "SHOW staff * ( rooms + rooms ) ;",  // shows staff: a warning, see below
           "INSERT INTO staff VALUES FROM ( 2 , \"Bo\" , \"Oslo\" ) ;",
           "UPDATE staff SET ( city = \"Oslo\" ) WHERE ( id == 1 ) ;",
           "DELETE FROM staff WHERE ( id == 1 ) ;",
           "CREATE TABLE t ( k INTEGER , v VARCHAR(5) ) PRIMARY KEY ( k ) ;",
           "CLOSE rooms ;",
           "EXIT ;",
       }) {
    for (const Diagnostic& d : checkLine(line, session.engine)) {
      EXPECT_NE(d.severity, Severity::kError) << line << ": " << d.message;
    }
  }
}

TEST_F(CheckerTest, MistakesArePointedAtWithTheirFix) {
  const struct {
    const char* line;
    const char* diagnostics;
  } cases[] = {
      // The line as a whole: its ";", its first word, comments.
      {"SHOW staff;", "error 5+6: \";\" must stand apart | SHOW staff ;"},
      {"exit", "error 4+0: the statement does n | EXIT ;"},
      {"show staff ;", "error 0+4: \"show\" begins no sta | SHOW staff ;"},
      {"SHWO staff ;", "error 0+4: \"SHWO\" begins no sta | SHOW staff ;"},
      {"x<-staff ;", "error 0+8: \"<-\" must stand apar | x <- staff ;"},
      {"-- a note ;", "error 0+11: comments are not par"},
      {"SHOW staff ; SHOW rooms ;", "warning 11+12: not read: SHOW shows"},
      {"x <- staff - ( select ( id > 1 ) rooms ) ;", "error 15+6: a parenthesised oper"},
      // A blank inside a quoted text: said of the whole text, where it begins.
      {"INSERT INTO staff VALUES FROM ( 4 , \"Di Lee\" , \"Bio\" ) ;",
       "error 36+8: a text in quotes can"},
      {"", "error 0+0: an empty line is not"},
      // CREATE and UPDATE: the token they stumble on.
      {"CREATE TABLE t (id INTEGER ) ;",
       "error 15+3: parentheses and comm | CREATE TABLE t ( id INTEGER ) ;"},
      {"CREATE TABLE t ( id INTEGER, v VARCHAR(5) ) ;",
       "error 20+8: parentheses and comm | CREATE TABLE t ( id INTEGER , v VARCHAR(5) ) ;"},
      {"UPDATE staff SET ( city == \"Oslo\" ) WHERE ( id == 1 ) ;",
       "error 24+2: an assignment is att | "
       "UPDATE staff SET ( city = \"Oslo\" ) WHERE ( id == 1 ) ;"},
      // INSERT: the column and its type.
      // Too few values: the ")" is read as a value, and a text column refuses it.
      {"INSERT INTO staff VALUES FROM ( 3 , \"Cy\" ) ;", "error 41+1: too few values: \")\" "},
      {"INSERT INTO staff VALUES FROM ( 3 ;", "error 34+1: too few values: \";\" "},
      {"INSERT INTO rooms VALUES FROM ( 3 ) ) ;", "warning 34+1: too few values: \")\" "},
      {"INSERT INTO staff VALUES FROM ( 3 , 'Al' , \"x\" ) ;",
       "error 36+4: \"name\" (VARCHAR(20)) | INSERT INTO staff VALUES FROM ( 3 , \"Al\" , \"x\" ) "
       ";"},
      {"INSERT INTO staff VALUES FROM ( \"3\" , \"Al\" , \"x\" ) ;",
       "error 32+3: \"id\" (INTEGER) takes | INSERT INTO staff VALUES FROM ( 3 , \"Al\" , \"x\" ) "
       ";"},
      {"INSERT INTO staff VALUES FROM ( 3 , \"a\" , \"b\" , \"c\" ) ;",
       "error 48+3: too many values: \"st"},
      {"INSERT INTO staff VALUES FROM ( 1 , \"Dup\" , \"x\" ) ;",
       "warning 32+17: \"staff\" has a row wi"},
      {"INSERT INTO staff VALUES FROM ( 99999999999 , \"x\" , \"y\" ) ;",
       "warning 32+11: \"99999999999\" is not"},
      {"INSERT INTO staff VALUES FROM ( 4 , \"abcdefghijklmnopqrstuvwxyz\" , \"y\" ) ;",
       "warning 36+28: the text has 26 char"},
      {"INSERT INTO stuff VALUES FROM ( 4 , \"x\" , \"y\" ) ;",
       "error 12+5: no relation is named | INSERT INTO staff VALUES FROM ( 4 , \"x\" , \"y\" ) ;"},
      // Expressions: names, unread tokens, the forms that read them.
      {"SHOW nosuch ;", "warning 5+6: no relation is named"},
      // Put right, the line would fail again (staff and rooms are not union-compatible): no fix.
      {"x <- ( staf + rooms ) ;", "error 7+4: no relation is named"},
      {"z <- staff + nothere ;", "warning 13+7: no relation is named"},
      {"x <- project ( nme ) staff ;",
       "warning 15+3: \"staff\" has no attri | x <- project ( name ) staff ;"},
      {"SHOW staff * rooms ;", "warning 11+7: not read: SHOW shows | SHOW ( staff * rooms ) ;"},
      {"x <- staff join rooms ;", "warning 11+10: \"join\" is no operato"},
      {"x <- rooms + rooms - rooms ;",
       "warning 19+7: not read: the expres | x <- rooms + ( rooms - rooms ) ;"},
      {"x <- staff + rooms ;", "error 5+13: \"staff\" (id, name, c"},
      {"x <- project name staff ;", "error 13+4: project needs \"(\" an | x <- project ( name ) staff ;"},
      {"x <- rename ( a ) staff ;", "error 14+1: 1 names for the 3 co"},
      {"staff <- project ( id ) staff ;", "warning 0+5: \"staff\" is stored al"},
      // Conditions.
      {"x <- select ( id>1 ) staff ;",
       "error 14+4: the comparison must  | x <- select ( id > 1 ) staff ;"},
      {"x <- select ( city == Rome ) staff ;",
       "error 22+4: \"Rome\" is neither an | x <- select ( city == \"Rome\" ) staff ;"},
      {"x <- select ( name > \"a\" ) staff ;", "error 14+10: an ordering compares"},
      {"x <- select ( nam == \"a\" ) staff ;",
       "error 14+3: \"staff\" has no attri | x <- select ( name == \"a\" ) staff ;"},
      {"DELETE FROM staff WHERE ( id = 1 ) ;",
       "error 29+1: \"=\" is not a compari | DELETE FROM staff WHERE ( id == 1 ) ;"},
      // OPEN of a script that is not there.
      {"OPEN no-such-script ;", "warning 5+14: there is no script n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(checked(c.line), c.diagnostics) << c.line;
  }
}

// Names are suggested within about a third of their length, letters swapped counting one; a
// name longer than a typed one could be gets no suggestion, whatever its neighbours.
TEST_F(CheckerTest, NearNamesAreSuggestedAndLongOnesCostNothing) {
  const std::string near(1000, 'n');
  const std::string far(30000, 'f');
  session.run("CREATE TABLE " + near + " ( k INTEGER ) ;\nCREATE TABLE " + far +
              " ( k INTEGER ) ;\n");
  const struct {
    std::string line;
    std::string diagnostics;
  } cases[] = {
      {"x <- ( satff ) ;", "error 7+5: no relation is named | x <- ( staff ) ;"},
      {"x <- ( sfatf ) ;", "error 7+5: no relation is named"},
      {"x <- ( " + near.substr(1) + "m ) ;",
       "error 7+1000: no relation is named | x <- ( " + near + " ) ;"},
      {"x <- ( " + far.substr(1) + "g ) ;", "error 7+30000: no relation is named"},
  };
  for (const auto& c : cases) EXPECT_EQ(checked(c.line), c.diagnostics) << c.line.substr(0, 20);
}

// A row that a second relation of the name cannot take fails the line, which a terminal then
// abandons: no warning may say that the row is added all the same.
TEST_F(CheckerTest, AnInsertThatFailsGetsNoWarningThatItAddsTheRow) {
  session.run("CREATE TABLE staff ( id INTEGER ) ;\n");
  EXPECT_EQ(checked("INSERT INTO staff VALUES FROM ( 1 , \"Dup\" , \"x\" ) ;"),
            "error 12+5: a relation named \"st");
}

// The line offered corrected takes one fix after another while each leaves a mistake with a
// fix of its own.
// What a condition's errors say follows the condition reader: an ordering on a missing or text
// attribute ends the program; a glued comparison is said once and the reading goes on; UPDATE
// and DELETE read the condition against every relation of the name, or the one the look-up
// returns in place of a missing one.
TEST_F(CheckerTest, ConditionsAreToldAsTheReaderReadsThem) {
  session.run("CREATE TABLE staff ( id VARCHAR(5) ) ;\n");  // a second staff, id a text
  const struct {
    const char* line;
    const char* diagnostics;
  } cases[] = {
      {"x <- select ( nosuch > 1 ) rooms ;",
       "error 14+6: \"rooms\" has no attribute \"nosuch\"; an ordering on it ends the program on "
       "a pipe"},
      {"x <- select ( nr < staff && staff > nr ) rooms ;", ""},
      {"x <- select ( nr<= 1 && nr > 1 ) rooms ;",
       "error 14+4: the comparison must stand apart from its operands | "
       "x <- select ( nr <= 1 && nr > 1 ) rooms ;"},
      {"x <- select ( nr<= nr && nosuch > 1 ) rooms ;",
       // The other error stays in the line put right: no fix.
       "error 14+4: the comparison must stand apart from its operands\n"
       "error 25+6: \"rooms\" has no attribute \"nosuch\"; an ordering on it ends the program on "
       "a pipe"},
      {"x <- select ( id>1 > 2 ) rooms ;",
       "error 14+4: the comparison must stand apart from its operands\n"
       "error 14+8: an ordering on \"id>1\", which names no attribute of \"rooms\"; on a pipe the "
       "program ends here"},
      {"DELETE FROM staff WHERE ( id > 1 ) ;",
       "error 26+6: an ordering compares INTEGER attributes, and \"id\" of \"staff\" is "
       "VARCHAR(5); on a pipe the program ends here"},
      {"UPDATE nosuch SET ( id = 2 ) WHERE ( name > 1 ) ;",
       "error 7+6: no relation is named \"nosuch\"; nothing is updated\n"
       "error 37+8: an ordering compares INTEGER attributes, and \"name\" of \"staff\" is "
       "VARCHAR(20); on a pipe the program ends here"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(checked(c.line, 200), c.diagnostics) << c.line;
  }
}

TEST_F(CheckerTest, TheCorrectedLineTakesEveryFix) {
  const struct {
    const char* line;
    const char* corrected;
  } cases[] = {
      {"show staf ;", "SHOW staff ;"},
      {"x <- project ( nme ) stuff ;", "x <- project ( name ) staff ;"},
      {"SHOW staff ;", ""},
      {"x <- select ( k == 1 ) zz ;", ""},  // a warning without a fix
  };
  for (const auto& c : cases) {
    EXPECT_EQ(correctedLine(checkLine(c.line, session.engine), session.engine), c.corrected)
        << c.line;
  }
}

// The checker reads what it is given and nothing else: the catalogue and the log are as they
// were, and it printed nothing.
TEST_F(CheckerTest, CheckingChangesAndPrintsNothing) {
  const size_t logged = session.engine.commandLog().size();
  testing::internal::CaptureStdout();
  checkLine("x <- ( zz + staff ) ;", session.engine);
  checkLine("INSERT INTO staff VALUES FROM ( 1 , \"a\" , \"b\" ) ;", session.engine);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(session.engine.catalogue().size(), 2u);
  EXPECT_EQ(session.engine.getTableFromName("staff").rowCount(), 1);
  EXPECT_EQ(session.engine.commandLog().size(), logged);
}

}  // namespace

namespace {

// Lines that run and change nothing, silently on a pipe: each is told so, and where the line
// says what was meant, the fix does it and checks clean.
TEST_F(CheckerTest, SilentNoOpsAreToldWithAFixThatDoesWhatWasMeant) {
  const struct {
    const char* line;
    const char* diagnostics;
  } cases[] = {
      {"UPDATE staff SET ( city = \"Oslo\" ) WHERE id == 1 ;",
       "warning 35+13: the condition must s | UPDATE staff SET ( city = \"Oslo\" ) WHERE ( id == 1 ) ;"},
      {"DELETE FROM staff WHERE id == 1 ;",
       "warning 18+13: the condition must s | DELETE FROM staff WHERE ( id == 1 ) ;"},
      {"UPDATE staff SET ( city = \"Oslo\" ) ;", "warning 35+1: without WHERE ( cond"},
      {"UPDATE staff SET city = \"Oslo\" WHERE ( id == 1 ) ;",
       "warning 17+13: the assignments must | UPDATE staff SET ( city = \"Oslo\" ) WHERE ( id == 1 ) ;"},
      {"UPDATE staff SET city = \"Oslo\" ;", "warning 17+13: the assignments must"},
      // A WHERE right after SET is read all the same, and its condition fails.
      {"UPDATE staff SET WHERE ( nosuch == 0 ) ;",
       "warning 17+5: the assignments must\nerror 25+6: \"staff\" has no attri"},
      {"CREATE TABLE t ( a INTEGER ) PRIMARY KEY a ;",
       "warning 41+1: the key's columns mu | CREATE TABLE t ( a INTEGER ) PRIMARY KEY ( a ) ;"},
      {"SAVE work.txt ;", "warning 5+8: SAVE adds .txt itsel | SAVE work ;"},
      // A text an INTEGER column keeps as it is, and a second table of a stored name.
      {"UPDATE staff SET ( id = \"x\" ) WHERE ( id == 1 ) ;", "warning 24+3: \"id\" (INTEGER) takes"},
      {"UPDATE staff SET ( id = \"7\" , name = 7 ) WHERE ( id == 1 ) ;", ""},
      {"CREATE TABLE rooms ( a INTEGER ) ;", "warning 13+5: \"rooms\" is stored al"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(checked(c.line, 20), c.diagnostics) << c.line;
    for (const Diagnostic& d : checkLine(c.line, session.engine)) {
      if (!d.fix.empty()) {
        EXPECT_EQ(checked(d.fix), "") << d.fix;
      }
    }
  }
}

}  // namespace

namespace {

// A fix is the whole line put right: taken as far as its own fixes go, and offered only when
// the line it gives checks without an error.
TEST_F(CheckerTest, OfferedFixesAreWholeAndRunClean) {
  const struct {
    const char* line;
    const char* fix;  // "" for none
  } cases[] = {
      {"Create Table t ( a INTEGER ) ;", "CREATE TABLE t ( a INTEGER ) ;"},
      {"x <- select ( city == 'Rome' ) staff ;", "x <- select ( city == \"Rome\" ) staff ;"},
      // Habits of other languages.
      {"x = select ( id > 1 ) staff ;", "x <- select ( id > 1 ) staff ;"},
      {"x <- select ( id <> 1 ) staff ;", "x <- select ( id != 1 ) staff ;"},
      {"x <- select ( id => 1 ) staff ;", "x <- select ( id >= 1 ) staff ;"},
      {"x <- select ( id > 1 AND id < 3 ) staff ;", "x <- select ( id > 1 && id < 3 ) staff ;"},
      {"CREATE TABLE u ( a INT ) ;", "CREATE TABLE u ( a INTEGER ) ;"},
      {"x <- SELECT ( id > 1 ) staff ;", "x <- select ( id > 1 ) staff ;"},
      {"CREATE TABLE u ( a VARCHAR ( 10 ) ) ;", "CREATE TABLE u ( a VARCHAR(10) ) ;"},
      // Punctuation glued to words, all of it put apart; texts and types keep theirs.
      {"x <- select (id > 1) staff ;", "x <- select ( id > 1 ) staff ;"},
      {"INSERT INTO staff VALUES FROM (4, \"Di\", \"(Bio)\") ;",
       "INSERT INTO staff VALUES FROM ( 4 , \"Di\" , \"(Bio)\" ) ;"},
      {"CREATE TABLE u (id INTEGER, name VARCHAR(20)) ;",
       "CREATE TABLE u ( id INTEGER , name VARCHAR(20) ) ;"},
      // A keyword left out, a list without its parentheses.
      {"INSERT staff VALUES FROM ( 4 , \"Di\" , \"Bio\" ) ;",
       "INSERT INTO staff VALUES FROM ( 4 , \"Di\" , \"Bio\" ) ;"},
      {"INSERT INTO staff VALUES ( 4 , \"Di\" , \"Bio\" ) ;",
       "INSERT INTO staff VALUES FROM ( 4 , \"Di\" , \"Bio\" ) ;"},
      {"DELETE staff WHERE ( id == 1 ) ;", "DELETE FROM staff WHERE ( id == 1 ) ;"},
      {"UPDATE staff ( city = \"Oslo\" ) WHERE ( id == 1 ) ;",
       "UPDATE staff SET ( city = \"Oslo\" ) WHERE ( id == 1 ) ;"},
      {"x <- project id name staff ;", "x <- project ( id , name ) staff ;"},
      {"x <- rename a b c staff ;", "x <- rename ( a , b , c ) staff ;"},
      {"x <- select id > 1 staff ;", "x <- select ( id > 1 ) staff ;"},
      // A select of a select is one select of both conditions; with || in the outer one it is
      // not, and a select of a projection has no one-line form.
      {"x <- select ( id > 1 ) select ( id < 5 ) staff ;", "x <- select ( id > 1 && id < 5 ) staff ;"},
      {"x <- select ( id > 1 ) ( select ( id < 5 ) staff ) ;",
       "x <- select ( id > 1 && id < 5 ) staff ;"},
      {"x <- select ( id > 1 || id < 0 ) select ( id < 5 ) staff ;", ""},
      {"UPDATE staff SET ( city = 'Oslo' ) WHERE ( id == 1 ) ;",
       "UPDATE staff SET ( city = \"Oslo\" ) WHERE ( id == 1 ) ;"},
      {"x <- select ( id > 1 ) project ( id ) staff ;", ""},
      {"SHOW staff ; -- all of it", "SHOW staff ;"},
      {"DELETE * FROM staff WHERE ( id == 1 ) ;", "DELETE FROM staff WHERE ( id == 1 ) ;"},
      {"CREATE TABLE u a INTEGER , b VARCHAR(3) PRIMARY KEY ( a ) ;",
       "CREATE TABLE u ( a INTEGER , b VARCHAR(3) ) PRIMARY KEY ( a ) ;"},
      // Conditions as other languages write them.
      {"x <- select ( id \u2265 1 ) staff ;", "x <- select ( id >= 1 ) staff ;"},
      {"x <- select ( city == \u201cRome\u201d ) staff ;", "x <- select ( city == \"Rome\" ) staff ;"},
      {"x <- select ( not id == 1 ) staff ;", "x <- select ( id != 1 ) staff ;"},
      {"x <- select ( \"Rome\" == city ) staff ;", "x <- select ( city == \"Rome\" ) staff ;"},
      {"x <- select ( 1 < id ) staff ;", "x <- select ( id > 1 ) staff ;"},
      {"x <- staff UNION staff ;", "x <- staff + staff ;"},
      {"x <- staff union rooms ;", ""},  // not union-compatible: no fix runs clean
      // SQL's SELECT, as far as one line shows the same rows.
      {"SELECT * FROM staff ;", "SHOW staff ;"},
      {"SELECT * FROM staff WHERE id = 1 AND city = 'Rome' ;",
       "SHOW select ( id == 1 && city == \"Rome\" ) staff ;"},
      {"SELECT id , name FROM staff ;", "SHOW project ( id , name ) staff ;"},
      {"SELECT id FROM staff WHERE id = 1 ;", ""},
      // SQL's statements and forms that have one here.
      {"DROP TABLE rooms ;", "CLOSE rooms ;"},
      {"INSERT INTO staff ( id , name , city ) VALUES FROM ( 4 , \"Di\" , \"Oslo\" ) ;",
       "INSERT INTO staff VALUES FROM ( 4 , \"Di\" , \"Oslo\" ) ;"},
      {"INSERT INTO staff ( name , id , city ) VALUES FROM ( \"Di\" , 4 , \"Oslo\" ) ;", ""},
      {"CREATE TABLE u ( a INTEGER PRIMARY KEY , b INTEGER ) ;",
       "CREATE TABLE u ( a INTEGER , b INTEGER ) PRIMARY KEY ( a ) ;"},
      {"CREATE TABLE u ( a INTEGER , b INTEGER , PRIMARY KEY ( a , b ) ) ;",
       "CREATE TABLE u ( a INTEGER , b INTEGER ) PRIMARY KEY ( a , b ) ;"},
      {"x <- project ( * ) staff ;", "x <- staff ;"},
      {"x <- project ( \"id\" ) staff ;", "x <- project ( id ) staff ;"},
      {"x <- staff x staff ;", "x <- staff * staff ;"},
      {"SAVE \"work\" ;", "SAVE work ;"},
      {"SHOW staff ;;", "SHOW staff ;"},
      // Parentheses in a condition: where they open the rest, && and || grouped to the right
      // mean the same without them; where they group the first part, nothing in one line does.
      {"x <- select ( ( id > 1 ) ) staff ;", "x <- select ( id > 1 ) staff ;"},
      {"x <- select ( id > 1 && ( city == \"Rome\" || id < 0 ) ) staff ;",
       "x <- select ( id > 1 && city == \"Rome\" || id < 0 ) staff ;"},
      {"x <- select ( ( id > 1 || id < 0 ) && city == \"Rome\" ) staff ;", ""},
      // Two rows in one INSERT: no fix adds both.
      {"INSERT INTO staff VALUES FROM ( 4 , \"Di\" , \"Bio\" ), ( 5 , \"Ed\" , \"EE\" ) ;", ""},
      // A word of one or two letters is near every short name: none is suggested.
      {"SHOW x ;", ""},
      // No value can hold a blank: quoting the second half would end the program again.
      {"INSERT INTO staff VALUES FROM ( 4 , \"Di Lee\" , \"Bio\" ) ;", ""},
  };
  for (const auto& c : cases) {
    std::string fix;
    for (const Diagnostic& d : checkLine(c.line, session.engine)) {
      if (fix.empty()) fix = d.fix;
    }
    EXPECT_EQ(fix, c.fix) << c.line;
    if (!fix.empty()) {
      EXPECT_EQ(checked(fix), "") << fix;
    }
  }
}

}  // namespace

namespace {

// Two statements on a line: whatever the first one's reading says, the help says how to write
// them, and no fix drops the second.
TEST_F(CheckerTest, TwoStatementsOnALineAreToldApart) {
  for (const char* line : {"SHOW staff ; SHOW rooms ;", "x <- staff ; y <- rooms ;",
                           "DELETE FROM staff WHERE ( id == 1 ) ; SHOW staff ;"}) {
    const std::vector<Diagnostic> found = checkLine(line, session.engine);
    ASSERT_FALSE(found.empty()) << line;
    bool told = false;
    for (const Diagnostic& d : found) {
      told |= d.help.find("a line holds one statement: put") != std::string::npos;
      EXPECT_EQ(d.fix, "") << line;
    }
    EXPECT_TRUE(told) << line;
  }
}

}  // namespace
