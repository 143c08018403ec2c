// The console: prompt, read a line, hand it to the line entry, until input ends. At a terminal
// the session around it adds console commands and lets Ctrl-C stop a statement; on a pipe every
// line goes straight to parse.

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "base/Messages.h"
#include "base/Process.h"
#include "console/Console.h"
#include "console/ConsoleTexts.h"
#include "console/TerminalSession.h"
#include "data/Csv.h"
#include "grade/GradeRun.h"
#include "language/Parser.h"
#include "session/ScriptCheck.h"
#include "sql/SqlWriter.h"
#include "storage/DBEngine.h"

namespace {

std::streambuf* gStandardBuffer = nullptr;

// Standard output goes through a large buffer that is flushed before input is awaited and at
// the end. The original buffer is put back before static destruction flushes std::cout.
void restoreStandardBuffer() {
  std::cout.flush();
  std::cout.rdbuf(gStandardBuffer);
}

// The program's engine: the process ends by exit, which destroys it not, so its statement times
// are written as the process exits.
DBEngine* gProgramEngine = nullptr;

void writeStatementTimes() {
  if (gProgramEngine != nullptr) gProgramEngine->statementState().times->write();
}

}  // namespace

int main(int argc, char** argv) {
  tuneAllocator();
  ignoreFileSizeSignal();
  static OutputBuffer output(STDOUT_FILENO);
  gStandardBuffer = std::cout.rdbuf(&output);
  std::atexit(restoreStandardBuffer);

  DBEngine engine;
  engine.output().setBuffer(&output);
  gProgramEngine = &engine;
  std::atexit(writeStatementTimes);
  // dbms --import [--blanks=CHAR] FILE NAME [KEYCOLUMN] writes a script and reads no input.
  if (argc > 1 && std::string_view(argv[1]) == "--import") {
    endProcess(importToScript(std::vector<std::string>(argv + 2, argv + argc), engine));
  }
  // dbms --check [--json] FILE... checks scripts, each on an engine of its own, and runs
  // nothing of them outside: no file is written, no prompt or echo printed.
  // Options go anywhere among the files, as a compiler takes them; after "--" every word is a
  // file.
  if (argc > 1 && std::string_view(argv[1]) == "--check") {
    bool json = false;
    bool options = true;
    std::vector<std::string> paths;
    for (int i = 2; i < argc; ++i) {
      const std::string_view word = argv[i];
      if (options && word == "--") {
        options = false;
      } else if (options && word == "--json") {
        json = true;
      } else if (options && word.size() > 1 && word[0] == '-' && word != "-") {
        std::cerr << kUnknownOption << word << '\n' << kCommandLineUsage;
        endProcess(2);
      } else {
        paths.emplace_back(word);
      }
    }
    if (paths.empty()) {
      std::cerr << kCommandLineUsage;
      endProcess(2);
    }
    endProcess(checkScripts(paths, json, std::cout, std::cerr));
  }
  // dbms --grade [OPTION]... KEY SUBMISSION... grades scripts against a key's relations, each
  // run in a process of its own; reads no input.
  if (argc > 1 && std::string_view(argv[1]) == "--grade") {
    endProcess(gradeCommand(std::vector<std::string>(argv + 2, argv + argc), std::cout, std::cerr));
  }
  // dbms --sql [--dialect=NAME] FILE... writes scripts as SQL and runs nothing of them outside.
  if (argc > 1 && std::string_view(argv[1]) == "--sql") {
    endProcess(sqlCommand(std::vector<std::string>(argv + 2, argv + argc), std::cout, std::cerr));
  }
  if (argc > 1) {
    const std::string_view argument = argv[1];
    if (argument == "--help" || argument == "-h") {
      std::cout << kCommandLineUsage;
      endProcess(0);
    }
    std::cerr << kUnknownArgument << argument << '\n' << kCommandLineUsage;
    endProcess(2);
  }
  Console console(engine);
  std::string line;
  if (console.atTerminal()) {
    output.setLineBuffered(true);
    TerminalSession session(engine, output);
    session.greet();
    bool goOn = true;
    while (goOn) {
      // A line too long for memory is dropped whole, and reading goes on after it.
      try {
        if (!console.readLine(kPrompt, line)) break;
        // A statement typed over several lines runs, and is kept, as the one line they join
        // into; an empty line, Ctrl-C or Ctrl-D drops it: a statement without its end would
        // only fail (Ctrl-D leaves the cursor after the prompt); a console command drops it too,
        // and runs.
        bool dropped = false;
        std::string more;
        while (!dropped && TerminalSession::continues(line)) {
          const Console::More read = console.readMore(kContinuationPrompt, more);
          if (read == Console::More::kEnd) std::cout << '\n';
          // A console command is never statement text: the statement typed so far is dropped
          // and the command runs.
          if (read == Console::More::kLine && TerminalSession::isCommand(more)) {
            std::cout << kStatementDropped;
            line = std::move(more);
            break;
          }
          dropped = read != Console::More::kLine ||
                    more.find_first_not_of(" \t\r\v\f") == std::string::npos;
          if (!dropped) line += ' ' + more;
        }
        if (dropped) {
          std::cout << kStatementDropped;
          continue;
        }
        console.remember(line);
        goOn = session.run(line);
        console.offerCorrection(session.takeSuggestion());
      } catch (const std::bad_alloc&) {
        std::cout << kOutOfMemory;
      }
    }
    if (goOn) session.finish();  // end of input left the cursor after a prompt
  } else {
    std::string_view plain;
    for (;;) {
      // A line too long for memory is dropped whole, as a statement that runs out of memory
      // is, and reading goes on after it.
      try {
        if (!console.readPlainLine(kPrompt, plain)) break;
      } catch (const std::bad_alloc&) {
        std::cout << kOutOfMemory;
        continue;
      }
      parse(plain, engine);  // on a pipe the engine ends the process itself: no outcome to read
    }
  }
  // A read that failed is not the end of input: what followed was never run.
  if (console.readError() != 0) {
    std::cout.flush();
    std::cerr << kReadFailed << std::strerror(console.readError()) << '\n';
    endProcess(1);
  }
  // Ending here skips freeing every cell of every relation one by one.
  endProcess(0);
}
