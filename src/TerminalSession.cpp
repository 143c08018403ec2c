#include "TerminalSession.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <sstream>

#include "Csv.h"
#include "Parser.h"
#include "Process.h"

// ==============================================================================================
// Console texts: what the terminal session prints of its own.

namespace {

const char kStartup[] =
    "Statements end in \" ;\", every token between blanks. \\help shows more; \\q quits.\n";
const char kInterrupted[] = "Interrupted: nothing was changed.\n";
// OPEN replays one line after another; those run before the stopped one have done their part.
const char kInterruptedScript[] =
    "Interrupted: the script stopped; the lines it had already run keep their effect.\n";
// After the message of an error that ends the program on a pipe.
const char kAbandoned[] =
    "Nothing was changed; on a pipe the program would have ended here (status 1).\n";
const char kAbandonedScript[] =
    "The script stopped at this line; the lines before it keep their effect.\n"
    "On a pipe the program would have ended here (status 1).\n";
const char kAbandonedCommand[] =
    "(In a statement on a pipe, this error would have ended the program.)\n";
const char kNoRelations[] = "No relations are stored.\n";
const char kPagerFailed[] = "The pager in PAGER could not be run; the output follows.\n";
const char kTimingOn[] = "Timing is on.\n";
const char kTimingOff[] = "Timing is off.\n";

const char kHelp[] =
    "Statements: one a line, every token between blanks, ending in \" ;\". For example:\n"
    "  CREATE TABLE t ( id INTEGER , name VARCHAR(20) ) PRIMARY KEY ( id ) ;\n"
    "  INSERT INTO t VALUES FROM ( 1 , \"ann\" ) ;          text in double quotes, no blanks\n"
    "  INSERT INTO t VALUES FROM RELATION select ( id > 1 ) u ;    rows of an expression\n"
    "  UPDATE t SET ( name = \"bo\" ) WHERE ( id == 1 ) ;\n"
    "  DELETE FROM t WHERE ( id == 1 ) ;\n"
    "  SHOW t ;                   an expression in parentheses: SHOW ( t * u ) ;\n"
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
    "  \\table NAME    the rows of a relation as a table (also \\table EXPRESSION)\n"
    "  \\schema NAME   the CREATE TABLE line that makes a relation like it\n"
    "  \\timing        turns on or off a line with the time each statement took (also on, off)\n"
    "  \\q, \\quit      ends the session\n"
    "  \\import FILE.csv NAME [KEYCOLUMN]\n"
    "                 a CSV file as the relation NAME, logged as statements\n"
    "  \\export NAME FILE.csv    or    \\export ( expression ) FILE.csv\n"
    "                 a relation as a CSV file\n"
    "Keys: Tab completes, Up/Down and Ctrl-R recall lines, Ctrl-C stops a statement or drops\n"
    "the line being typed, Ctrl-D on an empty line ends the session.\n";

}  // namespace

// ==============================================================================================
// Text on the terminal

