#pragma once
// What a session at a terminal adds around the statement language. A typed line whose first
// non-blank character is a backslash is a console command (a row of consoleCommands: \help, \list,
// \table, \schema, \timing, \import, \export, \q): it is handled here, never reaches parse and
// so is never logged or saved (an import logs the statements it stands for). Every other line
// goes to parse as on a pipe; Ctrl-C may stop it, and an error that would end the program on a
// pipe abandons it instead. On a pipe none of this exists.

#include <string>
#include <string_view>
#include <vector>

#include "console/Console.h"
#include "console/ConsoleCommands.h"
#include "language/Checker.h"
#include "storage/DBEngine.h"

class TerminalSession {
 public:
  // The output buffer is the one standard output writes through; both must outlive the session.
  // While the session lives, the engine ends the line instead of the process where the program
  // would end (DBEngine::setEndsProcess): a status other than 0 abandons the running statement.
  TerminalSession(DBEngine& engine, OutputBuffer& output);
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // The line printed before the first prompt, which names \help.
  void greet();

  // Runs one typed line: a console command, or a statement. A statement stopped by Ctrl-C
  // prints "Interrupted: nothing was changed."; one that hit an error that ends the program on
  // a pipe leaves the catalogue as it was, and a line says so. Returns false when the line
  // asked to end the session (\q).
  bool run(const std::string& line);

  // The corrected line the last statement's diagnostics offered, for the line editor's history;
  // empty when none was offered. Taking it clears it.
  std::string takeSuggestion();

  // True when a typed line is the start of a statement that goes on on the next line: it is
  // neither blank nor a console command, and its last character is not ";".
  static bool continues(const std::string& line);

  // True when the line's first non-blank character is a backslash.
  static bool isCommand(const std::string& line);

  // At end of input: ends the prompt's line, so that the shell's prompt starts on a line of
  // its own.
  void finish();

 private:
  friend const std::vector<ConsoleCommand>& consoleCommands();

  void runStatement(const std::string& line);

  void runCommand(const std::vector<std::string>& words);
  void printUsage(const ConsoleCommand& command);
  void help(const std::vector<std::string>& words);
  void list(const std::vector<std::string>& words);
  void table(const std::vector<std::string>& words);
  void schema(const std::vector<std::string>& words);
  void timing(const std::vector<std::string>& words);
  void sql(const std::vector<std::string>& words);
  void quit(const std::vector<std::string>& words);
  void importCsv(const std::vector<std::string>& words);
  void exportCsv(const std::vector<std::string>& words);
  // Prints the text, through the pager in PAGER when it is longer than the terminal.
  void present(const std::string& text);
  // Starts a new line unless the output stands at the start of one.
  void startLine();

  DBEngine& engine_;
  OutputBuffer& output_;
  bool timing_;  // print the time each statement took
  bool ended_;   // \q asked to end the session
  bool colour_;  // diagnostics in colour
  std::string suggestion_;
  KeyIndex keys_;  // for the duplicate-key hints of one typed INSERT after another
};
