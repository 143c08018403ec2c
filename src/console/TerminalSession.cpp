// The terminal session: console commands from their table, statements under Ctrl-C and under
// the errors that end the program on a pipe, \help built from the statement table and the
// command table, and the tables that \list and \table print, through a pager when long.
// Statements themselves are the parser's; the line editor is the console's.

#include "console/TerminalSession.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <new>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "base/Messages.h"
#include "base/Process.h"
#include "base/TextForms.h"
#include "base/Values.h"
#include "console/ConsoleTexts.h"
#include "console/CsvCommands.h"
#include "language/Checker.h"
#include "language/Expression.h"
#include "language/Parser.h"
#include "session/TypedLine.h"
#include "sql/SqlWriter.h"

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
std::string createType(const Attribute& a) {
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
    text += a.typeText();
    if (a.isKey()) text += kKeyMark;
  }
  return text.empty() ? kNoColumns : text;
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
    if (earlier > 0) shown += " (" + ordinal(earlier + 1) + kOfThatName;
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
    out << printable(relation.nameRef()) << kHasNoColumns;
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
      const CellText cell = a.cell(r);
      rows[r].push_back(printable(cell));
    }
  }
  printRows(out, header, rows, rightAligned, "row");
  out << "(" << total << (total == 1 ? " row" : " rows");
  if (shown < total) out << ", " << total - shown << kNotShown;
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
    line += a.nameRef() + " " + createType(a);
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

// Runs the pager over the text through the shell; false when it could not be run: the shell
// found no such command, or the pager failed having read nothing of the text (PAGER=false),
// which would leave the output unseen. The pager writes to the terminal itself and may quit
// before reading everything. The console keeps a read end of the pipe of its own, so that once
// the pager has ended what it left unread can be counted; the pipe then never breaks, and
// while it is full the console waits for room or for the pager's end.
bool runPager(const char* pager, const std::string& text) {
  std::cout.flush();
  handTerminalOver();
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[0], STDIN_FILENO);
  const char* argv[] = {"sh", "-c", pager, nullptr};
  pid_t child = -1;
  const int spawned = ::posix_spawn(&child, "/bin/sh", &actions, nullptr,
                                    const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    ::close(ends[0]);
    ::close(ends[1]);
    return false;
  }
  ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
  // A descriptor that polls readable once the pager has ended; -1 where the kernel has none.
#ifdef SYS_pidfd_open
  const int ended = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
#else
  const int ended = -1;
#endif
  int status = 0;
  bool reaped = false;
  size_t written = 0;
  while (written < text.size() && !reaped) {
    const ssize_t n = ::write(ends[1], text.data() + written, text.size() - written);
    if (n >= 0) {
      written += static_cast<size_t>(n);
    } else if (errno == EAGAIN) {
      // Without a process descriptor the pager's end is looked for every 50 ms.
      pollfd waits[2] = {{ends[1], POLLOUT, 0}, {ended, POLLIN, 0}};
      ::poll(waits, ended >= 0 ? 2 : 1, ended >= 0 ? -1 : 50);
      reaped = ::waitpid(child, &status, WNOHANG) == child;
    } else if (errno != EINTR) {
      break;
    }
  }
  ::close(ends[1]);  // the end of the text, once the pager has read the rest
  while (!reaped && ::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int unread = 0;
  if (::ioctl(ends[0], FIONREAD, &unread) != 0) unread = 0;
  ::close(ends[0]);
  if (ended >= 0) ::close(ended);
  if (!WIFEXITED(status)) return true;
  const int code = WEXITSTATUS(status);
  // 127 and 126: the shell's status for a command it could not find or run.
  const bool readNothing = static_cast<size_t>(unread) == written;
  return !(code == 127 || code == 126 || (code != 0 && readNothing));
}

bool isConsoleCommand(const std::string& line) {
  size_t first = line.find_first_not_of(" \t\r\v\f");
  return first != std::string::npos && line[first] == '\\';
}

// Colour unless NO_COLOR is set or the terminal says it has none.
bool colourWanted() {
  const char* noColour = std::getenv("NO_COLOR");
  const char* term = std::getenv("TERM");
  if (noColour != nullptr && *noColour != '\0') return false;
  return term != nullptr && *term != '\0' && std::string_view(term) != "dumb";
}

}  // namespace

// ==============================================================================================
// Session

TerminalSession::TerminalSession(DBEngine& engine, OutputBuffer& output)
    : engine_(engine), output_(output), timing_(false), ended_(false), colour_(colourWanted()) {
  // An error that would end the program ends the line that met it instead.
  engine_.setEndsProcess(false);
}

TerminalSession::~TerminalSession() { engine_.setEndsProcess(true); }

void TerminalSession::greet() { std::cout << kStartup; }

