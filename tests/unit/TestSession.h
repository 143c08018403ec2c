#pragma once
// A small fixture for unit tests: runs lines through the line entry with standard output
// captured, and turns the end of the process into an exception the test can see; and a scratch
// folder for the tests that write files, with a reader for what they wrote.

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "base/Process.h"
#include "language/Parser.h"
#include "storage/DBEngine.h"

struct ProcessEnded {
  int status;
};

class TestSession {
 public:
  TestSession() { setExitHandler([](int status) { throw ProcessEnded{status}; }); }
  ~TestSession() { setExitHandler(nullptr); }

  // Runs each line of the text through parse and returns what was printed.
  std::string run(const std::string& lines) {
    std::ostringstream out;
    std::streambuf* old = std::cout.rdbuf(out.rdbuf());
    std::istringstream in(lines);
    std::string line;
    try {
      while (std::getline(in, line)) parse(line, engine);
    } catch (...) {
      std::cout.rdbuf(old);
      throw;
    }
    std::cout.rdbuf(old);
    return out.str();
  }

  // The cells of one column of the first relation of a name, joined by blanks.
  std::string column(const std::string& relation, const std::string& attribute) {
    const Relation& r = engine.getTableFromName(relation);
    std::string joined;
    for (const std::string& cell : r.column(r.findColumn(attribute)).cells()) {
      joined += (joined.empty() ? "" : " ") + cell;
    }
    return joined;
  }

  DBEngine engine;
};

// Runs a test body in a fresh folder of its own, removed afterwards.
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

// The bytes of a file, or "" when it cannot be read.
inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}
