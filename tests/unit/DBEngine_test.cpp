// The catalogue and the command log: look-ups by name, removal, and what a script holds.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "TestSession.h"

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs a test body in a fresh folder of its own.
class ScratchFolder {
 public:
  ScratchFolder() {
    char pattern[] = "/tmp/dbms-unit-XXXXXX";
    path_ = mkdtemp(pattern);
    old_ = getcwd(nullptr, 0);
    EXPECT_EQ(chdir(path_.c_str()), 0);
  }
  ~ScratchFolder() {
    EXPECT_EQ(chdir(old_), 0);
    std::free(old_);
    std::system(("rm -rf " + path_).c_str());
  }

 private:
  std::string path_;
  char* old_;
};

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

}  // namespace
