#include "TerminalSession.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>

#include "Csv.h"
#include "Parser.h"
#include "Process.h"

namespace {

const char kInterrupted[] = "Interrupted: nothing was changed.\n";
// OPEN replays one line after another; those run before the stopped one have done their part.
const char kInterruptedScript[] =
    "Interrupted: the script stopped; the lines it had already run keep their effect.\n";
const char kNoRelations[] = "No relations are stored.\n";
const int kDefaultWidth = 80;
const int kTableRowLimit = 200;
const size_t kNarrowestCell = 3;  // a cut cell keeps at least this much, its "..." included

const char kHelp[] =
    "Statements: one a line, every token between blanks, ending in \" ;\". For example:\n"
    "  CREATE TABLE t ( id INTEGER , name VARCHAR(20) ) PRIMARY KEY ( id ) ;\n"
    "  INSERT INTO t VALUES FROM ( 1 , \"ann\" ) ;          text in double quotes, no blanks\n"
    "  INSERT INTO t VALUES FROM RELATION select ( id > 1 ) u ;    rows of an expression\n"
    "  UPDATE t SET ( name = \"bo\" ) WHERE ( id == 1 ) ;\n"
    "  DELETE FROM t WHERE ( id == 1 ) ;\n"
    "  SHOW t ;                   also SHOW with an expression: SHOW t * u ;\n"
    "  x <- project ( id ) t ;    stores the value of an expression as x\n"
    "  SAVE s ;                   writes the session's statements to s.txt\n"
    "  OPEN s ;                   runs the statements of s.txt\n"
    "  CLOSE t ;                  drops every relation named t\n"
    "  EXIT ;\n"
    "Expressions:\n"
    "  t                                  a stored relation\n"
    "  select ( id > 1 && name != \"bo\" ) t   rows that pass; == != < > <= >= && ||\n"
    "  project ( id , name ) t            those columns\n"
    "  rename ( key , label ) t           the columns renamed, in order\n"
    "  t + u    t - u    t * u            union, difference, cross product\n"
    "  t + ( u - ( v * w ) )              one operator a level: nest to the right\n"
    "Console commands (at a terminal only, never saved):\n"
    "  \\help          this text\n"
    "  \\list          the stored relations with their columns and row counts\n"
    "  \\table NAME    the rows of a relation as a table\n"
    "  \\timing        turns on or off a line with the time each statement took\n"
    "  \\import FILE.csv NAME [KEYCOLUMN]\n"
    "                 a CSV file as the relation NAME, logged as statements\n"
    "  \\export NAME FILE.csv    or    \\export ( expression ) FILE.csv\n"
    "                 a relation as a CSV file\n"
    "Keys: Tab completes, Up/Down and Ctrl-R recall lines, Ctrl-C stops a statement or drops\n"
    "the line being typed, Ctrl-D on an empty line ends the session.\n";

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
    text += a.typeRef();
    if (a.typeRef() == "VARCHAR") {
      text += '(';
      text += std::to_string(a.getLength());
      text += ')';
    }
    if (a.isKey()) text += " key";
  }
  return text.empty() ? "(no columns)" : text;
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
    if (earlier > 0) shown += " (" + ordinal(earlier + 1) + " of that name)";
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
    std::cout << "No relation is named " << printable(name) << ".\n";
    return;
  }
  const std::vector<Attribute>& columns = found->columns();
  if (columns.empty()) {
    std::cout << printable(name) << " has no columns.\n";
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
  if (shown < total) std::cout << ", " << total - shown << " not shown";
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
    std::snprintf(text, sizeof text, "Time: %.3f ms\n", ms);
    startLine();
    std::cout << text;
  }
}

void TerminalSession::runCommand(const std::vector<std::string>& words) {
  const std::string& name = words[0];
  const size_t arguments = words.size() - 1;
  if (name == "\\help" && arguments == 0) {
    std::cout << kHelp;
  } else if (name == "\\list" && arguments == 0) {
    printList(engine_);
  } else if (name == "\\table" && arguments == 1) {
    printTable(engine_, words[1]);
  } else if (name == "\\timing" && arguments == 0) {
    timing_ = !timing_;
    std::cout << (timing_ ? "Timing is on.\n" : "Timing is off.\n");
  } else if (name == "\\import") {
    importCommand(words, engine_);
  } else if (name == "\\export") {
    exportCommand(words, engine_);
  } else if (name == "\\help" || name == "\\list" || name == "\\timing") {
    std::cout << "Usage: " << name << " (it takes no argument)\n";
  } else if (name == "\\table") {
    std::cout << "Usage: \\table NAME\n";
  } else {
    std::cout << "Unknown command " << printable(name) << "; try \\help.\n";
  }
}
