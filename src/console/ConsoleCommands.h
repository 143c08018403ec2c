#pragma once
// The console commands of a terminal session: one row a command, read by the session that runs
// them, by \help that lists them and by the console that completes their names. Adding a
// command is a row here and a handler of TerminalSession. A typed line whose first non-blank
// character is a backslash names one; it never reaches the statement language.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class TerminalSession;

struct ConsoleCommand {
  std::string_view name;       // with its backslash
  std::string_view arguments;  // as \help shows them; empty for none
  std::string_view help;       // one line
  size_t fewestArguments;
  size_t mostArguments;
  // Gets the words of the line, the command's name first, in an allowed count.
  void (TerminalSession::*handler)(const std::vector<std::string>& words);

  static constexpr size_t kAnyCount = static_cast<size_t>(-1);
};

// Every command, in the order \help lists them.
const std::vector<ConsoleCommand>& consoleCommands();
// Their names, in the same order, as completion takes them.
std::vector<std::string_view> consoleCommandNames();