bool TerminalSession::run(const std::string& line) {
  output_.markLineStart();  // the Enter that ended the line moved the cursor
  // A blank line at the prompt asks for nothing, as at a shell's prompt.
  if (line.find_first_not_of(" \t\r\v\f") == std::string::npos) return true;
  if (isConsoleCommand(line)) {
    // Commands that evaluate an expression (\table, \export) meet the same errors; they have
    // stored nothing yet when one comes.
    clearInterrupt();
    try {
      runCommand(tokenize(line).toVector());
    } catch (const StatementInterrupted&) {
      std::cout << (output_.atLineStart() ? '\r' : '\n') << kInterrupted;
    } catch (const ProgramEnded&) {
      startLine();
      std::cout << kAbandonedCommand;
    }
  } else {
    runStatement(line);
  }
  startLine();  // some messages end without a line break; the prompt needs a line of its own
  return !ended_;
}

bool TerminalSession::isCommand(const std::string& line) { return isConsoleCommand(line); }

void TerminalSession::finish() { std::cout << '\n'; }

bool TerminalSession::continues(const std::string& line) {
  const size_t last = line.find_last_not_of(" \t\r\v\f");
  return last != std::string::npos && !isConsoleCommand(line) && line[last] != ';';
}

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

std::string TerminalSession::takeSuggestion() { return std::exchange(suggestion_, std::string()); }


void TerminalSession::runStatement(const std::string& line) {
  const size_t logged = engine_.commandLog().size();
  clearInterrupt();
  const Clock::time_point start = Clock::now();
  const TypedLine typed =
      runTypedLine(line, engine_, &keys_, HintStyle{colour_, terminalSize().ws_col},
                   [this] { startLine(); });
  if (typed.outcome.kind == TypedOutcome::Kind::kEnded) endProcess(0);  // EXIT
  if (typed.interrupted) {
    // Statements build their results aside, so the stopped one has changed nothing, and its
    // line leaves the log so that no SAVE writes it. Under OPEN the script lines run before
    // the stop keep their effect and their place in the log; a stop between two lines cut
    // none short.
    if (!typed.interrupted->betweenLines) engine_.dropLastCommand();
    // At the start of a line the message covers the "^C" that the terminal echoed there.
    std::cout << (output_.atLineStart() ? '\r' : '\n');
    bool scriptRan = engine_.commandLog().size() - logged > 1;
    if (scriptRan) printStoppedAt(std::cout, engine_);
    std::cout << (scriptRan ? kInterruptedScript : kInterrupted);
  }
  engine_.statementState().stoppedAt = ScriptLine();
  if (timing_) {
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    char text[64];
    std::snprintf(text, sizeof text, kTimeFormat, ms);
    startLine();
    std::cout << text;
  }
  startLine();
  std::cout << typed.hints;
  suggestion_ = typed.suggestion;
}

const std::vector<ConsoleCommand>& consoleCommands() {
  constexpr size_t kAnyCount = ConsoleCommand::kAnyCount;
  static const std::vector<ConsoleCommand> commands = {
      {"\\help", "", "this text", 0, 0, &TerminalSession::help},
      {"\\list", "", "the stored relations with their columns and row counts", 0, 0,
       &TerminalSession::list},
      {"\\table", "NAME", "the rows of a relation as a table (also \\table EXPRESSION)", 1,
       kAnyCount, &TerminalSession::table},
      {"\\schema", "NAME", "the CREATE TABLE line that makes a relation like it", 1, 1,
       &TerminalSession::schema},
      {"\\sql", "[--dialect=NAME] [STATEMENT]",
       "the session so far, or one statement, as SQL (postgres, sqlite or duckdb)", 0, kAnyCount,
       &TerminalSession::sql},
      {"\\timing", "[on|off]", "turns on or off a line with the time each statement took", 0, 1,
       &TerminalSession::timing},
      // The CSV commands read their own arguments and print their own usage lines.
      {"\\import", "[--blanks=CHAR] FILE.csv NAME [KEYCOLUMN]",
       "a CSV file as the relation NAME, logged as statements", 0, kAnyCount,
       &TerminalSession::importCsv},
      {"\\export", "[--blanks=CHAR] NAME|( expression ) FILE.csv", "a relation as a CSV file", 0,
       kAnyCount, &TerminalSession::exportCsv},
      {"\\q", "", "ends the session (also \\quit)", 0, 0, &TerminalSession::quit},
      {"\\quit", "", "ends the session", 0, 0, &TerminalSession::quit},
  };
  return commands;
}

std::vector<std::string_view> consoleCommandNames() {
  std::vector<std::string_view> names;
  for (const ConsoleCommand& command : consoleCommands()) names.push_back(command.name);
  return names;
}

void TerminalSession::runCommand(const std::vector<std::string>& words) {
  const std::string& name = words[0];
  const size_t arguments = words.size() - 1;
  for (const ConsoleCommand& command : consoleCommands()) {
    if (command.name != name) continue;
    if (arguments < command.fewestArguments || arguments > command.mostArguments) {
      printUsage(command);
      return;
    }
    (this->*command.handler)(words);
    return;
  }
  std::cout << kUnknownCommand << printable(name) << kTryHelp;
}

void TerminalSession::printUsage(const ConsoleCommand& command) {
  std::cout << kUsage << command.name;
  if (command.arguments.empty()) {
    std::cout << kTakesNoArgument;
  } else {
    std::cout << ' ' << command.arguments;
  }
  std::cout << '\n';
}

