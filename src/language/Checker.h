#pragma once
// The checker: what is wrong in one line of the language, or very likely not meant, said the way
// a compiler says it: where (a span of the line's bytes), what (a message naming the token,
// column or relation concerned), and, where one is known, the corrected line. It reads a line
// as the statements do (the same word splitter, the same statement table, the same expression
// reader), so it cannot disagree with what runs; it prints nothing and changes nothing.

#include <cstddef>
#include <string>
#include <string_view>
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

// The diagnostics of one line against the catalogue as it stands, in the order of the line.
std::vector<Diagnostic> checkLine(std::string_view line, const DBEngine& engine);

// The line the diagnostics offer corrected: the first fix, taken further while the corrected
// line gets a fix of its own (three rounds at most: show staf ; -> SHOW staf ; -> SHOW staff ;),
// each checked against the catalogue as it stands; empty when no diagnostic has a fix.
std::string correctedLine(const std::vector<Diagnostic>& found, const DBEngine& engine);
// The rounds of correctedLine after its first: line, or a further corrected line.
std::string furtherCorrected(std::string line, const DBEngine& engine);

// "error" or "warning".
std::string_view severityName(Severity severity);
