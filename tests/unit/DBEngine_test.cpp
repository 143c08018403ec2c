// The catalogue and the command log: look-ups by name, removal, and what a script holds.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "TestSession.h"

namespace {

TEST(CatalogueTest, LookupsTakeTheFirstOfANameAndCloseRemovesAll) {
  TestSession session;
  std::ostringstream out;
  std::streambuf* old = std::cout.rdbuf(out.rdbuf());
  Relation& missing = session.engine.getTableFromName("a");
  std::cout.rdbuf(old);
  EXPECT_EQ(out.str(), "FAILURE TO FIND: could not locate a Relation with this name.");
  EXPECT_EQ(missing.getSize(), 0);
  EXPECT_TRUE(session.engine.catalogue().empty());

  session.engine.createTable("a", {Attribute("x", "INTEGER", false, 0)});
  session.engine.createTable("a", {Attribute("y", "INTEGER", false, 0)});
  session.engine.createTable("b");
  EXPECT_EQ(session.engine.getTableFromName("a").getAttributeNames(), std::vector<std::string>{"x"});
  EXPECT_FALSE(session.engine.isRelation("A"));
  session.engine.insertValues("a", {"7"});
  EXPECT_EQ(session.engine.catalogue()[1].rowCount(), 1);
  session.engine.deleteRelation("a");
  ASSERT_EQ(session.engine.catalogue().size(), 1u);
  EXPECT_EQ(session.engine.catalogue()[0].getTableName(), "b");
}

TEST(ScriptTest, SaveLeavesOutScriptLinesAndTheSaveItself) {
  ScratchFolder folder;
  TestSession session;
  session.run("SHOW a ;\n   SHOW a ;\nfoo\nSHOWN <- a ;\nCLOSE a ;\nSAVE s ;");
  EXPECT_EQ(readFile("s.txt"), "   SHOW a ;\nfoo\n");
  session.run("\r\nSAVE s ;");
  EXPECT_EQ(readFile("s.txt"), "   SHOW a ;\nfoo\n\r\n");
  EXPECT_TRUE(session.engine.save());
  EXPECT_EQ(readFile("savefile.txt"),
            "SHOW a ;\n   SHOW a ;\nfoo\nSHOWN <- a ;\nCLOSE a ;\nSAVE s ;\n\r\nSAVE s ;\n");
}

TEST(ScriptTest, FailedSaveKeepsTheEarlierScript) {
  ScratchFolder folder;
  TestSession session;
  session.run("CREATE TABLE t ( a INTEGER ) ;\nSAVE s ;");
  ASSERT_EQ(readFile("s.txt"), "CREATE TABLE t ( a INTEGER ) ;\n");
  std::string error;
  EXPECT_FALSE(session.engine.save("missing/s", &error));
  EXPECT_EQ(error, "No such file or directory");
  ASSERT_EQ(mkdir("d.txt", 0755), 0);
  EXPECT_FALSE(session.engine.save("d", &error));
  EXPECT_EQ(error, "Is a directory");
  EXPECT_EQ(readFile("s.txt"), "CREATE TABLE t ( a INTEGER ) ;\n");
  EXPECT_EQ(std::system("test -z \"$(ls -A | grep -v -e '^s.txt$' -e '^d.txt$')\""), 0)
      << "no temporary file is left behind";
}

// The log keeps every line exactly, across compressed blocks, lines longer than a block and
// lines forgotten right after a block was sealed.
TEST(CommandLogTest, LinesComeBackInOrderAcrossBlocks) {
  CommandLog log;
  std::vector<std::string> want;
  auto append = [&](std::string line) {
    EXPECT_EQ(log.append(line), line);
    want.push_back(std::move(line));
  };
  for (int i = 0; i < 20000; ++i) append("INSERT INTO t VALUES FROM ( " + std::to_string(i) + " ) ;");
  append(std::string(300000, 'w'));
  append("");
  append(std::string("a\0b\nc", 5));
  for (int i = 0; i < 3000; ++i) append(std::string(static_cast<size_t>(i % 97), 'x'));
  // Forgetting lines reaches back into a sealed block.
  for (int i = 0; i < 2500; ++i) {
    log.dropLast();
    want.pop_back();
  }
  append("after");
  ASSERT_EQ(log.size(), want.size());
  std::vector<std::string> seen;
  log.forEach([&](std::string_view line) { seen.emplace_back(line); });
  EXPECT_EQ(seen, want);
  for (size_t i : {size_t{0}, size_t{1}, size_t{19999}, size_t{20000}, size_t{20002}, want.size() - 1}) {
    EXPECT_EQ(log[i], want[i]) << i;
  }
}

// A sealed block is kept as streams of shared prefixes, first words and rests, a rest seen
// before in the block by its number; the lines that split oddly (repeats, a line that is the
// start of the one before, a rest that begins with a blank, no blank at all, blanks and tabs of
// every kind, bytes above 127) come back exactly, by forEach, by index and after forgetting
// back into the block.
TEST(CommandLogTest, OddlySplitLinesComeBackFromASealedBlock) {
  const std::vector<std::string> odd = {
      "INSERT INTO t VALUES FROM ( 1 , \"a\" ) ;", "INSERT INTO t VALUES FROM ( 1 , \"a\" ) ;",
      "INSERT INTO t VALUES", "INSERT INTO t VALUES FROM", "INSERT INTO t VALUESX", "",
      "ab", "a b", "a  b", "a", "\t a\tb \r", " leading", " leading ", "\xff\xfe x \x80", "x"};
  CommandLog log;
  std::vector<std::string> want;
  for (int round = 0; want.size() < 60000; ++round) {
    for (const std::string& line : odd) want.push_back(line);
    want.push_back("SHOW t" + std::to_string(round) + " ;");
    // Rests seen before in the block, by the thousand, and new ones.
    want.push_back(std::to_string(round % 7) + " " + std::to_string(round * 7919 % 3001));
  }
  for (const std::string& line : want) log.append(line);
  std::vector<std::string> seen;
  log.forEach([&](std::string_view line) { seen.emplace_back(line); });
  ASSERT_EQ(seen, want);
  for (size_t i = 0; i < 3 * odd.size(); ++i) EXPECT_EQ(log[i], want[i]) << i;
  EXPECT_EQ(log[want.size() / 2], want[want.size() / 2]);
  // More lines than the current records hold are forgotten: the last sealed block is opened.
  for (int i = 0; i < 20000; ++i) {
    log.dropLast();
    want.pop_back();
  }
  log.append("after");
  want.push_back("after");
  seen.clear();
  log.forEach([&](std::string_view line) { seen.emplace_back(line); });
  EXPECT_EQ(seen, want);
}

// Look-ups go through an index of names; it follows CLOSE and new relations of a name.
TEST(CatalogueTest, IndexFollowsCloseAndNewRelations) {
  TestSession session;
  session.engine.createTable("a", {Attribute("x", "INTEGER", false, 0)});
  session.engine.createTable("b", {Attribute("y", "INTEGER", false, 0)});
  EXPECT_TRUE(session.engine.isRelation("a"));
  session.engine.deleteRelation("a");
  EXPECT_FALSE(session.engine.isRelation("a"));
  EXPECT_EQ(session.engine.getTableFromName("b").getAttributeNames(), std::vector<std::string>{"y"});
  session.engine.createTable("a", {Attribute("z", "INTEGER", false, 0)});
  session.engine.createTable("a", {Attribute("w", "INTEGER", false, 0)});
  EXPECT_EQ(session.engine.getTableFromName("a").getAttributeNames(), std::vector<std::string>{"z"});
  EXPECT_EQ(session.engine.relationsNamed("a").size(), 2u);
  session.engine.insertValues("a", {"5"});
  EXPECT_EQ(session.engine.catalogue()[2].rowCount(), 1);
  EXPECT_EQ(session.engine.catalogue()[0].rowCount(), 0);
  DBEngine copy = session.engine;
  copy.deleteRelation("a");
  EXPECT_TRUE(session.engine.isRelation("a")) << "a copy of the engine has a catalogue of its own";
  EXPECT_FALSE(copy.isRelation("a"));
}

}  // namespace

