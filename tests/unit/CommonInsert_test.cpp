// The line entry's shortcut for the common INSERT line against the general path: the lines it
// takes and the near misses it leaves, and a differential run of random and mutated lines
// through parse (which may take the shortcut) and through the general path alone, comparing
// the bytes printed, the end of the process, the relations and the log.

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "TestSession.h"

namespace {

// What a line printed, and how the process ended if it did.
std::string runLine(DBEngine& engine, const std::string& line, bool generalOnly) {
  std::ostringstream out;
  std::streambuf* old = std::cout.rdbuf(out.rdbuf());
  try {
    if (generalOnly) {
      engine.storeCommands(line);
      par_line(tokenize(line), engine);
    } else {
      parse(line, engine);
    }
  } catch (const ProcessEnded& ended) {
    out << "[ended " << ended.status << "]";
  }
  std::cout.rdbuf(old);
  return out.str();
}

// Every relation as SHOW prints it, then the log.
std::string contents(const DBEngine& engine) {
  std::ostringstream shown;
  std::streambuf* old = std::cout.rdbuf(shown.rdbuf());
  for (const Relation& r : engine.catalogue()) r.display(std::cout);
  std::cout.rdbuf(old);
  std::string text = shown.str();
  engine.commandLog().forEach([&](std::string_view line) { (text += line) += '\n'; });
  return text;
}

const char* const kTables[] = {
    "CREATE TABLE people ( id INTEGER , name VARCHAR(20) , city VARCHAR(20) ) PRIMARY KEY ( id ) ;",
    "CREATE TABLE one ( x INTEGER ) ;",
    "CREATE TABLE words ( w VARCHAR(4) ) ;",
    // Two relations of one name and other widths, two of one name and the same width.
    "CREATE TABLE dup ( a INTEGER , b VARCHAR(3) ) ;",
    "CREATE TABLE dup ( c INTEGER ) ;",
    "CREATE TABLE twin ( a VARCHAR(3) , b INTEGER ) ;",
    "CREATE TABLE twin ( a VARCHAR(3) , b INTEGER ) ;",
    "CREATE TABLE a_name_longer_than_sixteen ( n INTEGER , t VARCHAR(8) ) ;",
};

TEST(CommonInsertTest, TakesTheWrittenFormAndLeavesNearMisses) {
  TestSession session;
  for (const char* table : kTables) session.run(std::string(table) + "\n");
  const std::string echo = "\nPassing the following arguments to dbEngine: \nCommand: INSERT\n";
  const std::vector<std::string> taken = {
      "INSERT INTO people VALUES FROM ( 548736 , \"Cleo\" , \"Rome\" ) ;",
      "INSERT INTO people VALUES FROM ( -3 , \"\" , \"a\"c\" ) ;\r",
      "INSERT INTO one VALUES FROM ( 12x ) ; \t",
      // Bytes below a blank that are not separators, within eight bytes and past them.
      "INSERT INTO one VALUES FROM ( 1\x01\x1f\x7f\x80longer_than_eight\x08 ) ;",
      "INSERT INTO dup VALUES FROM ( 1 , \"ab\" ) ;",
      "INSERT INTO twin VALUES FROM ( \"q\" , 9 ) ;",
      "INSERT INTO a_name_longer_than_sixteen VALUES FROM ( 5 , \"t\" ) ;",
  };
  for (const std::string& line : taken) {
    session.engine.storeCommands(line);
    std::ostringstream out;
    std::streambuf* old = std::cout.rdbuf(out.rdbuf());
    const bool ran = runsCommonInsert(line, session.engine);
    std::cout.rdbuf(old);
    EXPECT_TRUE(ran) << line;
    // dup's second relation has another width: its size message follows the echo.
    EXPECT_EQ(out.str().substr(0, echo.size()), echo) << line;
  }
  EXPECT_EQ(session.column("people", "city"), "Rome a\"c");
  EXPECT_EQ(session.engine.catalogue()[5].rowCount(), 1) << "both relations named twin";
  EXPECT_EQ(session.engine.catalogue()[6].rowCount(), 1);

  const std::vector<std::string> left = {
      "INSERT INTO people VALUES FROM ( 1 , \"a\" , \"b\" )",      // no ";"
      "INSERT INTO people VALUES FROM ( 1 , \"a\" , \"b\" ) ; x",  // more after it
      " INSERT INTO people VALUES FROM ( 1 , \"a\" , \"b\" ) ;",
      "INSERT INTO people  VALUES FROM ( 1 , \"a\" , \"b\" ) ;",
      "INSERT INTO people VALUES FROM ( 1 \"a\" \"b\" ) ;",         // commas are optional there
      "INSERT INTO people VALUES FROM ( 1 , \"a\" , \"b\" , ) ;",
      "INSERT INTO people VALUES FROM ( 1 , \"a\" ) ;",             // too few
      "INSERT INTO people VALUES FROM ( 1 , \"a\" , \"b\" , 2 ) ;", // too many
      "INSERT INTO people VALUES FROM ( \"1\" , \"a\" , \"b\" ) ;", // quoted for INTEGER
      "INSERT INTO people VALUES FROM ( 1 , a , \"b\" ) ;",         // unquoted for text
      "INSERT INTO people VALUES FROM\t( 1 , \"a\" , \"b\" ) ;",
      "INSERT INTO nobody VALUES FROM ( 1 ) ;",
      "INSERT INTO People VALUES FROM ( 1 , \"a\" , \"b\" ) ;",
      "INSERT INTO people VALUES FROM RELATION people ;",
      "INSERT INTO people VALUES FROM ( 1 , \"a\" , \"b\" ) ) ;",
      "INSERT  INTO one VALUES FROM ( 1 ) ;",
      "INSERT INTO one VALUES FROM (  1 ) ;",
      "INSERT INTO one VALUES FROM ( 1 ) ;;",
      "INSERT INTO one VALUES FROM ( 1 );",
      "INSERT INTO one VALUES FROM ( 1\v2 ) ;",
      "INSERT INTO one VALUES FROM ( 12345678\f9 ) ;",
      "INSERT INTO one VALUES FROM ( ) ;",
      "INSERT INTO one VALUES FROM (",
      "INSERT INTO ",
      "INSERT INTO one",
  };
  const std::string before = contents(session.engine);
  for (const std::string& line : left) {
    std::ostringstream out;
    std::streambuf* old = std::cout.rdbuf(out.rdbuf());
    const bool ran = runsCommonInsert(line, session.engine);
    std::cout.rdbuf(old);
    EXPECT_FALSE(ran) << line;
    EXPECT_EQ(out.str(), "") << line;
  }
  EXPECT_EQ(contents(session.engine), before);
}

// A line of INSERT: mostly the written form with values of the right kind, and mutations of it
// that break it in the ways lines break.
class LineMaker {
 public:
  explicit LineMaker(unsigned seed) : random_(seed) {}

