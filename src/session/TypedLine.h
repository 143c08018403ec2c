#pragma once
// A line typed at a terminal, taken whole, each step done by the language once and in turn:
// checked against the catalogue it meets (language/Checker.h), run as a forgiving front end
// runs it (runTypedStatement, language/Parser.h), its hints held to what the run did
// (language/HeldToRun.h), the corrected line found for the next prompt, and the hints drawn as
// the terminal shows them (language/DiagnosticText.h). The terminal hands a line down once and
// prints what comes back.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/Process.h"
#include "language/Checker.h"
#include "language/DiagnosticText.h"
#include "language/Parser.h"
#include "storage/DBEngine.h"

struct TypedLine {
  TypedOutcome outcome;
  // Set when Ctrl-C stopped the statement; the line is still logged then.
  std::optional<StatementInterrupted> interrupted;
  // The hints as the terminal shows them, each line with its line break; "" for none. When the
  // statement was stopped they are the checker's own, since the run did not finish.
  std::string hints;
  // The line corrected, checked against the catalogue the statement left; "" for none.
  std::string suggestion;
};

// Runs the typed line: the checker first (its hints never make a line fail: out of memory they
// say nothing), then the statement, whose output goes to the engine's output as it comes
// (startLine as in runTypedStatement), then the hints are drawn.
TypedLine runTypedLine(std::string_view line, DBEngine& engine, KeyIndex* keys,
                       const HintStyle& style, const std::function<void()>& startLine);