// Equality on a numeric column (values alone) keeps the rows a column of texts keeps: a literal
// that is not canonical ("05", "+5", "-0") equals no numeric cell, and != keeps every row then.
TEST(SelectionTest, EqualityOnANumericColumnMatchesTheTexts) {
  TestSession session;
  std::string lines = "CREATE TABLE n ( k INTEGER ) ;\nCREATE TABLE g ( k INTEGER ) ;\n";
  for (int i = -150; i < 150; ++i) {
    lines += "INSERT INTO n VALUES FROM ( " + std::to_string(i) + " ) ;\n";
    lines += "INSERT INTO g VALUES FROM ( " + std::to_string(i) + " ) ;\n";
  }
  lines += "INSERT INTO g VALUES FROM ( 007 ) ;\n";
  session.run(lines);
  ASSERT_TRUE(session.engine.relationsNamed("n")[0]->column(0).numeric());
  ASSERT_FALSE(session.engine.relationsNamed("g")[0]->column(0).numeric());
  const struct {
    const char* literal;
    const char* equal;  // the cells == keeps
  } cases[] = {{"5", "5"}, {"-150", "-150"}, {"149", "149"}, {"0", "0"},
               {"05", ""}, {"+5", ""},       {"-0", ""},     {"150", ""}};
  int query = 0;  // each result gets names of its own
  for (const auto& c : cases) {
    for (const char* op : {"==", "!="}) {
      const std::string condition = std::string(" ( k ") + op + " \"" + c.literal + "\" ) ";
      const std::string xn = "xn" + std::to_string(query), xg = "xg" + std::to_string(query++);
      session.run(xn + " <- select" + condition + "n ;\n" + xg + " <- select" + condition +
                  "( select ( k != \"007\" ) g ) ;\n");
      const std::string kept = session.column(xn, "k");
      EXPECT_EQ(kept, session.column(xg, "k")) << op << c.literal;
      if (std::string(op) == "==") {
        EXPECT_EQ(kept, c.equal) << c.literal;
      } else {
        EXPECT_EQ(std::count(kept.begin(), kept.end(), ' ') + 1, *c.equal != 0 ? 299 : 300)
            << c.literal;
      }
    }
  }
}
