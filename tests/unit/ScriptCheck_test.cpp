#include "session/ScriptCheck.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "TestSession.h"

namespace {

bool hasError(const std::vector<Diagnostic>& found) {
  return std::any_of(found.begin(), found.end(),
                     [](const Diagnostic& d) { return d.severity == Severity::kError; });
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

const char kCreate[] = "CREATE TABLE t ( k INTEGER , name VARCHAR(8) ) ;";
const char kInsert[] = "INSERT INTO t VALUES FROM ( 1 , \"a\" ) ;";

TEST(ScriptCheckTest, EachLineIsCheckedAgainstWhatTheLinesBeforeItMade) {
  ScriptCheck fresh;
  EXPECT_TRUE(hasError(fresh.check(kInsert)));  // no relation t yet

  ScriptCheck script;
  EXPECT_TRUE(script.check(kCreate).empty());
  EXPECT_TRUE(script.check(kInsert).empty());
  ASSERT_EQ(script.engine().catalogue().size(), 1u);
  EXPECT_EQ(script.engine().catalogue()[0].rowCount(), 1);
  EXPECT_FALSE(script.ended());
}

// A script that goes on from an engine's catalogue works on a copy of it: the engine keeps its
// relations and its log whatever the script does, and SAVE still writes nothing.
TEST(ScriptCheckTest, ScriptGoingOnFromAnEngineLeavesThatEngineAsItWas) {
  ScratchFolder folder;
  ScriptCheck before;
  before.check(kCreate);
  const DBEngine& engine = before.engine();
  const size_t logged = engine.commandLog().size();

  ScriptCheck script(engine);
  EXPECT_TRUE(script.check(kInsert).empty());  // t is known from the engine
  EXPECT_TRUE(script.check("CLOSE t ;").empty());
  EXPECT_TRUE(hasError(script.check(kInsert)));  // closed by the line before
  EXPECT_FALSE(hasError(script.check("SAVE s ;")));
  EXPECT_EQ(access("s.txt", F_OK), -1);

  ASSERT_EQ(engine.catalogue().size(), 1u);
  EXPECT_EQ(engine.catalogue()[0].rowCount(), 0);
  EXPECT_EQ(engine.commandLog().size(), logged);
}

TEST(ScriptCheckTest, SaveWritesNothing) {
  ScratchFolder folder;
  writeFile("kept.txt", "CREATE TABLE old ( x INTEGER ) ;\n");
  ScriptCheck script;
  EXPECT_TRUE(script.check(kCreate).empty());
  EXPECT_FALSE(hasError(script.check("SAVE t ;")));
  EXPECT_FALSE(hasError(script.check("SAVE kept ;")));
  EXPECT_EQ(access("t.txt", F_OK), -1);
  EXPECT_EQ(readFile("kept.txt"), "CREATE TABLE old ( x INTEGER ) ;\n");
}

// OPEN runs the lines of its script; what fails among them is reported on the OPEN line, with
// the message the run printed.
TEST(ScriptCheckTest, FailureInAnOpenedScriptIsReportedOnTheOpenLine) {
  ScratchFolder folder;
  const struct {
    const char* script;
    const char* message;  // "" for none
    size_t relations;     // in the catalogue afterwards
  } cases[] = {
      // The fatal line is abandoned; the line before it keeps its effect.
      {"CREATE TABLE u ( x INTEGER ) ;\nfoo ;\nCREATE TABLE v ( x INTEGER ) ;\n",
       "Not a valid command or query.", 2},
      // The message ends where the program printed the next thing on the same line.
      {"SHOW ( nope + nope ) ;\n", "FAILURE TO FIND: could not locate a Relation with this name.",
       1},
      {"CREATE TABLE u ( x INTEGER ) ;\n", "", 2},
  };
  for (const auto& c : cases) {
    writeFile("inner.txt", c.script);
    ScriptCheck script;
    script.check(kCreate);
    const std::string open = "OPEN inner ;";
    const std::vector<Diagnostic> found = script.check(open);
    if (*c.message == '\0') {
      EXPECT_FALSE(hasError(found)) << c.script;
    } else {
      ASSERT_EQ(found.size(), 1u) << c.script;
      EXPECT_EQ(found[0].severity, Severity::kError);
      EXPECT_EQ(found[0].message, c.message);
      EXPECT_EQ(found[0].column, 0u);
      EXPECT_EQ(found[0].length, open.size());
    }
    EXPECT_FALSE(script.ended()) << c.script;
    EXPECT_EQ(script.engine().catalogue().size(), c.relations) << c.script;
  }
}

TEST(ScriptCheckTest, FatalLineIsAbandonedAndCheckingGoesOnUntilExit) {
  ScriptCheck script;
  script.check(kCreate);
  script.check(kInsert);
  const size_t logged = script.engine().commandLog().size();
  for (const char* fatal : {"foo ;", "INSERT INTO t VALUES FROM ( 2 , \"b\" , 3 ) ;",
                            "INSERT INTO t VALUES FROM ( \"2\" , \"b\" ) ;"}) {
    EXPECT_TRUE(hasError(script.check(fatal))) << fatal;
    EXPECT_FALSE(script.ended()) << fatal;
    EXPECT_EQ(script.engine().catalogue()[0].rowCount(), 1) << fatal;
    EXPECT_EQ(script.engine().commandLog().size(), logged) << fatal;
  }
  EXPECT_TRUE(script.check("INSERT INTO t VALUES FROM ( 2 , \"b\" ) ;").empty());
  EXPECT_EQ(script.engine().catalogue()[0].rowCount(), 2);

  EXPECT_TRUE(script.check("EXIT ;").empty());
  EXPECT_TRUE(script.ended());
  EXPECT_TRUE(script.check("foo ;").empty());
}

TEST(ScriptCheckTest, ScriptFromADescriptorNumbersItsLinesAndStopsAtExit) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const std::string text = std::string(kCreate) + "\nfoo ;\n" + kInsert + "\nEXIT ;\nbar ;\n";
  ASSERT_EQ(write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fds[1]);
  std::vector<std::pair<size_t, std::string>> reported;
  EXPECT_EQ(checkScript(fds[0],
                        [&](size_t number, std::string_view line, const Diagnostic& d) {
                          if (d.severity == Severity::kError) reported.emplace_back(number, line);
                        }),
            0);
  close(fds[0]);
  EXPECT_EQ(reported, (std::vector<std::pair<size_t, std::string>>{{2, "foo ;"}}));
}

TEST(ScriptCheckTest, DiagnosticIsPrintedWithTheLineAndMarksUnderItsSpan) {
  const struct {
    const char* line;
    Diagnostic diagnostic;
    const char* printed;
  } cases[] = {
      {"SHOW peeple ;",
       {Severity::kWarning, 5, 6, "no such relation", "did you mean \"people\"?", "SHOW people ;"},
       "s.txt:7:6: warning: no such relation\n  SHOW peeple ;\n       ^~~~~~\n"
       "help: did you mean \"people\"?\nfix: SHOW people ;\n"},
      // An empty span at the end of the line; no help, no fix.
      {"SHOW t",
       {Severity::kError, 6, 0, "no ;", "", ""},
       "s.txt:7:7: error: no ;\n  SHOW t\n        ^\n"},
      // Tabs before the span are kept; a character of several bytes takes one mark.
      {"\tx <- \xc3\xa9t\xc3\xa9 ;",
       {Severity::kError, 6, 5, "m", "", ""},
       "s.txt:7:7: error: m\n  \tx <- \xc3\xa9t\xc3\xa9 ;\n  \t     ^~~\n"},
      // A span past the end of the line is cut at its end.
      {"ab", {Severity::kError, 1, 9, "m", "h", ""}, "s.txt:7:2: error: m\n  ab\n   ^\nhelp: h\n"},
      // Control bytes of the line, the message, the help and the fix reach the terminal
      // escaped, and the caret stays under the token after them.
      {"foo\x1b]0;T\x07 \x1b[31mred ;",
       {Severity::kError, 15, 3, "no \"\x1b[31mred\"", "h\x07", "x\x1b ;"},
       "s.txt:7:16: error: no \"\\x1b[31mred\"\n  foo\\x1b]0;T\\x07 \\x1b[31mred ;\n"
       "                          ^~~\nhelp: h\\x07\nfix: x\\x1b ;\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatDiagnostic("s.txt", 7, c.line, c.diagnostic), c.printed) << c.line;
  }
  // A line break in the file name would split the header.
  EXPECT_EQ(formatDiagnostic("a\nb.txt", 1, "x", {Severity::kError, 0, 1, "m", "", ""}),
            "a\\x0ab.txt:1:1: error: m\n  x\n  ^\n");
  EXPECT_EQ(diagnosticJson("s.txt", 7, cases[0].diagnostic),
            "{\"file\":\"s.txt\",\"line\":7,\"column\":6,\"length\":6,\"severity\":\"warning\","
            "\"message\":\"no such relation\",\"help\":\"did you mean \\\"people\\\"?\","
            "\"fix\":\"SHOW people ;\"}\n");
}

// The duplicate-key warning follows the rows line by line through the checker's key index:
// rows appended, changed in place, deleted, a relation closed and made again, a line that
// fails; and it covers relations past the 20,000 rows a plain search stops at.
TEST(ScriptCheckTest, DuplicateKeysAreFoundWhateverTheLinesBeforeDid) {
  const std::string warned = "has a row with the key";
  auto warns = [&](ScriptCheck& script, const std::string& line) {
    const std::vector<Diagnostic> found = script.check(line);
    return std::any_of(found.begin(), found.end(), [&](const Diagnostic& d) {
      return d.message.find(warned) != std::string::npos;
    });
  };
  auto insert = [](int k) {
    return "INSERT INTO t VALUES FROM ( " + std::to_string(k) + " , \"a\" ) ;";
  };
  ScriptCheck script;
  script.check("CREATE TABLE t ( k INTEGER , name VARCHAR(8) ) PRIMARY KEY ( k ) ;");
  const struct {
    std::string line;
    bool warned;
  } steps[] = {
      {insert(1), false},
      {insert(2), false},
      {insert(1), true},  // appended: the index takes the row
      {insert(2), true},
      {"UPDATE t SET ( k = 7 ) WHERE ( name == \"a\" ) ;", false},
      {insert(2), false},  // changed in place: built again
      {insert(7), true},
      // As many rows as when the index last looked, but other keys.
      {"DELETE FROM t WHERE ( k == 2 ) ;", false},
      {"UPDATE t SET ( k = 8 ) WHERE ( name == \"a\" ) ;", false},
      {insert(8), true},
      {"UPDATE t SET ( k = 7 ) WHERE ( name == \"a\" ) ;", false},
      {"DELETE FROM t WHERE ( k == 7 ) ;", false},
      {insert(7), false},
      {"INSERT INTO t VALUES FROM ( \"x\" , \"a\" ) ;", false},  // fails, changes nothing
      {insert(7), true},
      {"CLOSE t ;", false},
      {"CREATE TABLE t ( k INTEGER , name VARCHAR(8) ) PRIMARY KEY ( k ) ;", false},
      {insert(7), false},
      {insert(7), true},
  };
  for (const auto& step : steps) EXPECT_EQ(warns(script, step.line), step.warned) << step.line;

  ScriptCheck large;
  large.check("CREATE TABLE t ( k INTEGER , name VARCHAR(8) ) PRIMARY KEY ( k ) ;");
  for (int k = 0; k < 20005; ++k) ASSERT_FALSE(warns(large, insert(k))) << k;
  EXPECT_TRUE(warns(large, insert(3)));
  EXPECT_TRUE(warns(large, insert(20004)));
  EXPECT_FALSE(warns(large, insert(20005)));
}

TEST(ScriptCheckTest, JsonStringsEscapeEveryByteThatIsNotPlainUtf8) {
  const struct {
    std::string bytes;
    std::string json;
  } cases[] = {
      {"plain ; text", "\"plain ; text\""},
      {"q\"b\\", "\"q\\\"b\\\\\""},
      {"\n\t\r\x01\x1f\x7f", "\"\\n\\t\\r\\u0001\\u001f\\u007f\""},
      {std::string("a\0b", 3), "\"a\\u0000b\""},
      {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\""},
      // A stray continuation byte, a cut sequence, an overlong form, a surrogate, past U+10FFFF.
      {"\x80", "\"\\u0080\""},
      {"\xc3", "\"\\u00c3\""},
      {"\xe2\x82z", "\"\\u00e2\\u0082z\""},
      {"\xc0\xaf", "\"\\u00c0\\u00af\""},
      {"\xed\xa0\x80", "\"\\u00ed\\u00a0\\u0080\""},
      {"\xf4\x90\x80\x80", "\"\\u00f4\\u0090\\u0080\\u0080\""},
      {"\xff", "\"\\u00ff\""},
  };
  for (const auto& c : cases) EXPECT_EQ(jsonString(c.bytes), c.json) << c.json;
}

}  // namespace
