// The checker held to the run: every line is checked against an engine and then run on it, and
// the run's outcome decides. A line whose run reports a failure or ends the program with status
// 1 must have an error, and a line that ends it an error that says so; a line that runs cleanly
// must have none (warnings aside). The lines are those of every golden transcript and of a few
// thousand generated programs. An OPEN whose script ends the program is the one thing the
// checker cannot foresee, since it does not replay scripts: the front ends show that from the run.
// Every fix the checker offers is run in the line's place, and must run clean.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "TestSession.h"
#include "base/LineReader.h"
#include "language/Checker.h"
#include "language/Parser.h"

namespace {

namespace fs = std::filesystem;

// An engine that prints nowhere and ends the line, not the process, where the program ends.
struct QuietEngine {
  QuietEngine() {
    engine.output().setBuffer(Output::nowhere());
    engine.setEndsProcess(false);
  }
  DBEngine engine;
};

// The lines where the checker and the run disagreed, by kind, with the first few of each.
class Disagreements {
 public:
  // Checks the line against the engine, runs it and compares; false once the program ended
  // with status 0 (EXIT), where a pipe stops reading.
  // Begins a program: the lines before are those of another.
  void begin() { history_.clear(); }

  bool checkAndRun(std::string_view line, DBEngine& engine) {
    bool flagged = false;
    bool toldEnds = false;  // an error says the line ends the program
    std::string said;       // the first error
    const std::vector<Diagnostic> found = checkLine(line, engine);
    for (const Diagnostic& d : found) {
      if (!d.fix.empty()) runFix(d.fix);
    }
    for (const Diagnostic& d : found) {
      if (d.severity != Severity::kError) continue;
      if (!flagged) said = d.message;
      flagged = true;
      toldEnds |= claimsEnd(d.message);
    }
    const Outcome outcome = runLine(line, engine);
    history_.emplace_back(line);
    ++lines_;
    const bool ended = outcome.kind == Outcome::Kind::kEnded;
    if (ended && outcome.status == 0) {
      if (flagged) note("false error", line, "EXIT");
      return false;
    }
    const bool bad = outcome.kind == Outcome::Kind::kFailed || ended;
    if (ended) engine.dropLastCommand();  // as a front end that goes on after it drops it
    const std::string failure = outcome.failure != nullptr ? outcome.failure->message : "";
    // The checker does not replay the scripts OPEN names: a script's line that ends the
    // program is told by the run alone (see language/HeldToRun.h).
    std::vector<std::string_view> words;
    splitWords(line, words);
    if (ended && !toldEnds && !words.empty() && words[0] == "OPEN") {
      ++replayedEnds_;
      return true;
    }
    if (bad && !flagged) {
      note(ended ? "missed end" : "missed failure", line, failure);
    } else if (!bad && flagged) {
      note("false error", line, said);
    } else if (bad && toldEnds != ended) {
      note(ended ? "end told as a failure" : "failure told as an end", line,
           said + " / " + failure);
    }
    return true;
  }

  // Whether a checker's message says the line ends the program on a pipe: its messages say so
  // in these words, and the test holds them to it.
  static bool claimsEnd(std::string_view message) {
    return message.find("program ends") != std::string_view::npos ||
           message.find("ends the program") != std::string_view::npos;
  }

  size_t lines() const { return lines_; }
  size_t fixes() const { return fixes_; }
  size_t replayedEnds() const { return replayedEnds_; }
  size_t total() const { return total_; }

  // Counts by kind of statement and of disagreement, with examples.
  std::string report() const {
    std::string text;
    for (const auto& [kind, found] : found_) {
      text += kind + ": " + std::to_string(found.count) + "\n";
      for (const std::string& example : found.examples) text += "    " + example + "\n";
    }
    return text;
  }

 private:
  struct Found {
    size_t count = 0;
    std::vector<std::string> examples;
  };

