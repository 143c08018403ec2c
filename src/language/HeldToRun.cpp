/*
 * Reduces a runner's outcome to a LineRun, then corrects the checker's diagnostics by it. A clean
 * run drops the errors; a failed or ended one gains an error if none was found. Neither lineRunOf
 * overload clears complete, so a caller whose run skipped an effect must do that before heldToRun.
 */
#include "language/HeldToRun.h"

#include <algorithm>
#include <string>

namespace {

// The message of a line that ended the program without naming a failure.
constexpr char kEndsProgram[] = "this line ends the program (exit status 1)";

bool isError(const Diagnostic& d) { return d.severity == Severity::kError; }

}  // namespace

LineRun lineRunOf(const Outcome& outcome) {
  LineRun run;
  run.failure = outcome.failure;
  if (outcome.kind == Outcome::Kind::kFailed) run.kind = LineRun::Kind::kFailed;
  // An end with status 0 stays kClean, so it clears errors too.
  if (outcome.kind == Outcome::Kind::kEnded && outcome.status != 0) run.kind = LineRun::Kind::kEnded;
  return run;
}

LineRun lineRunOf(const TypedOutcome& typed) {
  LineRun run;
  // The pointer leads into typed, which must outlive the returned LineRun.
  if (!typed.failure.message.empty()) run.failure = &typed.failure;
  if (typed.kind == TypedOutcome::Kind::kFailed) run.kind = LineRun::Kind::kFailed;
  if (typed.kind == TypedOutcome::Kind::kAbandoned) run.kind = LineRun::Kind::kEnded;
  return run;
}

std::vector<Diagnostic> heldToRun(std::string_view line, std::vector<Diagnostic> found,
                                  const LineRun& run) {
  if (run.kind == LineRun::Kind::kClean) {
    if (run.complete) found.erase(std::remove_if(found.begin(), found.end(), isError), found.end());
    return found;
  }
  if (std::any_of(found.begin(), found.end(), isError)) return found;
  Diagnostic error{Severity::kError, 0, line.size(), kEndsProgram, "", ""};
  if (run.failure != nullptr) {
    error.message = run.failure->message;
    // In a 10-byte line, column 8 with length 2 is marked; length 3 would overrun, so the
    // whole-line span stays.
    if (run.failure->length > 0 && run.failure->column + run.failure->length <= line.size()) {
      error.column = run.failure->column;
      error.length = run.failure->length;
    }
  }
  found.insert(found.begin(), std::move(error));
  return found;
}