  std::string next() {
    static const std::vector<std::pair<std::string, std::vector<bool>>> kShapes = {
        {"people", {true, false, false}}, {"one", {true}},          {"words", {false}},
        {"dup", {true, false}},           {"twin", {false, true}},  {"nobody", {true}},
        {"People", {true, false, false}}, {"a_name_longer_than_sixteen", {true, false}},
    };
    static const std::vector<std::string> kIntegers = {
        "0", "548736", "-5", "+7", "2147483647", "2147483648", "-2147483649", "99999999999",
        "12a", "abc", "-", "1.5", "007", ",", ")"};
    static const std::vector<std::string> kTexts = {
        "\"Cleo\"", "\"\"", "\"", "\"a\"b\"", "\"x", "\"Rome\"", "\"abcdefghijklmnopqrstuvwxyz\"",
        "\"a,b\"", "\"(\"", "\"\xc3\xa9t\xc3\xa9\"", "\"a b\"", "\"tab\there\""};
    const auto& [name, integerColumns] = kShapes[pick(kShapes.size())];
    size_t count = integerColumns.size();
    if (pick(10) == 0) count = pick(2) ? count + 1 : count - (count > 0 ? 1 : 0);
    std::string line = "INSERT INTO " + name + " VALUES FROM (";
    for (size_t c = 0; c < count; ++c) {
      bool integer = c < integerColumns.size() ? integerColumns[c] : pick(2) == 0;
      if (pick(15) == 0) integer = !integer;
      const std::vector<std::string>& pool = integer ? kIntegers : kTexts;
      line += (c == 0 ? " " : " , ") + pool[pick(pool.size())];
    }
    line += " ) ;";
    for (size_t m = pick(4) == 0 ? 1 + pick(2) : 0; m > 0; --m) mutate(line);
    return line;
  }

 private:
  size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random_); }

  void mutate(std::string& line) {
    static const std::string kBytes = " ,()\";x1\t\r\v\f\n\x01\x1f\x7f\x80\xff";
    const size_t at = line.empty() ? 0 : pick(line.size());
    switch (pick(9)) {
      case 0: line.resize(at); break;                              // cut short
      case 1: line += std::string(1, "\r \tx"[pick(4)]); break;    // a CR line end, more after it
      case 2: line = " " + line; break;                            // a leading blank
      case 3: if (!line.empty()) line[at] = kBytes[pick(kBytes.size())]; break;
      case 4: line = line.substr(0, at) + " " + line.substr(at); break;
      case 5: if (!line.empty()) line.erase(at, 1); break;
      case 6: {                                                    // a comma left out
        const size_t comma = line.find(" , ");
        if (comma != std::string::npos) line.erase(comma, 2);
        break;
      }
      case 7: if (line.size() > 2) line.resize(line.size() - 2); break;  // no " ;"
      default: {                                                   // a blank that is a tab
        const size_t blank = line.find(' ', at);
        if (blank != std::string::npos) line[blank] = '\t';
      }
    }
  }

  std::mt19937 random_;
};

TEST(CommonInsertTest, MatchesTheGeneralPathOnRandomAndBrokenLines) {
  for (bool withTables : {true, false}) {
    SCOPED_TRACE(withTables ? "with relations" : "an empty catalogue");
    TestSession fast;
    TestSession general;  // both hold the exit handler that throws
    if (withTables) {
      for (const char* table : kTables) {
        runLine(fast.engine, table, false);
        runLine(general.engine, table, true);
      }
    }
    LineMaker maker(withTables ? 7 : 11);
    for (int i = 0; i < 3000; ++i) {
      const std::string line = maker.next();
      ASSERT_EQ(runLine(fast.engine, line, false), runLine(general.engine, line, true)) << line;
      if (i % 250 == 0) {
        ASSERT_EQ(contents(fast.engine), contents(general.engine)) << line;
      }
    }
    EXPECT_EQ(contents(fast.engine), contents(general.engine));
    if (withTables) {
      EXPECT_GT(fast.engine.catalogue()[0].rowCount(), 100) << "written rows reach the relation";
    }
  }
}

}  // namespace
