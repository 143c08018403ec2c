#include "session/TypedStatement.h"

#include "base/Messages.h"
#include "base/Values.h"
#include "language/Parser.h"

void printStoppedAt(std::ostream& out, const DBEngine& engine) {
  const ScriptLine& at = engine.statementState().stoppedAt;
  if (at.path.empty()) return;
  out << kStoppedAt << printable(at.path) << ':' << at.number << ": " << printable(at.text)
      << '\n';
}

TypedOutcome runTypedStatement(std::string_view line, DBEngine& engine,
                               const std::function<void()>& startLine) {
  const size_t logged = engine.commandLog().size();
  // A typed statement stops at its first failure (see StatementState), changes nothing and
  // leaves the log; the lines an OPEN replays go on past theirs, as on a pipe, so only a
  // failure reported outside a replay counts. The program's end ends the line instead.
  struct Forgiving {
    DBEngine& engine;
    const bool endedProcess;
    explicit Forgiving(DBEngine& e) : engine(e), endedProcess(e.endsProcess()) {
      engine.statementState().stopsAtFailure = true;
      engine.setEndsProcess(false);
    }
    ~Forgiving() {
      engine.statementState().stopsAtFailure = false;
      engine.setEndsProcess(endedProcess);
    }
  } forgiving(engine);
  std::ostream& out = engine.out();
  TypedOutcome typed;
  const Outcome outcome = runLine(line, engine);
  switch (outcome.kind) {
    case Outcome::Kind::kRan:
      break;
    case Outcome::Kind::kFailed:
      engine.dropLastCommand();
      startLine();
      out << kFailureAbandoned;
      typed.kind = TypedOutcome::Kind::kFailed;
      typed.failure = *outcome.failure;
      break;
    case Outcome::Kind::kEnded: {
      if (outcome.status == 0) {
        typed.kind = TypedOutcome::Kind::kEnded;
        break;
      }
      // Statements build their results aside: the line that failed leaves the log, and those
      // an OPEN ran before it stay.
      engine.dropLastCommand();
      startLine();
      const bool scriptRan = engine.commandLog().size() - logged > 1;
      if (scriptRan) printStoppedAt(out, engine);
      out << (scriptRan ? kAbandonedScript : kAbandoned);
      typed.kind = TypedOutcome::Kind::kAbandoned;
      if (outcome.failure != nullptr) typed.failure = *outcome.failure;
      break;
    }
  }
  engine.statementState().stoppedAt = ScriptLine();
  return typed;
}
