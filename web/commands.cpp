// The page has none of the terminal's console commands (\help, \list, \table, ...): its panes
// list the relations and show their rows. Completion asks for the table of console commands to
// complete their names; in the page the table is empty, so a backslash completes to nothing.

#include "TerminalSession.h"

const std::vector<TerminalSession::Command>& TerminalSession::commandTable() {
  static const std::vector<Command> none;
  return none;
}