  void note(const std::string& how, std::string_view line, const std::string& why) {
    ++total_;
    std::vector<std::string_view> words;
    splitWords(line, words);
    std::string statement = words.empty() ? "(empty)" : std::string(words[0]);
    if (words.size() > 1 && words[1] == "<-") statement = "<-";
    if (statement.size() > 12) statement = statement.substr(0, 12);
    Found& found = found_[how + " / " + statement];
    ++found.count;
    if (found.examples.size() < 4) found.examples.push_back(std::string(line) + "   [" + why + "]");
  }

  // Runs an offered fix where the line stood: the program's lines so far run again on an
  // engine of their own, in a copy of the folder, then the fix; it must run clean.
  void runFix(const std::string& fix) {
    const fs::path here = fs::current_path();
    const fs::path copy = here.string() + "-fix";
    fs::copy(here, copy, fs::copy_options::recursive);
    fs::current_path(copy);
    {
      QuietEngine replay;
      for (const std::string& before : history_) {
        const Outcome outcome = runLine(before, replay.engine);
        if (outcome.kind == Outcome::Kind::kEnded) replay.engine.dropLastCommand();
      }
      const Outcome outcome = runLine(fix, replay.engine);
      ++fixes_;
      // The scripts OPEN replays are the run's to tell, as above.
      const bool opens = fix.compare(0, 5, "OPEN ") == 0;
      if (!opens && (outcome.kind == Outcome::Kind::kFailed ||
          (outcome.kind == Outcome::Kind::kEnded && outcome.status != 0))) {
        note("fix that fails", fix,
             outcome.failure != nullptr ? outcome.failure->message : "ends the program");
      }
    }
    fs::current_path(here);
    fs::remove_all(copy);
  }

  std::map<std::string, Found> found_;
  std::vector<std::string> history_;
  size_t fixes_ = 0;
  size_t lines_ = 0;
  size_t total_ = 0;
  size_t replayedEnds_ = 0;
};

// ----------------------------------------------------------------------------------------------
// Every golden transcript, each in a scratch folder with the files its case starts with.

TEST(AgreementTest, CheckerAgreesWithTheRunOnEveryTranscript) {
  const fs::path root = fs::path(DBMS_SOURCE_DIR) / "tests" / "transcripts";
  ASSERT_TRUE(fs::is_directory(root)) << root;
  Disagreements disagreements;
  size_t scripts = 0;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    if (entry.path().extension() != ".in") continue;
    ++scripts;
    const fs::path script = fs::absolute(entry.path());
    ScratchFolder folder;
    fs::path before = script;
    before.replace_extension(".before");
    if (fs::is_directory(before)) {
      fs::copy(before, fs::current_path(), fs::copy_options::recursive);
    }
    QuietEngine quiet;
    disagreements.begin();
    const int fd = ::open(script.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << script;
    LineReader reader(fd, false);
    std::string_view line;
    while (reader.readLine(line) && disagreements.checkAndRun(line, quiet.engine)) {
    }
    ::close(fd);
  }
  EXPECT_GT(scripts, 50u);
  EXPECT_GT(disagreements.fixes(), 10u);
  EXPECT_EQ(disagreements.total(), 0u) << "of " << disagreements.lines() << " lines:\n"
                                       << disagreements.report();
}

// ----------------------------------------------------------------------------------------------
// Generated programs: statements of every kind over a few small relations, right and wrong.

class ProgramGenerator {
 public:
  explicit ProgramGenerator(unsigned seed) : random_(seed) {}

  std::vector<std::string> program() {
    std::vector<std::string> lines = {
        "CREATE TABLE staff ( id INTEGER , name VARCHAR(8) , city VARCHAR(8) ) PRIMARY KEY ( id ) "
        ";",
        "CREATE TABLE rooms ( nr INTEGER , staff INTEGER ) ;",
        "INSERT INTO staff VALUES FROM ( 1 , \"Ann\" , \"Rome\" ) ;",
        "INSERT INTO rooms VALUES FROM ( 7 , 1 ) ;",
    };
    const int count = pick(4, 12);
    for (int i = 0; i < count; ++i) lines.push_back(mangled(statement()));
    return lines;
  }