namespace {

const int kDefaultWidth = 80;
const int kDefaultHeight = 24;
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
std::string printable(std::string_view text) {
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

struct winsize terminalSize() {
  struct winsize size;
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) size.ws_col = size.ws_row = 0;
  if (size.ws_col == 0) size.ws_col = kDefaultWidth;
  if (size.ws_row == 0) size.ws_row = kDefaultHeight;
  return size;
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

// Column widths for a grid that fits room, or nothing when a grid would be unreadable: when
// the headers alone do not fit, or when more than one column would have its cells cut. Each
// column keeps at least its header; the widest ones give way first.
std::optional<std::vector<size_t>> gridWidths(const Row& header, const std::vector<Row>& rows,
                                              size_t room) {
  const size_t count = header.size();
  std::vector<size_t> natural(count, 0);
  std::vector<size_t> floor(count, 0);
  for (size_t c = 0; c < count; ++c) {
    natural[c] = widthOf(header[c]);
    for (const Row& row : rows) natural[c] = std::max(natural[c], widthOf(row[c]));
    floor[c] = std::min(natural[c], std::max(widthOf(header[c]), kNarrowestCell));
  }
  auto widthsFor = [&](size_t cap) {
    std::vector<size_t> widths(count);
    for (size_t c = 0; c < count; ++c) widths[c] = std::max(floor[c], std::min(natural[c], cap));
    return widths;
  };
  auto lineWidth = [&](const std::vector<size_t>& widths) {
    size_t total = 3 * (count - 1);
    for (size_t w : widths) total += w;
    return total;
  };
  if (lineWidth(floor) > room) return std::nullopt;
  // The largest cap on column widths with which a line still fits, found by halving.
  size_t low = 0;
  size_t high = *std::max_element(natural.begin(), natural.end());
  while (low < high) {
    size_t mid = (low + high + 1) / 2;
    if (lineWidth(widthsFor(mid)) <= room) {
      low = mid;
    } else {
      high = mid - 1;
    }
  }
  std::vector<size_t> widths = widthsFor(low);
  size_t cut = 0;
  for (size_t c = 0; c < count; ++c) cut += widths[c] < natural[c] ? 1 : 0;
  if (cut > 1) return std::nullopt;
  return widths;
}

// A header, a rule and the rows, columns separated by " | "; rightAligned has one flag a
// column.
void printGrid(std::ostream& out, const Row& header, const std::vector<Row>& rows,
               const std::vector<bool>& rightAligned, const std::vector<size_t>& widths) {
  const size_t count = header.size();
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
    out << line << '\n';
  };
  printRow(header);
  std::string rule;
  for (size_t c = 0; c < count; ++c) {
    if (c > 0) rule += "-+-";
    rule += std::string(widths[c], '-');
  }
  out << rule << '\n';
  for (const Row& row : rows) printRow(row);
}

// One block a row: a title line "-[ row 3 ]---", then "column | value" lines. Values are never
// cut; one too long for the terminal runs on to the next screen line.
void printBlocks(std::ostream& out, const Row& header, const std::vector<Row>& rows,
                 const std::string& unit, size_t room) {
  size_t nameWidth = 0;
  size_t valueWidth = 0;
  for (const std::string& name : header) nameWidth = std::max(nameWidth, widthOf(name));
  for (const Row& row : rows) {
    for (const std::string& value : row) valueWidth = std::max(valueWidth, widthOf(value));
  }
  const size_t ruleWidth = std::min(room, nameWidth + 3 + valueWidth);
  for (size_t r = 0; r < rows.size(); ++r) {
    std::string title = "-[ " + unit + " " + std::to_string(r + 1) + " ]";
    if (widthOf(title) < ruleWidth) title += std::string(ruleWidth - widthOf(title), '-');
    out << title << '\n';
    for (size_t c = 0; c < header.size(); ++c) {
      std::string line = header[c] + std::string(nameWidth - widthOf(header[c]), ' ') + " |";
      if (!rows[r][c].empty()) line += " " + rows[r][c];
      out << line << '\n';
    }
  }
}

// A grid when one fits the terminal's width, else one block a row; unit names a row.
void printRows(std::ostream& out, const Row& header, const std::vector<Row>& rows,
               const std::vector<bool>& rightAligned, const std::string& unit) {
  const size_t room = terminalSize().ws_col;
  std::optional<std::vector<size_t>> widths = gridWidths(header, rows, room);
  if (widths) {
    printGrid(out, header, rows, rightAligned, *widths);
  } else {
    printBlocks(out, header, rows, unit, room);
  }
}

// A column's type as CREATE TABLE reads it: INTEGER, or a name with its length.
std::string typeText(const Attribute& a) {
  if (a.isInteger() && a.getLength() == 0) return a.typeRef();
  return a.typeRef() + "(" + std::to_string(a.getLength()) + ")";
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
void printList(std::ostream& out, const DBEngine& engine) {
  const std::vector<Relation>& catalogue = engine.catalogue();
  if (catalogue.empty()) {
    out << kNoRelations;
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
  printRows(out, Row{"relation", "columns", "rows"}, rows, {false, false, true}, "relation");
  out << "(" << catalogue.size() << (catalogue.size() == 1 ? " relation)\n" : " relations)\n");
}

// The rows of a relation, at most kTableRowLimit of them, and how many there are.
void printTable(std::ostream& out, const Relation& relation) {
  const std::vector<Attribute>& columns = relation.columns();
  if (columns.empty()) {
    out << printable(relation.nameRef()) << " has no columns.\n";
    return;
  }
  const int total = relation.rowCount();
  const int shown = std::min(total, kTableRowLimit);
  Row header;
  std::vector<bool> rightAligned;
  for (const Attribute& a : columns) {
    header.push_back(printable(a.nameRef()));
    rightAligned.push_back(a.isInteger());
  }
  std::vector<Row> rows(static_cast<size_t>(shown));
  for (int r = 0; r < shown; ++r) {
    for (const Attribute& a : columns) {
      std::string_view cell = a.cell(r);
      rows[r].push_back(printable(cell));
    }
  }
  printRows(out, header, rows, rightAligned, "row");
  out << "(" << total << (total == 1 ? " row" : " rows");
  if (shown < total) out << ", " << total - shown << " not shown";
  out << ")\n";
}

// \schema: the CREATE TABLE line that makes an empty relation with these columns and keys.
void printSchema(std::ostream& out, const Relation& relation) {
  std::string line = "CREATE TABLE " + relation.nameRef() + " (";
  std::vector<std::string> keys;
  bool first = true;
  for (const Attribute& a : relation.columns()) {
    line += first ? " " : " , ";
    first = false;
    line += a.nameRef() + " " + typeText(a);
    if (a.isKey() && std::find(keys.begin(), keys.end(), a.nameRef()) == keys.end()) {
      keys.push_back(a.nameRef());
    }
  }
  line += " )";
  if (!keys.empty()) {
    line += " PRIMARY KEY (";
    for (size_t k = 0; k < keys.size(); ++k) line += (k == 0 ? " " : " , ") + keys[k];
    line += " )";
  }
  out << printable(line) << " ;\n";
}

const Relation* findRelation(const DBEngine& engine, std::string_view name) {
  for (const Relation& r : engine.catalogue()) {
    if (r.nameRef() == name) return &r;
  }
  return nullptr;
}

// Runs the pager over the text; false when it could not be started. The pager writes to the
// terminal itself. It may quit before reading everything, so a broken pipe is expected here.
bool runPager(const char* pager, const std::string& text) {
  std::cout.flush();
  FILE* pipe = ::popen(pager, "w");
  if (pipe == nullptr) return false;
  struct sigaction ignore, previous;
  sigemptyset(&ignore.sa_mask);
  ignore.sa_flags = 0;
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previous);
  std::fwrite(text.data(), 1, text.size(), pipe);
  const int status = ::pclose(pipe);
  sigaction(SIGPIPE, &previous, nullptr);
  // The shell's status for a command it could not find or run.
  return !(WIFEXITED(status) && (WEXITSTATUS(status) == 127 || WEXITSTATUS(status) == 126));
}

bool isConsoleCommand(const std::string& line) {
  size_t first = line.find_first_not_of(" \t\r\v\f");
  return first != std::string::npos && line[first] == '\\';
}

// At a terminal the errors that end the program on a pipe abandon the statement instead.
struct StatementAbandoned {};

void abandonStatement(int status) {
  if (status != 0) throw StatementAbandoned{};
}

}  // namespace

// ==============================================================================================
// Session

TerminalSession::TerminalSession(DBEngine& engine, OutputBuffer& output)
    : engine_(engine), output_(output), timing_(false) {
  setExitHandler(abandonStatement);
}

TerminalSession::~TerminalSession() { setExitHandler(nullptr); }

void TerminalSession::greet() { std::cout << kStartup; }

bool TerminalSession::run(const std::string& line) {
  output_.markLineStart();  // the Enter that ended the line moved the cursor
  bool goOn = true;
  if (isConsoleCommand(line)) {
    // Commands that evaluate an expression (\table, \export) meet the same errors; they have
    // stored nothing yet when one comes.
    clearInterrupt();
    try {
      goOn = runCommand(tokenize(line).toVector());
    } catch (const StatementInterrupted&) {
      std::cout << (output_.atLineStart() ? '\r' : '\n') << kInterrupted;
    } catch (const StatementAbandoned&) {
      startLine();
      std::cout << kAbandonedCommand;
    }
  } else {
    runStatement(line);
  }
  startLine();  // some messages end without a line break; the prompt needs a line of its own
  return goOn;
}

void TerminalSession::finish() { std::cout << '\n'; }

void TerminalSession::startLine() {
  if (!output_.atLineStart()) std::cout << '\n';
}

void TerminalSession::present(const std::string& text) {
  const char* pager = std::getenv("PAGER");
  const size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
  // A screenful leaves a line for the prompt.
  if (pager != nullptr && *pager != '\0' && lines >= terminalSize().ws_row) {
    if (runPager(pager, text)) {
      output_.markLineStart();
      return;
    }
    std::cout << kPagerFailed;
  }
  std::cout << text;
}

void TerminalSession::runStatement(const std::string& line) {
  const size_t logged = engine_.commandLog().size();
  clearInterrupt();
  const Clock::time_point start = Clock::now();
  try {
    parse(line, engine_);
  } catch (const StatementInterrupted& stop) {
    // Statements build their results aside, so the stopped one has changed nothing, and its
    // line leaves the log so that no SAVE writes it. Under OPEN the script lines run before
    // the stop keep their effect and their place in the log; a stop between two lines cut
    // none short.
    if (!stop.betweenLines) engine_.dropLastCommand();
    // At the start of a line the message covers the "^C" that the terminal echoed there.
    std::cout << (output_.atLineStart() ? '\r' : '\n');
    bool scriptRan = engine_.commandLog().size() - logged > 1;
    std::cout << (scriptRan ? kInterruptedScript : kInterrupted);
  } catch (const StatementAbandoned&) {
    // The same build-aside path: the line that failed leaves the log, those before it stay.
    engine_.dropLastCommand();
    startLine();
    bool scriptRan = engine_.commandLog().size() - logged > 1;
    std::cout << (scriptRan ? kAbandonedScript : kAbandoned);
  }
  if (timing_) {
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    char text[64];
    std::snprintf(text, sizeof text, "Time: %.3f ms\n", ms);
    startLine();
    std::cout << text;
  }
}

void TerminalSession::showExpression(const std::vector<std::string>& words) {
  const Relation* stored = words.size() == 1 ? findRelation(engine_, words[0]) : nullptr;
  if (words.size() == 1 && stored == nullptr) {
    std::cout << "No relation is named " << printable(words[0]) << ".\n";
    return;
  }
  std::ostringstream out;
  if (stored != nullptr) {
    printTable(out, *stored);
  } else {
    // Evaluated as SHOW evaluates it, but nothing is logged and nothing is stored.
    std::vector<std::string> tokens(words);
    tokens.push_back(";");
    Relation value = expression(TokenList(std::move(tokens)), engine_).second;
    startLine();  // after a message of the evaluator that ends without a line break
    printTable(out, value);
  }
  present(out.str());
}

bool TerminalSession::runCommand(const std::vector<std::string>& words) {
  const std::string& name = words[0];
  const size_t arguments = words.size() - 1;
  if (name == "\\help" && arguments == 0) {
    present(kHelp);
  } else if (name == "\\list" && arguments == 0) {
    std::ostringstream out;
    printList(out, engine_);
    present(out.str());
  } else if (name == "\\table" && arguments >= 1) {
    showExpression(std::vector<std::string>(words.begin() + 1, words.end()));
  } else if (name == "\\schema" && arguments == 1) {
    const Relation* relation = findRelation(engine_, words[1]);
    if (relation == nullptr) {
      std::cout << "No relation is named " << printable(words[1]) << ".\n";
    } else {
      printSchema(std::cout, *relation);
    }
  } else if (name == "\\timing" && (arguments == 0 || (arguments == 1 && (words[1] == "on" ||
                                                                          words[1] == "off")))) {
    timing_ = arguments == 0 ? !timing_ : words[1] == "on";
    std::cout << (timing_ ? kTimingOn : kTimingOff);
  } else if ((name == "\\q" || name == "\\quit") && arguments == 0) {
    return false;
  } else if (name == "\\import") {
    importCommand(words, engine_);
  } else if (name == "\\export") {
    exportCommand(words, engine_);
  } else if (name == "\\help" || name == "\\list" || name == "\\q" || name == "\\quit") {
    std::cout << "Usage: " << name << " (it takes no argument)\n";
  } else if (name == "\\table") {
    std::cout << "Usage: \\table NAME\n";
  } else if (name == "\\schema") {
    std::cout << "Usage: \\schema NAME\n";
  } else if (name == "\\timing") {
    std::cout << "Usage: \\timing, \\timing on or \\timing off\n";
  } else {
    std::cout << "Unknown command " << printable(name) << "; try \\help.\n";
  }
  return true;
}
