// The terminal session: console commands from their table, statements under Ctrl-C, \help
// built from the statement table and the command table, and the grid that \list and \table
// print. Statements themselves are the parser's; the line editor is the console's.

#include "TerminalSession.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>

#include "ConsoleTexts.h"
#include "Csv.h"
#include "Parser.h"
#include "Process.h"

namespace {

const int kDefaultWidth = 80;
const int kTableRowLimit = 200;
const size_t kNarrowestCell = 3;  // a cut cell keeps at least this much, its "..." included

using Clock = std::chrono::steady_clock;
using Row = std::vector<std::string>;

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Columns the text takes on the terminal: one a character, UTF-8 read loosely.
size_t widthOf(const std::string& text) {
  size_t width = 0;
  for (char c : text) width += isContinuationByte(c) ? 0 : 1;
  return width;
}

// The text with control characters shown as "?", so that a cell cannot move the cursor.
std::string printable(const std::string& text) {
  std::string shown(text);
  for (char& c : shown) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) c = '?';
  }
  return shown;
}

// The first characters of the text that fill at most width columns.
std::string leading(const std::string& text, size_t width) {
  size_t taken = 0;
  size_t end = 0;
  while (end < text.size()) {
    if (!isContinuationByte(text[end])) {
      if (taken == width) break;
      ++taken;
    }
    ++end;
  }
  return text.substr(0, end);
}

// The text cut to width columns, a cut marked with "...".
std::string fitted(const std::string& text, size_t width) {
  if (widthOf(text) <= width) return text;
  if (width < 4) return leading(text, width);
  return leading(text, width - 3) + "...";
}

int terminalWidth() {
  struct winsize size;
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return kDefaultWidth;
}

// "1st", "2nd", "3rd", "4th", ... "11th", "12th", "13th", "21st", ...
std::string ordinal(size_t n) {
  const char* suffix = "th";
  if (n % 100 < 11 || n % 100 > 13) {
    if (n % 10 == 1) suffix = "st";
    if (n % 10 == 2) suffix = "nd";
    if (n % 10 == 3) suffix = "rd";
  }
  return std::to_string(n) + suffix;
}

// Prints a header, a rule and the rows, columns separated by " | ". The widest columns are
// narrowed, their cells cut, until a line fits the terminal; rightAligned has one flag a column.
void printGrid(const Row& header, const std::vector<Row>& rows,
               const std::vector<bool>& rightAligned) {
  const size_t count = header.size();
  std::vector<size_t> widths(count, 0);
  for (size_t c = 0; c < count; ++c) {
    widths[c] = widthOf(header[c]);
    for (const Row& row : rows) widths[c] = std::max(widths[c], widthOf(row[c]));
  }
  // The largest cap on column widths with which a line still fits, found by halving.
  const size_t room = static_cast<size_t>(terminalWidth());
  auto lineWidth = [&](size_t cap) {
    size_t total = 3 * (count - 1);
    for (size_t w : widths) total += std::min(w, cap);
    return total;
  };
  size_t widest = *std::max_element(widths.begin(), widths.end());
  if (lineWidth(widest) > room) {
    size_t low = kNarrowestCell;
    size_t high = widest;
    while (low < high) {
      size_t mid = (low + high + 1) / 2;
      if (lineWidth(mid) <= room) {
        low = mid;
      } else {
        high = mid - 1;
      }
    }
    for (size_t& w : widths) w = std::min(w, low);
  }

  auto printRow = [&](const Row& row) {
    std::string line;
    for (size_t c = 0; c < count; ++c) {
      std::string cell = fitted(row[c], widths[c]);
      std::string pad(widths[c] - widthOf(cell), ' ');
      if (c > 0) line += " | ";
      if (rightAligned[c]) {
        line += pad + cell;
      } else {
        line += cell;
        if (c + 1 < count) line += pad;  // no blanks at the end of a line
      }
    }
    std::cout << line << '\n';
  };
  printRow(header);
  std::string rule;
  for (size_t c = 0; c < count; ++c) {
    if (c > 0) rule += "-+-";
    rule += std::string(widths[c], '-');
  }
  std::cout << rule << '\n';
  for (const Row& row : rows) printRow(row);
}