 private:
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  bool chance(int percent) { return pick(1, 100) <= percent; }
  template <typename T>
  const T& oneOf(const std::vector<T>& items) {
    return items[static_cast<size_t>(pick(0, static_cast<int>(items.size()) - 1))];
  }
  std::string word(const std::vector<std::string>& items) { return oneOf(items); }

  std::string relation() { return word({"staff", "rooms", "staff", "rooms", "x", "y", "nosuch"}); }
  std::string column() {
    return word({"id", "name", "city", "nr", "staff", "a", "b", "nosuch", "ID"});
  }
  std::string value() {
    return word({"1", "2", "-3", "\"Ann\"", "\"Bo\"", "\"7\"", "Bo", "12ab", "\"\"", "'x'", "0"});
  }
  std::string type() {
    return word({"INTEGER", "INTEGER", "VARCHAR(8)", "VARCHAR(3)", "VARCHAR", "integer",
                 "VARCHAR(x)", "CHAR(2)"});
  }

  std::string list(std::string (ProgramGenerator::*item)(), int low, int high) {
    std::string text;
    const int n = pick(low, high);
    for (int i = 0; i < n; ++i) {
      if (i > 0 && !chance(10)) text += " ,";
      text += ' ';
      text += (this->*item)();
    }
    return text;
  }

  std::string comparison() {
    const std::string op = word({"==", "!=", "<", ">", "<=", ">=", "==", ">", "=", "~"});
    std::string right = chance(30) ? column() : value();
    if (chance(5)) return column() + " " + op;  // cut short
    return column() + " " + op + " " + right;
  }
  std::string condition() {
    std::string text = comparison();
    while (chance(30)) {
      text += ' ';
      text += word({"&&", "||", "&&", "and"});
      text += ' ';
      text += comparison();
    }
    return text;
  }

  std::string expression(int depth) {
    const int form = depth > 2 ? 0 : pick(0, 7);
    switch (form) {
      case 1:
        return "select ( " + condition() + " ) " + operand(depth);
      case 2:
        return "project (" + list(&ProgramGenerator::column, 0, 3) + " ) " + operand(depth);
      case 3:
        return "rename (" + list(&ProgramGenerator::column, 1, 3) + " ) " + operand(depth);
      case 4:
      case 5:
        return operand(depth) + " " + word({"+", "-", "*"}) + " " + operand(depth);
      case 6:
        return operand(depth) + " " + word({"+", "-", "*"}) + " " + operand(depth) + " " +
               word({"+", "-", "*"}) + " " + relation();
      case 7:
        return word({"project", "rename", "select"}) + " " + relation();
      default:
        return relation();
    }
  }
  std::string operand(int depth) {
    return chance(40) ? "( " + expression(depth + 1) + " )" : relation();
  }