namespace {

// "  left   note", the notes of a block in one column. A left part too wide for it has its note
// two blanks after it, or on the next line at that column when the line would pass 80 columns.
void printHelpBlock(std::ostream& out,
                    const std::vector<std::pair<std::string, std::string_view>>& lines,
                    size_t noteColumn) {
  const size_t kHelpWidth = 80;
  for (const auto& [left, note] : lines) {
    out << "  " << left;
    if (!note.empty()) {
      const size_t end = 2 + left.size();
      if (end + 2 <= noteColumn) {
        out << std::string(noteColumn - end, ' ');
      } else if (end + 2 + note.size() <= kHelpWidth) {
        out << "  ";
      } else {
        out << '\n' << std::string(noteColumn, ' ');
      }
      out << note;
    }
    out << '\n';
  }
}

}  // namespace

// \help: the statements from the statement table, the expressions from the operator table, the
// console commands from their table, and the keys.
void TerminalSession::help(const std::vector<std::string>&) {
  std::ostringstream out;
  out << kHelpStatements;
  std::vector<std::pair<std::string, std::string_view>> lines;
  for (const StatementForm& statement : statementTable()) {
    for (const StatementExample& example : statement.examples) {
      if (!example.line.empty()) lines.emplace_back(std::string(example.line), example.note);
    }
  }
  printHelpBlock(out, lines, 29);
  // The operators from their table: a line each prefix operator, one line for the infix ones.
  out << kHelpExpressions;
  lines.clear();
  lines.emplace_back(kHelpStoredRelation, kHelpStoredRelationNote);
  std::string infixExamples;
  std::string infixNotes;
  for (const OperatorRow& op : operatorTable()) {
    if (op.isPrefix()) {
      lines.emplace_back(std::string(op.example), op.note);
      continue;
    }
    infixExamples += (infixExamples.empty() ? "" : "    ") + std::string(op.example);
    infixNotes += (infixNotes.empty() ? "" : ", ") + std::string(op.note);
  }
  lines.emplace_back(infixExamples, infixNotes);
  lines.emplace_back(kHelpNesting, kHelpNestingNote);
  printHelpBlock(out, lines, 37);
  out << kHelpCommands;
  lines.clear();
  for (const ConsoleCommand& command : consoleCommands()) {
    std::string left(command.name);
    if (!command.arguments.empty()) left += ' ' + std::string(command.arguments);
    lines.emplace_back(std::move(left), command.help);
  }
  printHelpBlock(out, lines, 17);
  out << kHelpKeys;
  present(out.str());
}

void TerminalSession::list(const std::vector<std::string>&) {
  std::ostringstream out;
  printList(out, engine_);
  present(out.str());
}

// \table NAME is a stored relation; any other words are an expression, evaluated as SHOW
// evaluates one, but neither logged nor stored.
void TerminalSession::table(const std::vector<std::string>& words) {
  const Relation* stored = words.size() == 2 ? findRelation(engine_, words[1]) : nullptr;
  if (words.size() == 2 && stored == nullptr) {
    std::cout << kNoRelationNamed << printable(words[1]) << ".\n";
    return;
  }
  std::ostringstream out;
  if (stored != nullptr) {
    printTable(out, *stored);
  } else {
    std::vector<std::string> tokens(words.begin() + 1, words.end());
    tokens.emplace_back(";");
    Relation value = expression(TokenList(std::move(tokens)), engine_).second;
    startLine();  // after a message of the evaluator that ends without a line break
    printTable(out, value);
  }
  present(out.str());
}

void TerminalSession::schema(const std::vector<std::string>& words) {
  const Relation* relation = findRelation(engine_, words[1]);
  if (relation == nullptr) {
    std::cout << kNoRelationNamed << printable(words[1]) << ".\n";
    return;
  }
  printSchema(std::cout, *relation);
}

void TerminalSession::timing(const std::vector<std::string>& words) {
  if (words.size() == 2 && words[1] != "on" && words[1] != "off") {
    for (const ConsoleCommand& command : consoleCommands()) {
      if (command.name == words[0]) printUsage(command);
    }
    return;
  }
  timing_ = words.size() == 1 ? !timing_ : words[1] == "on";
  std::cout << (timing_ ? kTimingOn : kTimingOff);
}

// \sql [--dialect=NAME] [STATEMENT]: the SQL of the session so far, or of the statement as it
// would run next (sql/SqlWriter.h); nothing runs.
void TerminalSession::sql(const std::vector<std::string>& words) {
  if (const std::optional<std::string> text = sqlOfConsoleCommand(engine_, words)) {
    std::cout << *text;
    return;
  }
  for (const ConsoleCommand& command : consoleCommands()) {
    if (command.name == words[0]) printUsage(command);
  }
}

void TerminalSession::quit(const std::vector<std::string>&) { ended_ = true; }

void TerminalSession::importCsv(const std::vector<std::string>& words) {
  importCommand(words, engine_);
}

void TerminalSession::exportCsv(const std::vector<std::string>& words) {
  exportCommand(words, engine_);
}