// "id INTEGER key, name VARCHAR(20)": a column's type is shown as SHOW shows it.
std::string describeColumns(const Relation& relation) {
  std::string text;
  for (const Attribute& a : relation.columns()) {
    if (!text.empty()) text += ", ";
    text += a.nameRef();
    text += ' ';
    text += a.typeText();
    if (a.isKey()) text += kKeyMark;
  }
  return text.empty() ? kNoColumns : text;
}

// \list: every stored relation in catalogue order; a name borne before is marked as such.
void printList(const DBEngine& engine) {
  const std::vector<Relation>& catalogue = engine.catalogue();
  if (catalogue.empty()) {
    std::cout << kNoRelations;
    return;
  }
  std::vector<Row> rows;
  for (size_t i = 0; i < catalogue.size(); ++i) {
    const std::string& name = catalogue[i].nameRef();
    size_t earlier = 0;
    for (size_t j = 0; j < i; ++j) earlier += catalogue[j].nameRef() == name ? 1 : 0;
    std::string shown = printable(name);
    if (earlier > 0) shown += " (" + ordinal(earlier + 1) + kOfThatName;
    rows.push_back(Row{shown, printable(describeColumns(catalogue[i])),
                       std::to_string(catalogue[i].rowCount())});
  }
  printGrid(Row{"relation", "columns", "rows"}, rows, {false, false, true});
  std::cout << "(" << catalogue.size()
            << (catalogue.size() == 1 ? " relation)\n" : " relations)\n");
}

// \table NAME: the first relation of that name, at most kTableRowLimit rows of it.
void printTable(const DBEngine& engine, const std::string& name) {
  const Relation* found = nullptr;
  for (const Relation& r : engine.catalogue()) {
    if (r.nameRef() == name) {
      found = &r;
      break;
    }
  }
  if (found == nullptr) {
    std::cout << kNoRelationNamed << printable(name) << ".\n";
    return;
  }
  const std::vector<Attribute>& columns = found->columns();
  if (columns.empty()) {
    std::cout << printable(name) << kHasNoColumns;
    return;
  }
  const int total = found->rowCount();
  const int shown = std::min(total, kTableRowLimit);
  Row header;
  std::vector<bool> rightAligned;
  for (const Attribute& a : columns) {
    header.push_back(printable(a.nameRef()));
    rightAligned.push_back(a.isInteger());
  }
  std::vector<Row> rows(static_cast<size_t>(shown));
  for (int r = 0; r < shown; ++r) {
    for (const Attribute& a : columns) rows[r].push_back(printable(a.cell(r)));
  }
  printGrid(header, rows, rightAligned);
  std::cout << "(" << total << (total == 1 ? " row" : " rows");
  if (shown < total) std::cout << ", " << total - shown << kNotShown;
  std::cout << ")\n";
}

bool isConsoleCommand(const std::string& line) {
  size_t first = line.find_first_not_of(" \t\r\v\f");
  return first != std::string::npos && line[first] == '\\';
}

}  // namespace

TerminalSession::TerminalSession(DBEngine& engine, OutputBuffer& output)
    : engine_(engine), output_(output), timing_(false) {}

void TerminalSession::run(const std::string& line) {
  output_.markLineStart();  // the Enter that ended the line moved the cursor
  if (isConsoleCommand(line)) {
    runCommand(tokenize(line).toVector());
  } else {
    runStatement(line);
  }
}

void TerminalSession::finish() { std::cout << '\n'; }

void TerminalSession::startLine() {
  if (!output_.atLineStart()) std::cout << '\n';
}

void TerminalSession::runStatement(const std::string& line) {
  const size_t logged = engine_.commandLog().size();
  clearInterrupt();
  const Clock::time_point start = Clock::now();
  try {
    parse(line, engine_);
  } catch (const StatementInterrupted&) {
    // Statements build their results aside, so the stopped one has changed nothing, and its
    // line leaves the log so that no SAVE writes it. Under OPEN the script lines run before
    // the stop keep their effect and their place in the log.
    engine_.dropLastCommand();
    // At the start of a line the message covers the "^C" that the terminal echoed there.
    std::cout << (output_.atLineStart() ? '\r' : '\n');
    bool scriptRan = engine_.commandLog().size() - logged > 1;
    std::cout << (scriptRan ? kInterruptedScript : kInterrupted);
  }
  if (timing_) {
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    char text[64];
    std::snprintf(text, sizeof text, kTimeFormat, ms);
    startLine();
    std::cout << text;
  }
}

