#include "session/TypedLine.h"

#include <utility>
#include <vector>

#include "language/HeldToRun.h"

TypedLine runTypedLine(std::string_view line, DBEngine& engine, KeyIndex* keys,
                       const HintStyle& style, const std::function<void()>& startLine) {
  TypedLine typed;
  // Checked against the catalogue the statement meets; told after what it prints itself.
  std::vector<Diagnostic> hints = hintsWithin([&] { return checkLine(line, engine, keys); });
  try {
    typed.outcome = runTypedStatement(line, engine, startLine);
    // What the run did decides which hints stand.
    hints = heldToRun(line, std::move(hints), lineRunOf(typed.outcome));
  } catch (const StatementInterrupted& stop) {
    typed.interrupted = stop;
  }
  if (typed.outcome.kind == TypedOutcome::Kind::kEnded) return typed;
  // Checked against the catalogue the statement left, which is what the next line meets. Hints
  // that run out of memory are left out, and say nothing of it.
  typed.suggestion = hintsWithin([&] { return correctedLine(hints, engine); });
  typed.hints = hintsWithin([&] { return drawHints(line, hints, typed.suggestion, style); });
  return typed;
}
