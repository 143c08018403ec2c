#pragma once
// What a session at a terminal adds around the statement language. A typed line whose first
// non-blank character is a backslash is a console command (a row of commandTable: \help, \list,
// \table, \timing, \import, \export): it is handled here, never reaches parse and so is never
// logged or saved (an import logs the statements it stands for). Every other line goes to parse
// as on a pipe, and Ctrl-C may stop it. On a pipe none of this exists.

#include <string>
#include <string_view>
#include <vector>

#include "Console.h"
#include "DBEngine.h"

class TerminalSession {
 public:
  // The output buffer is the one standard output writes through; both must outlive the session.
  TerminalSession(DBEngine& engine, OutputBuffer& output);

  // Runs one typed line: a console command, or a statement. A statement stopped by Ctrl-C
  // prints "Interrupted: nothing was changed." and the session goes on.
  void run(const std::string& line);

  // At end of input: ends the prompt's line, so that the shell's prompt starts on a line of
  // its own.
  void finish();

  // A console command: a row of the table that runs the commands, lists them in \help and
  // completes their names. Adding a command is a row and a handler.
  // The handler gets the words of the line, the command's name first, in an allowed count.
  struct Command {
    std::string_view name;       // with its backslash
    std::string_view arguments;  // as \help shows them; empty for none
    std::string_view help;       // one line
    size_t fewestArguments;
    size_t mostArguments;
    void (TerminalSession::*handler)(const std::vector<std::string>& words);
  };
  static constexpr size_t kAnyCount = static_cast<size_t>(-1);
  static const std::vector<Command>& commandTable();

 private:
  void runStatement(const std::string& line);
  void runCommand(const std::vector<std::string>& words);
  void help(const std::vector<std::string>& words);
  void list(const std::vector<std::string>& words);
  void table(const std::vector<std::string>& words);
  void timing(const std::vector<std::string>& words);
  void importCsv(const std::vector<std::string>& words);
  void exportCsv(const std::vector<std::string>& words);
  // Starts a new line unless the output stands at the start of one.
  void startLine();

  DBEngine& engine_;
  OutputBuffer& output_;
  bool timing_;  // print the time each statement took
};
