#pragma once
// A statement typed by a person, as a front end that forgives mistakes runs it (the terminal,
// and the page unless it is asked for a pipe's behaviour): a statement that reports a failure
// stores nothing of what it evaluated, its line leaves the command log, and a line says so;
// an error that ends the program on a pipe abandons the statement instead, and a script that
// OPEN replays stops at the line that met it, the lines before it keeping their effect. The
// lines an OPEN replays go on past their failures, as on a pipe.

#include <functional>
#include <ostream>
#include <string_view>

#include "base/Output.h"
#include "storage/DBEngine.h"

struct TypedOutcome {
  enum class Kind {
    kRan,        // no failure was reported
    kFailed,     // a failure was reported; nothing was changed
    kAbandoned,  // an error that ends the program on a pipe; nothing was changed, or a script
                 // stopped there
    kEnded,      // EXIT: the front end ends as it ends
  };
  Kind kind = Kind::kRan;
  // kFailed: the failure; kAbandoned: the one that would have ended the program.
  Failure failure;
};

// Runs one typed line through the runner as a forgiving front end runs it: the statement stops
// at its first failure, and the program's end ends the line instead of the process, which says
// so. startLine starts a new line of the engine's output unless it stands at the start of one.
// Other exceptions (an interrupt) pass through, the line still logged.
TypedOutcome runTypedStatement(std::string_view line, DBEngine& engine,
                               const std::function<void()>& startLine);

// "Stopped at FILE:LINE: the line" for the script line a stopped statement was running;
// nothing when none was.
void printStoppedAt(std::ostream& out, const DBEngine& engine);
