// The rule the front ends show a line's hints by once it has run: the run's outcome decides.

#include "language/HeldToRun.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session/Session.h"

namespace {

const Diagnostic kError{Severity::kError, 5, 3, "checker error", "", "fixed line ;"};
const Diagnostic kWarning{Severity::kWarning, 0, 4, "checker warning", "", "warned fix ;"};

// Each diagnostic as "severity column+length: message".
std::string shown(const std::vector<Diagnostic>& found) {
  std::string text;
  for (const Diagnostic& d : found) {
    if (!text.empty()) text += " / ";
    text += std::string(severityName(d.severity)) + " " + std::to_string(d.column) + "+" +
            std::to_string(d.length) + ": " + d.message;
  }
  return text;
}

TEST(HeldToRunTest, TheRunDecidesWhichErrorsStand) {
  const std::string line = "SHOW abc ;";
  const Failure onToken{"run failure", 5, 3};
  const Failure onNoToken{"replayed failure", 0, 0};
  const Failure pastTheLine{"elsewhere", 40, 3};
  const struct {
    const char* name;
    std::vector<Diagnostic> found;
    LineRun run;
    const char* shown;
  } cases[] = {
      {"clean: errors go, warnings stay", {kWarning, kError}, {}, "warning 0+4: checker warning"},
      {"clean but incomplete: errors stay",
       {kError},
       {LineRun::Kind::kClean, nullptr, false},
       "error 5+3: checker error"},
      {"failed, foreseen: as checked",
       {kWarning, kError},
       {LineRun::Kind::kFailed, &onToken, true},
       "warning 0+4: checker warning / error 5+3: checker error"},
      {"failed, missed: the failure at its token, first",
       {kWarning},
       {LineRun::Kind::kFailed, &onToken, true},
       "error 5+3: run failure / warning 0+4: checker warning"},
      {"ended, missed, no token of the line: the whole line",
       {},
       {LineRun::Kind::kEnded, &onNoToken, true},
       "error 0+10: replayed failure"},
      {"failed, a span past the line: the whole line",
       {},
       {LineRun::Kind::kFailed, &pastTheLine, true},
       "error 0+10: elsewhere"},
      {"ended without a failure named",
       {},
       {LineRun::Kind::kEnded, nullptr, true},
       "error 0+10: this line ends the program (exit status 1)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shown(heldToRun(line, c.found, c.run)), c.shown) << c.name;
  }
}

// The page's session holds the check of the line it ran last to that run, with its fixes.
TEST(HeldToRunTest, SessionHoldsTheLastLineToItsRun) {
  Session session;
  session.runLine("CREATE TABLE t ( id INTEGER , a VARCHAR(5) ) ;");
  const std::string fatal = "x <- select ( a > 1 ) t ;";
  const std::vector<Diagnostic> before = session.check(fatal);
  ASSERT_FALSE(before.empty());
  // Any other line, or a line not yet run, is left as checked.
  EXPECT_EQ(shown(session.heldToRun(fatal, {kError})), "error 5+3: checker error");
  session.runTypedLine(fatal);
  EXPECT_EQ(shown(session.heldToRun(fatal, before)), shown(before));
  // A line that ran cleanly drops an error it was given, and the fix with it.
  session.runTypedLine("SHOW t ;");
  EXPECT_EQ(shown(session.heldToRun("SHOW t ;", {kError, kWarning})),
            "warning 0+4: checker warning");
  // A failure the check did not name is the line's error, at the failure's token.
  const std::string missing = "SHOW ( nosuch ) ;";
  session.runLine(missing);
  const std::vector<Diagnostic> held = session.heldToRun(missing, {});
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0].severity, Severity::kError);
  EXPECT_EQ(held[0].column, 7u);
  EXPECT_EQ(held[0].length, 6u);
}

}  // namespace
