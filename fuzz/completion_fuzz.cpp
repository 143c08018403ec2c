// libFuzzer entry over completion, the function behind Tab at the terminal. Each input is one
// session: the first 32 lines but the last that create a relation or assign a query run first (on
// empty relations, so nothing is large; their output is discarded), and the last line is the
// line being typed (its first 256 bytes). completeWord is then asked for every word of it, whole
// and cut short, and for the empty word after it.
//
// Besides crashes and leaks, the harness checks what completeWord promises: every word offered
// begins with what is typed (ignoring case for keywords, so compared ignoring case here), and no
// word is offered twice.
//
// Each input runs in an empty private folder (ScratchFolder.h), where completing a script name
// finds no scripts. The lines run are those the dispatcher takes for CREATE TABLE or a query, so
// no input writes a file there: a line such as "SAVE <- x ;" is a SAVE. The folder is checked to
// be empty after every input, or files would carry one input's effect into the next.

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <set>
#include <streambuf>
#include <string>
#include <vector>

#include "ScratchFolder.h"
#include "base/Process.h"
#include "language/Completion.h"
#include "console/ConsoleCommands.h"
#include "language/Parser.h"
#include "storage/DBEngine.h"

namespace {

struct ProcessEnded {};

[[noreturn]] void throwOnExit(int) { throw ProcessEnded{}; }

class DiscardBuffer : public std::streambuf {
 protected:
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
};

// Lines that build relations: CREATE TABLE and queries. Nothing that reads or writes files or
// adds rows.
bool buildsRelations(const std::string& line) {
  const StatementForm* statement = statementFor(tokenize(line));
  return statement != nullptr && (statement->follows == Follows::kCreate || statement->isQuery());
}

bool startsWithIgnoringCase(const std::string& text, const std::string& prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) !=
        std::tolower(static_cast<unsigned char>(prefix[i]))) {
      return false;
    }
  }
  return true;
}

void check(const std::string& line, size_t start, size_t end, const DBEngine& engine) {
  std::vector<Completion> offered = completeWord(line, start, end, engine, consoleCommandNames());
  const std::string typed = line.substr(start, end - start);
  std::set<std::string> seen;
  for (const Completion& c : offered) {
    if (!startsWithIgnoringCase(c.text, typed) || !seen.insert(c.text).second) {
      std::fprintf(stderr, "completion_fuzz: for [%zu, %zu) of the line it offered \"%s\"%s\n",
                   start, end, c.text.c_str(),
                   seen.count(c.text) ? " twice" : ", which does not begin with the word");
      std::abort();
    }
  }
}

bool isBreak(char c) { return c == ' ' || c == '\t' || c == '\n'; }

const size_t kMaxTypedLine = 256;
const size_t kMaxBuildingLines = 32;  // enough relations and names to choose among

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  scratch::make("dbms-completion-fuzz");
  setExitHandler(throwOnExit);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string all(reinterpret_cast<const char*>(data), size);
  size_t lastBreak = all.rfind('\n');
  std::string typed = lastBreak == std::string::npos ? all : all.substr(lastBreak + 1);
  // A line as long as people type: each completion reads the whole line, once per word.
  if (typed.size() > kMaxTypedLine) typed.resize(kMaxTypedLine);

  scratch::Inside inside;
  static DiscardBuffer discard;
  std::streambuf* standard = std::cout.rdbuf(&discard);
  DBEngine engine;
  try {
    size_t from = 0;
    size_t built = 0;
    while (lastBreak != std::string::npos && from <= lastBreak) {
      size_t to = all.find('\n', from);
      std::string line = all.substr(from, to - from);
      if (built < kMaxBuildingLines && buildsRelations(line)) {
        parse(line, engine);
        ++built;
      }
      from = to + 1;
    }
  } catch (const ProcessEnded&) {
    // a query that ends the program: complete against what was built up to it
  }
  std::cout.flush();
  std::cout.rdbuf(standard);

  // Every word of the typed line, whole and cut at its middle, and the empty word at its end.
  size_t i = 0;
  while (i < typed.size()) {
    if (isBreak(typed[i])) {
      ++i;
      continue;
    }
    size_t start = i;
    while (i < typed.size() && !isBreak(typed[i])) ++i;
    check(typed, start, i, engine);
    check(typed, start, start + (i - start) / 2, engine);
  }
  check(typed, typed.size(), typed.size(), engine);

  const std::vector<std::string> left = scratch::namesIn(scratch::folder());
  if (!left.empty()) {
    std::fprintf(stderr, "completion_fuzz: the input wrote files, \"%s\" among them\n",
                 left[0].c_str());
    std::abort();
  }
  return 0;
}
