/*
 * Runs the console's CSV import and export and prints their outcome to the engine's output. Import
 * passes its words straight on; export first decides between a stored relation and an expression
 * to evaluate. An interrupt or lack of memory during export becomes a message here, while
 * ProgramEnded passes up to TerminalSession::run.
 */
#include "console/CsvCommands.h"

#include <iostream>
#include <new>
#include <optional>
#include <utility>

#include "base/Process.h"
#include "base/TokenList.h"
#include "data/Csv.h"
#include "language/Expression.h"

namespace {

const char kExportUsage[] = "Usage: \\export [--blanks=CHAR] NAME|( expression ) FILE.csv\n";

}  // namespace

void importCommand(const std::vector<std::string>& words, DBEngine& engine) {
  CsvReport report = importWords(words, 1, engine);
  // At the start of a line the message covers the "^C" that the terminal echoed there.
  if (report.message == kImportInterrupted) engine.out() << '\r';
  engine.out() << report.message;
}

void exportCommand(const std::vector<std::string>& words, DBEngine& engine) {
  const std::optional<BlanksOption> option = blanksOption(words, 1);
  const size_t n = words.size();
  const size_t at = option ? 1 + option->words : 0;  // the first word after the option
  // A lone "(" is refused as a name, so "( ) f.csv" gets the usage line.
  const bool named = option && n == at + 2 && words[at] != "(";
  // At least four words must remain: "(", one token, ")" and the file. With at = 1, "\export ( t )
  // f.csv" has n = 5 and just passes.
  const bool computed = option && n >= at + 4 && words[at] == "(" && words[n - 2] == ")";
  if (!named && !computed) {
    if (!option) engine.out() << blanksProblem(words[1]);
    engine.out() << kExportUsage;
    return;
  }
  clearInterrupt();
  try {
    CsvReport report;
    if (named) {
      if (!engine.isRelation(words[at])) {
        engine.out() << kExportFailed << "no relation is named " << words[at] << kNothingWritten;
        return;
      }
      report = exportCsv(engine.getTableFromName(words[at]), words[at + 1], option->standIn);
    } else {
      // The expression is evaluated as SHOW evaluates one, messages and all.
      std::vector<std::string> tokens(words.begin() + at + 1, words.end() - 2);
      // The parentheses and file name are left out, so "( t + u ) f.csv" is evaluated as "t + u
      // ;".
      tokens.emplace_back(";");
      ExpressionResult result = expression(TokenList(std::move(tokens)), engine);
      report = exportCsv(result.second, words[n - 1], option->standIn);
    }
    engine.out() << report.message;
  } catch (const StatementInterrupted&) {
    engine.out() << '\r' << kExportInterrupted;
  } catch (const std::bad_alloc&) {
    engine.out() << kExportFailed << kOutOfMemoryReason << kNothingWritten;
  }
}
