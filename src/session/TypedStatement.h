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

#include "storage/DBEngine.h"

// Thrown by abandonStatement where the program would end with a status other than 0.
struct StatementAbandoned {};

// An exit handler's first step for a forgiving front end: throws StatementAbandoned for a
// status other than 0 and returns for 0 (EXIT, the end of input), which the front end ends
// as it ends.
void abandonStatement(int status);

enum class TypedOutcome {
  kRan,        // no failure was reported
  kFailed,     // a failure was reported; nothing was changed
  kAbandoned,  // an error that ends the program on a pipe; nothing was changed, or a script
               // stopped there
};

// Runs one typed line through parse while the exit handler turns a status other than 0 into
// StatementAbandoned (see abandonStatement). startLine starts a new line of standard output
// unless it stands at the start of one. Other exceptions pass through, the line still logged.
TypedOutcome runTypedStatement(std::string_view line, DBEngine& engine,
                               const std::function<void()>& startLine);

// "Stopped at FILE:LINE: the line" for the script line a stopped statement was running;
// nothing when none was.
void printStoppedAt(std::ostream& out, const DBEngine& engine);
