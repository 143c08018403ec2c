#pragma once
// A line typed at a terminal, taken whole: checked against the catalogue it meets, run as a
// forgiving front end runs it (session/TypedStatement.h), its hints held to what the run did
// (session/HeldToRun.h) and drawn as the terminal shows them, and the corrected line found for
// the next prompt. The terminal hands a line down once and prints what comes back.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/Process.h"
#include "language/Checker.h"
#include "session/TypedStatement.h"
#include "storage/DBEngine.h"

// How hints are drawn: in colour or not, broken to the screen's width.
struct HintStyle {
  bool colour = false;
  size_t width = 80;
};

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