  std::string statement() {
    switch (pick(0, 13)) {
      case 0:
        return "CREATE TABLE " + word({"x", "y", "staff"}) + " (" + columnsWithTypes() + " )" +
               (chance(50) ? " PRIMARY KEY (" + list(&ProgramGenerator::column, 1, 2) +
                                 (chance(90) ? " )" : "")
                           : "") +
               " ;";
      case 1:
      case 2:
        return "INSERT INTO " + relation() + " VALUES FROM (" +
               list(&ProgramGenerator::value, 0, 4) + " ) ;";
      case 3:
        return "INSERT INTO " + relation() + " VALUES FROM RELATION " + expression(0) + " ;";
      case 4:
        return "UPDATE " + relation() + " SET (" + assignments() + " )" +
               (chance(90) ? " WHERE ( " + condition() + " )" : "") + " ;";
      case 5:
        return "DELETE FROM " + relation() + (chance(90) ? " WHERE ( " + condition() + " )" : "") +
               " ;";
      case 6:
        return "SHOW " + (chance(50) ? relation() : expression(0)) + " ;";
      case 7:
      case 8:
      case 9:
        return word({"x", "y", "z"}) + " <- " + expression(0) + " ;";
      case 10:
        return word({"SAVE", "OPEN", "OPEN"}) + " " + word({"s", "u", "s"}) + " ;";
      case 11:
        return "CLOSE " + relation() + " ;";
      case 12:
        return chance(10) ? "EXIT ;" : word({"foo ;", ";", "show staff ;", "SHOW ;"});
      default:
        return "x <- select ( " + condition() + " ) " + relation() + " ;";
    }
  }
  std::string columnsWithTypes() {
    std::string text;
    const int n = pick(1, 3);
    for (int i = 0; i < n; ++i) text += std::string(i > 0 ? " ," : "") + " " + column() + " " + type();
    return text;
  }
  std::string assignments() {
    std::string text;
    const int n = pick(1, 2);
    for (int i = 0; i < n; ++i) {
      text += std::string(i > 0 ? " ," : "") + " " + column() + " " + word({"=", "=", "=", "=="}) +
              " " + value();
    }
    return text;
  }

  // Now and then a statement written wrong: two tokens glued, its ";" left out or glued, a
  // keyword in lower case, a word too many.
  std::string mangled(std::string line) {
    if (!chance(12)) return line;
    switch (pick(0, 5)) {
      case 5: {
        // A stray token at a blank: a parenthesis, a comma, a connective, a keyword.
        const size_t blank = line.find(' ', static_cast<size_t>(pick(0, static_cast<int>(line.size()) - 1)));
        if (blank != std::string::npos) {
          line.insert(blank, " " + word({"(", ")", ",", "&&", "WHERE", "RELATION", "=", "\"x\""}));
        }
        return line;
      }
      case 0: {
        const size_t blank = line.find(' ', static_cast<size_t>(pick(0, static_cast<int>(line.size()) - 1)));
        if (blank != std::string::npos) line.erase(blank, 1);
        return line;
      }
      case 1:
        return line.substr(0, line.size() - 2);
      case 2:
        return line.substr(0, line.size() - 2) + ";";
      case 3:
        for (size_t i = 0; i < line.size() && line[i] != ' '; ++i)
          line[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(line[i])));
        return line;
      default:
        return line.substr(0, line.size() - 1) + word({"foo", ")", "(", ","}) + " ;";
    }
  }

  std::mt19937 random_;
};

// A whole number from the environment, or otherwise: AGREE_SEED and AGREE_PROGRAMS make a longer
// or another search than the test's own.
int fromEnvironment(const char* name, int otherwise) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::atoi(value) : otherwise;
}

TEST(AgreementTest, CheckerAgreesWithTheRunOnGeneratedPrograms) {
  ProgramGenerator generator(static_cast<unsigned>(fromEnvironment("AGREE_SEED", 20270102)));
  const int programs = fromEnvironment("AGREE_PROGRAMS", 3000);
  Disagreements disagreements;
  for (int p = 0; p < programs; ++p) {
    ScratchFolder folder;  // for the scripts SAVE writes and OPEN reads
    QuietEngine quiet;
    disagreements.begin();
    for (const std::string& line : generator.program()) {
      if (!disagreements.checkAndRun(line, quiet.engine)) break;
    }
  }
  EXPECT_GT(disagreements.lines(), static_cast<size_t>(programs) * 10);
  EXPECT_LT(disagreements.replayedEnds() * 1000, disagreements.lines());
  EXPECT_GT(disagreements.fixes() * 20, disagreements.lines());
  EXPECT_EQ(disagreements.total(), 0u) << "of " << disagreements.lines() << " lines:\n"
                                       << disagreements.report();
}

}  // namespace
