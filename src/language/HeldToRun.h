#pragma once
// The one rule by which a front end shows what the checker said of a line once the line has
// run: the run's outcome is the truth. A failure the checker did not foresee is shown as an
// error where the failure points (the whole line when it points at no token of it), and an
// error the run did not meet is not shown, with its fix, since the line did what it says.
// Warnings stand either way: they speak of lines that run, but very likely not as meant. Beside
// it, the guard under which a front end works on the hints, so that they never cost a line.

#include <new>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "base/Output.h"
#include "language/Checker.h"
#include "language/Parser.h"

// What the run of a line did, as far as the rule needs it.
struct LineRun {
  enum class Kind {
    kClean,   // no failure was reported
    kFailed,  // a failure was reported and the line went on, or was abandoned
    kEnded,   // the program ended with status 1 (or would have, on a pipe)
  };
  Kind kind = Kind::kClean;
  // The failure that made it kFailed or kEnded; null when there was none to name.
  const Failure* failure = nullptr;
  // False where the run left out an effect the line has elsewhere (a SAVE that wrote no file
  // while a script is checked), so that a clean run does not clear the checker's errors.
  bool complete = true;
};

// What a runner's outcome says of the line: on a pipe, and forgiven as typed.
LineRun lineRunOf(const Outcome& outcome);
LineRun lineRunOf(const TypedOutcome& typed);

// The diagnostics to show for the line: found, as checkLine gave them before the line ran,
// held to the run.
std::vector<Diagnostic> heldToRun(std::string_view line, std::vector<Diagnostic> found,
                                  const LineRun& run);

// What work on the checker's hints gives (finding them, correcting the line, drawing them), or
// nothing when it runs out of memory: hints never make a line that runs fail, nor say that it
// did; whether the line itself fails is for its run to tell.
template <typename Find>
auto hintsWithin(Find find) -> decltype(find()) {
  try {
    return find();
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  return {};
}
