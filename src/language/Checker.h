#pragma once
// The checker: what is wrong in one line of the language, or very likely not meant, said the way
// a compiler says it: where (a span of the line's bytes), what (a message naming the token,
// column or relation concerned), and, where one is known, the corrected line. It reads a line
// as the statements do (the same word splitter, the same statement table, the same expression
// reader), so it cannot disagree with what runs; it prints nothing and changes nothing.

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "storage/DBEngine.h"

enum class Severity {
  kError,    // the line fails, or would end the program on a pipe
  kWarning,  // the line runs, but very likely not as meant
};

struct Diagnostic {
  Severity severity;
  size_t column;  // the byte offset in the line where the span begins
  size_t length;  // the bytes the span covers; 0 at the end of the line
  std::string message;
  std::string help;  // a hint on what to write instead; may be empty
  std::string fix;   // the whole line corrected; empty when no fix is known
};

// The key values of a relation's rows, kept by a caller that checks line after line of one
// engine (a terminal, a checked script), so that a load of many INSERT lines does not search
// every row for each. It follows the engine by its log: a line that appended one row to the
// relation adds that row's key, anything else builds the index again.
class KeyIndex {
 public:
  // Whether a row of target holds the values at the key columns, which the values cover.
  bool holds(const DBEngine& engine, const Relation& target, const std::vector<size_t>& keys,
             const std::vector<std::string_view>& values);

 private:
  void add(const Relation& target, int row);
  const Relation* relation_ = nullptr;  // compared, never followed once it may be gone
  std::string name_;
  std::vector<size_t> keys_;
  int rows_ = 0;
  size_t logged_ = 0;
  std::unordered_set<std::string> held_;
};

// The diagnostics of one line against the catalogue as it stands, in the order of the line.
// With an index, the search for a stored row with an INSERT's key goes through it and covers
// relations of any size; without one, relations of up to 20,000 rows are searched.
std::vector<Diagnostic> checkLine(std::string_view line, const DBEngine& engine,
                                  KeyIndex* keys = nullptr);

// The line the diagnostics offer corrected: the first fix, taken further while the corrected
// line gets a fix of its own (three rounds at most: show staf ; -> SHOW staf ; -> SHOW staff ;),
// each checked against the catalogue as it stands; empty when no diagnostic has a fix.
std::string correctedLine(const std::vector<Diagnostic>& found, const DBEngine& engine);
// The rounds of correctedLine after its first: line, or a further corrected line.
std::string furtherCorrected(std::string line, const DBEngine& engine);

// "error" or "warning".
std::string_view severityName(Severity severity);
