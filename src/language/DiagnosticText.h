#pragma once
// The checker's diagnostics shown to a person or a program: as a compiler prints them (dbms
// --check, the SQL writer's refusals), as JSON (dbms --check --json, the page's script check),
// and as the hints a terminal draws under a typed line. Every form marks the span alike, with
// the line shown as base/TextForms.h shows it and a caret under the span.

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "language/Checker.h"

// A diagnostic as a compiler prints it, every line ending in a line break:
//   FILE:LINE:COLUMN: SEVERITY: MESSAGE
//     the line
//     ^~~~ (under the span; one mark a screen cell, tabs kept so that it lines up)
// The file name, the line, the message, the help and the fix are shown with their control
// bytes escaped (escapedText, in base/TextForms.h).
//   help: HELP            (when there is help)
//   fix: THE LINE FIXED   (when there is a fix)
// COLUMN counts bytes from 1.
std::string formatDiagnostic(std::string_view file, size_t lineNumber, std::string_view line,
                             const Diagnostic& diagnostic);
// The same written to out piece by piece, so that a long line is not copied once more.
void writeDiagnostic(std::ostream& out, std::string_view file, size_t lineNumber,
                     std::string_view line, const Diagnostic& diagnostic);
// The same as one JSON object on one line, with the line break: file, line, column (as above),
// length (in bytes), severity, message, help and fix.
std::string diagnosticJson(std::string_view file, size_t lineNumber, const Diagnostic& diagnostic);

// How hints are drawn at a terminal: in colour or not, broken to the screen's width.
struct HintStyle {
  bool colour = false;
  size_t width = 80;
};

// The hints under a typed line, each line with its line break; "" for none. Each diagnostic as
// a compiler gives it, without the file: the line, a caret under the span, what is wrong and a
// hint, the texts broken to the width; then the corrected line offered, when there is one.
std::string drawHints(std::string_view line, const std::vector<Diagnostic>& hints,
                      const std::string& suggestion, const HintStyle& style);