const std::vector<TerminalSession::Command>& TerminalSession::commandTable() {
  static const std::vector<Command> commands = {
      {"\\help", "", "this text", 0, 0, &TerminalSession::help},
      {"\\list", "", "the stored relations with their columns and row counts", 0, 0,
       &TerminalSession::list},
      {"\\table", "NAME", "the rows of a relation as a table", 1, 1, &TerminalSession::table},
      {"\\timing", "", "turns on or off a line with the time each statement took", 0, 0,
       &TerminalSession::timing},
      // The CSV commands read their own arguments and print their own usage lines.
      {"\\import", "FILE.csv NAME [KEYCOLUMN]",
       "a CSV file as the relation NAME, logged as statements", 0, kAnyCount,
       &TerminalSession::importCsv},
      {"\\export", "NAME FILE.csv    or    \\export ( expression ) FILE.csv",
       "a relation as a CSV file", 0, kAnyCount, &TerminalSession::exportCsv},
  };
  return commands;
}

void TerminalSession::runCommand(const std::vector<std::string>& words) {
  const std::string& name = words[0];
  const size_t arguments = words.size() - 1;
  for (const Command& command : commandTable()) {
    if (command.name != name) continue;
    if (arguments < command.fewestArguments || arguments > command.mostArguments) {
      std::cout << kUsage << name;
      if (command.arguments.empty()) {
        std::cout << kTakesNoArgument;
      } else {
        std::cout << ' ' << command.arguments;
      }
      std::cout << '\n';
      return;
    }
    (this->*command.handler)(words);
    return;
  }
  std::cout << kUnknownCommand << printable(name) << kTryHelp;
}

namespace {

// "  left   note", the notes of a block in one column. A left part too wide for it has its note
// two blanks after it, or on the next line at that column when the line would pass 80 columns.
void printHelpBlock(const std::vector<std::pair<std::string, std::string_view>>& lines,
                    size_t noteColumn) {
  const size_t kHelpWidth = 80;
  for (const auto& [left, note] : lines) {
    std::cout << "  " << left;
    if (!note.empty()) {
      const size_t end = 2 + left.size();
      if (end + 2 <= noteColumn) {
        std::cout << std::string(noteColumn - end, ' ');
      } else if (end + 2 + note.size() <= kHelpWidth) {
        std::cout << "  ";
      } else {
        std::cout << '\n' << std::string(noteColumn, ' ');
      }
      std::cout << note;
    }
    std::cout << '\n';
  }
}

}  // namespace

// \help: the statements from the statement table, the expressions, the console commands from
// their table, and the keys.
void TerminalSession::help(const std::vector<std::string>&) {
  std::cout << kHelpStatements;
  std::vector<std::pair<std::string, std::string_view>> lines;
  for (const StatementForm& statement : statementTable()) {
    for (const StatementExample& example : statement.examples) {
      if (!example.line.empty()) lines.emplace_back(std::string(example.line), example.note);
    }
  }
  printHelpBlock(lines, 29);
  std::cout << kHelpExpressions << kHelpCommands;
  lines.clear();
  for (const Command& command : commandTable()) {
    std::string left(command.name);
    if (!command.arguments.empty()) left += ' ' + std::string(command.arguments);
    lines.emplace_back(std::move(left), command.help);
  }
  printHelpBlock(lines, 17);
  std::cout << kHelpKeys;
}

void TerminalSession::list(const std::vector<std::string>&) { printList(engine_); }

void TerminalSession::table(const std::vector<std::string>& words) {
  printTable(engine_, words[1]);
}

void TerminalSession::timing(const std::vector<std::string>&) {
  timing_ = !timing_;
  std::cout << (timing_ ? kTimingOn : kTimingOff);
}

void TerminalSession::importCsv(const std::vector<std::string>& words) {
  importCommand(words, engine_);
}

void TerminalSession::exportCsv(const std::vector<std::string>& words) {
  exportCommand(words, engine_);
}
