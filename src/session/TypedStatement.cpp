#include "session/TypedStatement.h"

#include <iostream>
#include <streambuf>

#include "base/FailureWatch.h"
#include "base/Messages.h"
#include "base/Values.h"
#include "language/Parser.h"

void abandonStatement(int status) {
  if (status != 0) throw StatementAbandoned{};
}

void printStoppedAt(std::ostream& out, const DBEngine& engine) {
  const ScriptLine& at = engine.statementState().stoppedAt;
  if (at.path.empty()) return;
  out << kStoppedAt << printable(at.path) << ':' << at.number << ": " << printable(at.text)
      << '\n';
}

TypedOutcome runTypedStatement(std::string_view line, DBEngine& engine,
                               const std::function<void()>& startLine) {
  const size_t logged = engine.commandLog().size();
  // A typed statement that reports a failure changes nothing (see StatementState) and leaves
  // the log; the lines an OPEN replays go on past theirs, as on a pipe, so only what is printed
  // outside a replay counts.
  FailureWatch watch(std::cout.rdbuf(), [&engine] { return engine.replayDepth() == 0; });
  struct Watching {
    StatementState& state;
    std::streambuf* previous;
    ~Watching() {
      std::cout.rdbuf(previous);
      state.failureReported = nullptr;
    }
  } watching{engine.statementState(), std::cout.rdbuf(&watch)};
  watching.state.failureReported = [&watch] { return watch.seen(); };
  TypedOutcome outcome = TypedOutcome::kRan;
  try {
    parse(line, engine);
    if (watch.seen()) {
      engine.dropLastCommand();
      startLine();
      std::cout << kFailureAbandoned;
      outcome = TypedOutcome::kFailed;
    }
  } catch (const StatementAbandoned&) {
    // Statements build their results aside: the line that failed leaves the log, and those an
    // OPEN ran before it stay.
    engine.dropLastCommand();
    startLine();
    const bool scriptRan = engine.commandLog().size() - logged > 1;
    if (scriptRan) printStoppedAt(std::cout, engine);
    std::cout << (scriptRan ? kAbandonedScript : kAbandoned);
    outcome = TypedOutcome::kAbandoned;
  }
  engine.statementState().stoppedAt = ScriptLine();
  return outcome;
}
