#pragma once
// What Tab offers for the word under the cursor of a typed line: statement keywords at the
// start (from the statement table), console commands after a backslash, the words that follow
// a keyword, expression keywords, the names of stored relations, the scripts of the current
// folder, and the attribute names of the relations the line names as operands (never of the
// target a result is stored in). Chosen from the tokens around the word; knows nothing of
// readline.

#include <string>
#include <string_view>
#include <vector>

#include "storage/DBEngine.h"

struct Completion {
  std::string text;
  // False when more must be typed right after the word (VARCHAR( awaits its length), so no
  // blank may follow it.
  bool wordEnds;
};

// The words that may stand at line[wordStart, wordEnd) and begin with what is typed there.
// Keywords match whatever the case of the typed letters; names match exactly. No word twice.
// After a backslash at the start of the line, the words offered are the console commands'
// names given (none where there are no console commands, as in the page).
std::vector<Completion> completeWord(const std::string& line, size_t wordStart, size_t wordEnd,
                                     const DBEngine& engine,
                                     const std::vector<std::string_view>& commandNames);
