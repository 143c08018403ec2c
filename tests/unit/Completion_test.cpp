// Tab completion as a table of typed lines: "|" marks the cursor, the word being completed runs
// from the blank before it to the cursor, and the offers are listed in the order they come.

#include "language/Completion.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "TestSession.h"
#include "console/ConsoleCommands.h"

namespace {

struct Case {
  const char* line;  // with "|" at the cursor
  const char* offers;  // joined by blanks; "VARCHAR(" is the one word that takes no blank after
};

// The offers for a line, joined by blanks.
std::string offersFor(const std::string& marked, const DBEngine& engine) {
  const size_t cursor = marked.find('|');
  const std::string line = marked.substr(0, cursor) + marked.substr(cursor + 1);
  const size_t blank = line.find_last_of(' ', cursor == 0 ? 0 : cursor - 1);
  const size_t start = (blank == std::string::npos || cursor == 0) ? 0 : blank + 1;
  std::string joined;
  for (const Completion& c : completeWord(line, start, cursor, engine, consoleCommandNames())) {
    if (!joined.empty()) joined += ' ';
    joined += c.text;
    if (!c.wordEnds) joined += "(open)";
  }
  return joined;
}

// A catalogue of three relations, and a current folder holding two scripts and another file.
class CompletionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session.run(
        "CREATE TABLE staff ( id INTEGER , name VARCHAR(20) , tier INTEGER ) PRIMARY KEY ( id ) ;\n"
        "CREATE TABLE depts ( code VARCHAR(8) , title VARCHAR(20) ) PRIMARY KEY ( code ) ;\n"
        "CREATE TABLE r ( item INTEGER , id INTEGER ) PRIMARY KEY ( item ) ;\n");
    char pattern[] = "/tmp/dbms-completion-XXXXXX";
    folder = mkdtemp(pattern);
    previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    for (const char* name : {"setup.txt", "report.txt", "notes.dat"}) std::ofstream(name) << "\n";
    std::filesystem::create_directory("dir.txt");
  }
  void TearDown() override {
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(folder);
  }

  TestSession session;
  std::filesystem::path folder;
  std::filesystem::path previous;
};

TEST_F(CompletionTest, OffersFitTheGrammarAtTheCursor) {
  const Case cases[] = {
      {"|", "CREATE INSERT UPDATE DELETE SHOW SAVE OPEN CLOSE EXIT"},
      {"sh|", "SHOW"},
      {"SHOW |", "select project rename staff depts r"},
      {"SHOW proj|", "project"},
      {"SHOW project ( na| ) staff ;", "name"},
      {"CLOSE |", "staff depts r"},
      {"CLOSE staff |", ""},
      {"EXIT |", ""},
      {"CREATE |", "TABLE"},
      {"CREATE TABLE t ( id in|", "INTEGER"},
      {"CREATE TABLE t ( id INTEGER , name va|", "VARCHAR((open)"},
      {"CREATE TABLE t ( id INTEGER , name INTEGER ) |", "PRIMARY"},
      {"CREATE TABLE t ( id INTEGER , name INTEGER ) PRIMARY KEY ( |", "id name"},
      {"INSERT INTO |", "staff depts r"},
      {"INSERT INTO staff VALUES FROM ( s|", ""},
      {"UPDATE dep|", "depts"},
      {"UPDATE depts SET ( ti|", "title"},
      {"DELETE FROM staff WHERE ( |", "id name tier"},
      {"DELETE FROM staff WHERE ( id == 1 |", ""},
      {"x <- staff + |", "staff depts r"},
      {"x <- select ( id > 1 && |", "id name tier code title item"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(offersFor(c.line, session.engine), c.offers) << "line: " << c.line;
  }
}

// The target of "<-" (or of INSERT ... RELATION) is where the result goes, not an operand: its
// columns were offered when it was already stored, instead of those of the operand.
TEST_F(CompletionTest, AttributesComeFromOperandsNeverFromTheTarget) {
  const Case cases[] = {
      {"r <- select ( i| ) staff ;", "id"},
      {"r <- select ( i|", "id"},  // no operand yet: every relation but the target
      {"r <- project ( i| ) r ;", "item id"},  // the target named as an operand as well
      {"staff <- rename ( | ) depts ;", "code title"},
      {"INSERT INTO r VALUES FROM RELATION select ( i| ) staff ;", "id"},
      {"UPDATE r SET ( i|", "item id"},  // UPDATE's relation is its subject
  };
  for (const Case& c : cases) {
    EXPECT_EQ(offersFor(c.line, session.engine), c.offers) << "line: " << c.line;
  }
}

TEST_F(CompletionTest, ConsoleCommandsAndScriptNames) {
  const Case cases[] = {
      {"\\|", "\\help \\list \\table \\schema \\sql \\timing \\import \\export \\q \\quit"},
      {"\\t|", "\\table \\timing"},
      {"\\x|", ""},
      {"SHOW \\|", ""},
      {"OPEN |", "report setup"},  // .txt files only, without the extension, no folders
      {"SAVE s|", "setup"},
      {"open |", ""},
      {"OPEN setup |", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(offersFor(c.line, session.engine), c.offers) << "line: " << c.line;
  }
}

}  // namespace
