// The statement handlers: CREATE TABLE, INSERT INTO, SHOW, SAVE, OPEN, CLOSE, EXIT, DELETE
// FROM, UPDATE and the query. Each reads its own tokens from the front and leaves the rest to
// the dispatcher, which chose it from the statement table (Parser.cpp) and printed its echo.
// Expressions and conditions are evaluated elsewhere; the catalogue and the operators are the
// engine's; every text printed here is defined in Messages.h.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <utility>

#include "base/Hooks.h"
#include "base/LineReader.h"
#include "base/Messages.h"
#include "base/Process.h"
#include "base/Values.h"
#include "language/Parser.h"
#include "language/Statements.h"
#include "language/Expression.h"
#include "language/Conditions.h"

namespace {

// Prints what print writes as one failure of the statement.
template <typename Print>
void failWith(DBEngine& engine, Print print, std::string_view token = {}) {
  std::ostringstream text;
  print(text);
  engine.output().fail(text.str(), token);
}

// Takes the keyword the grammar requires next; without it prints the statement's syntax error
// and takes nothing.
bool readKeyword(TokenList& tokens, std::string_view keyword, const char* error,
                 DBEngine& engine) {
  if (!tokens.startsWith(keyword)) {
    engine.output().fail(error, tokens.empty() ? std::string_view() : tokens.front());
    return false;
  }
  tokens.popFront();
  return true;
}

// The type token of a column: exactly "INTEGER", or name(n) with the length n read by the
// standard conversion right after the first "(" (so "VARCHAR(20" reads 20 as well).
bool readColumnType(std::string_view token, PAttribute& column) {
  if (token == kIntegerType) {
    column.setPAttributeType(std::string(token));
    return true;
  }
  size_t open = token.find('(');
  if (open == std::string_view::npos) return false;
  std::optional<int32_t> length = integerPrefix(token.substr(open + 1));
  if (!length) return false;
  column.setPAttributeType(std::string(token.substr(0, open)));
  column.setPAttributeSize(*length);
  return true;
}

}  // namespace

// CREATE TABLE name ( column type , ... ) PRIMARY KEY ( column , ... ) ;
// Prints nothing on success; commas are optional and names need not be unique. Leaves the key
// list's ")" and everything after it unread.
TokenList createCMD(TokenList tokens, DBEngine& engine) {
  if (!readKeyword(tokens, "TABLE", kSyntaxError1, engine)) return tokens;
  PRelation relation{std::string(tokens.front())};
  tokens.popFront();
  if (!tokens.startsWith("(")) {
    engine.output().fail(kSyntaxError2);
    return tokens;
  }
  tokens.popFront();

  std::vector<PAttribute> columns;
  while (!tokens.startsWith(")")) {
    PAttribute column;
    if (tokens.startsWith(",")) tokens.popFront();
    if (tokens.size() < 2) {
      engine.output().fail(kMissingParen);
      return tokens;
    }
    column.setPAttributeName(std::string(tokens.front()));
    tokens.popFront();
    if (!readColumnType(tokens.front(), column)) {
      failWith(engine, [&](std::ostream& text) { printBadType(text, tokens.front()); },
               tokens.front());
      return tokens;
    }
    tokens.popFront();
    columns.push_back(std::move(column));
  }
  tokens.popFront();

  if (tokens.startsWith("PRIMARY") && tokens.at(1) == "KEY") {
    tokens.popFront(2);
    if (tokens.startsWith("(")) {
      // The "(" itself is read like a name; a "," before a name is passed over.
      while (!tokens.startsWith(")")) {
        if (tokens.startsWith(",")) tokens.popFront();
        if (tokens.empty()) {
          engine.output().fail(kMissingParen);
          return tokens;
        }
        for (PAttribute& column : columns) {
          if (column.getPAttribute() == tokens.front()) column.setPAttributeKey();
        }
        tokens.popFront();
      }
    }
  }

  std::vector<Attribute> attributes;
  attributes.reserve(columns.size());
  for (const PAttribute& column : columns) {
    attributes.emplace_back(column.getPAttribute(), column.getPAttributeType(),
                            column.getPAttributeKey(), column.getPAttributeSize());
  }
  engine.createTable(relation.getName(), std::move(attributes));
  return tokens;
}

namespace {

// A row's values refused: the text that says why, then "The values should be: " and one line
// per column: its type, with the length for VARCHAR. Noted as a failure whose message is the
// first line of all that, as it is printed.
void failWithExpectedTypes(DBEngine& engine, std::string_view why, const Relation& target,
                           std::string_view token) {
  failWith(engine, [&](std::ostream& text) {
    text << why << kValuesShouldBe;
    for (const Attribute& column : target.columns()) text << column.typeText() << '\n';
  }, token);
}

// The literal form after its "(": one value per column of the target, checked against the
// column's type; a wrong kind of value or too many values end the program with status 1.
TokenList insertLiteralRow(TokenList tokens, const std::string& name, DBEngine& engine) {
  const Relation& target = engine.getTableFromName(name);
  // The values are views into the line; the list is reused from row to row.
  std::vector<std::string_view>& row = engine.statementState().row;
  row.clear();
  for (const Attribute& column : target.columns()) {
    if (tokens.empty()) {
      failWithExpectedTypes(engine, kTooFewValues, target, {});
      return tokens;
    }
    std::string_view value = tokens.front();
    if (column.isInteger()) {
      if (isQuoted(value)) {
        failWithExpectedTypes(engine, kTriedString, target, value);
        engine.endProgram(1);
      }
      row.push_back(value);
    } else {
      if (!isQuoted(value)) {
        failWithExpectedTypes(engine, kTriedInteger, target, value);
        engine.endProgram(1);
      }
      row.push_back(quotedLiteralView(value));
    }
    tokens.popFront();
    if (tokens.startsWith(",")) tokens.popFront();
  }
  if (!tokens.startsWith(")")) {
    std::ostringstream why;
    printTooManyValues(why, target.getSize());
    failWithExpectedTypes(engine, why.str(), target, tokens.empty() ? std::string_view() : tokens.front());
    engine.endProgram(1);
  }
  engine.insertRow(name, row);
  tokens.popFront();
  return tokens;
}

}  // namespace

// INSERT INTO name VALUES FROM ( value , ... ) ;
// INSERT INTO name VALUES FROM RELATION expression ;
// Adds the row, or every row of the expression's value, to every relation of that name. A name
// that no relation has gets the look-up's message, and nothing more happens. Leaves unread what
// follows the row's ")" or the expression (the ";"), or the tokens from the one that failed.
TokenList insertCMD(TokenList tokens, DBEngine& engine) {
  if (!readKeyword(tokens, "INTO", kSyntaxError1, engine)) return tokens;
  const std::string name(tokens.front());
  if (!engine.isRelation(name)) {
    engine.getTableFromName(tokens.front());  // for its message
    return tokens;
  }
  tokens.popFront();
  if (!tokens.startsWith("VALUES") || tokens.at(1) != "FROM") {
    engine.output().fail(kSyntaxError2);
    return tokens;
  }
  tokens.popFront(2);
  if (tokens.startsWith("(")) {
    tokens.popFront();
    return insertLiteralRow(std::move(tokens), name, engine);
  }
  if (tokens.startsWith("RELATION")) {
    tokens.popFront();
    ExpressionResult result = expression(std::move(tokens), engine);
    if (engine.statementFailed()) return result.first;
    engine.insertRelation(name, std::move(result.second));
    return result.first;
  }
  engine.output().fail(kSyntaxError3);
  engine.output().fail(kSyntaxError2);
  return tokens;
}

// SHOW name ;  or  SHOW expression ;
// Displays the first relation of that name, or the value of the expression, which is not kept.
// Leaves unread what follows the name or the expression (the ";").
TokenList showCMD(TokenList tokens, DBEngine& engine) {
  if (engine.isRelation(tokens.front())) {
    engine.getTableFromName(tokens.front()).display(engine.out());
    tokens.popFront();
    return tokens;
  }
  ExpressionResult result = expression(std::move(tokens), engine);
  result.second.display(engine.out());
  return result.first;
}

// SAVE name ;
// Writes the script name.txt from the command log. More than two tokens get "Syntax error!",
// and the file is written all the same. Leaves unread what follows the name.
TokenList saveCMD(TokenList tokens, DBEngine& engine) {
  if (tokens.size() > 2) engine.output().fail(kSyntaxError);
  // Where a failure stops the statement (see StatementState), the syntax error does.
  if (engine.statementFailed()) return tokens;
  StatementState& state = engine.statementState();
  std::string error;
  uint64_t written = 0;
  if (!state.writesFiles) ++state.unwrittenSaves;
  if (state.writesFiles && !engine.save(std::string(tokens.front()), &error, &written)) {
    failWith(engine, [&](std::ostream& text) { printSaveFailed(text, tokens.front(), error); });
  }
  if (engine.replayDepth() > 0) state.savedBytes += written;  // counted against the replay
  tokens.popFront();
  return tokens;
}

namespace {

// Closes a descriptor when the replay ends, however it ends.
struct FileCloser {
  int fd;
  ~FileCloser() { ::close(fd); }
};

// Ends the replay however it ends. When a statement of the script stops it (an error that
// abandons the statement at a terminal, an interrupt), the innermost script says where.
struct ReplayScope {
  DBEngine& engine;
  const std::string& path;
  const size_t& lineNumber;
  const std::string_view& line;
  const int exceptions = std::uncaught_exceptions();
  ~ReplayScope() {
    StatementState& state = engine.statementState();
    if (std::uncaught_exceptions() > exceptions && state.stoppedAt.path.empty()) {
      state.stoppedAt = ScriptLine{path, lineNumber, std::string(line)};
    }
    engine.endReplay();
  }
};

// What one typed OPEN may do in all, the scripts it opens in turn included. It replays at most
// the bound of lines of base/Hooks.h, and the SAVEs it replays write at most kSaveRounds times
// the bytes of the log as it stands, plus kSaveAllowance; once either is passed, the replay
// stops before its next line. No real script comes near either bound: one that saves its
// session now and then writes a few logs' worth. They end scripts that save and reopen each
// other (lines such as " SAVE a ;" and " OPEN a ;", whose leading blank keeps them in the saved
// scripts), which would otherwise replay for ever while their files grow: every SAVE there
// writes the whole growing log, so the bytes saved grow as the square of the lines replayed,
// and the byte bound stops them after about a thousand SAVEs, long before the line bound would.
constexpr uint64_t kSaveRounds = 16;
constexpr uint64_t kSaveAllowance = 16 << 20;

bool replaySpendsTooMuch(const StatementState& state, const CommandLog& log, uint64_t lineLimit) {
  return state.replayed >= lineLimit ||
         state.savedBytes > kSaveRounds * log.bytes() + kSaveAllowance;
}

void reportOpenFailure(DBEngine& engine, const std::string& path, const char* reason) {
  failWith(engine, [&](std::ostream& text) { printOpenFailed(text, path, reason); });
}

}  // namespace

// OPEN name ;
// Replays name.txt line by line through parse, with no prompts. A missing file is silent; a
// file that exists but cannot be read, or is not a regular file, gets one line saying why. A
// script that is being replayed already, or a nesting deeper than the limit, is refused, and
// the replay stops once the typed OPEN has replayed or saved too much in all (see above). Reads the
// name without taking it: every token is left unread.
TokenList openCMD(TokenList tokens, DBEngine& engine) {
  if (tokens.size() > 2) engine.output().fail(kSyntaxError);
  if (engine.statementFailed()) return tokens;
  StatementState& state = engine.statementState();
  if (engine.replayDepth() == 0) {
    state.replayed = 0;
    state.savedBytes = 0;
    state.replaySpent = false;
  }
  const std::string path = std::string(tokens.front()) + kScriptExtension;
  // A name with a NUL byte names no file; cut at the NUL it would name another one.
  if (path.find('\0') != std::string::npos) return tokens;
  // Opened without waiting, so that a FIFO with no writer cannot hold the session; only a
  // regular file is then replayed.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno != ENOENT) reportOpenFailure(engine, path, std::strerror(errno));
    return tokens;
  }
  FileCloser closer{fd};
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    reportOpenFailure(engine, path, std::strerror(errno));
    return tokens;
  }
  if (!S_ISREG(info.st_mode)) {
    reportOpenFailure(engine, path, S_ISDIR(info.st_mode) ? std::strerror(EISDIR) : kNotRegularFile);
    return tokens;
  }
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    reportOpenFailure(engine, path, std::strerror(errno));
    return tokens;
  }
  ScriptId id{info.st_dev, info.st_ino, std::string()};
  std::unique_ptr<char, void (*)(void*)> canonical(::realpath(path.c_str(), nullptr), std::free);
  if (canonical) id.path = canonical.get();
  if (engine.isReplaying(id)) {
    failWith(engine, [&](std::ostream& text) { printAlreadyReplaying(text, path); });
    return tokens;
  }
  if (engine.replayDepth() >= kMaxScriptDepth) {
    failWith(engine, [&](std::ostream& text) { printScriptsTooDeep(text); });
    return tokens;
  }
  engine.beginReplay(id);
  size_t lineNumber = 0;
  std::string_view line;
  LineReader reader(fd, false);  // made first, so that the line is still there for the scope
  ReplayScope scope{engine, path, lineNumber, line};
  const uint64_t limit = hooks().replayLimit;
  while (!state.replaySpent && reader.readLine(line)) {
    ++lineNumber;
    checkInterruptBetweenLines();  // Ctrl-C at a terminal stops a long script between lines
    if (replaySpendsTooMuch(state, engine.commandLog(), limit)) {
      state.replaySpent = true;
      failWith(engine, [&](std::ostream& text) { printReplayStopped(text, state.replayed); });
      break;
    }
    ++state.replayed;
    parse(line, engine);
  }
  // A read that failed ends the replay early: the lines after it were not run.
  if (reader.error() != 0) reportOpenFailure(engine, path, std::strerror(reader.error()));
  return tokens;
}

// CLOSE name ;
// Removes every relation of that name. More than three tokens get "Syntax error!" first.
// Leaves unread what follows the name.
TokenList closeCMD(TokenList tokens, DBEngine& engine) {
  if (tokens.size() > 3) engine.output().fail(kSyntaxError);
  if (engine.statementFailed()) return tokens;
  engine.deleteRelation(tokens.front());
  tokens.popFront();
  return tokens;
}

// EXIT ;
// Ends the program with status 0; nothing is saved. Never returns, so nothing is left.
TokenList exitCMD(TokenList tokens, DBEngine& engine) {
  (void)tokens;
  (void)engine;
  engine.endProgram(0);
}

namespace {

// WHERE ( condition ): the condition's tokens, up to the first ")". Without the clause there is
// no condition; an unclosed one is reported (unless the statement reported an error already).
std::optional<TokenList> readWhereClause(TokenList& tokens, bool quiet, DBEngine& engine) {
  if (!tokens.startsWith("WHERE")) return std::nullopt;
  tokens.popFront();
  if (!tokens.startsWith("(")) return std::nullopt;
  tokens.popFront();
  size_t close = tokens.find(")");
  if (close == tokens.size()) {
    if (!quiet) engine.output().fail(kMissingParen);
    return std::nullopt;
  }
  TokenList condition = tokens.slice(0, close);
  tokens.popFront(close + 1);
  return condition;
}

struct Assignment {
  PAttribute attribute;
  std::string value;  // as typed
};

}  // namespace

// DELETE FROM name WHERE ( condition ) ;
// Removes from every relation of that name the rows that satisfy the condition; the others keep
// their order. No relation of that name, or no WHERE clause: nothing happens, silently. Leaves
// unread what follows the condition's ")" (the ";"), or the tokens from the one that failed.
TokenList deleteCMD(TokenList tokens, DBEngine& engine) {
  if (!readKeyword(tokens, "FROM", kSyntaxError, engine)) return tokens;
  const std::string name(tokens.front());
  tokens.popFront();
  if (!engine.isRelation(name)) return tokens;
  std::optional<TokenList> where = readWhereClause(tokens, false, engine);
  if (!where) return tokens;

  // Every relation's rows are decided before any changes.
  std::vector<Relation*> targets = engine.relationsNamed(name);
  std::vector<std::vector<char>> keep;
  bool usable = true;
  for (Relation* target : targets) {
    std::optional<std::vector<char>> rows = conditionRows(*where, *target, engine);
    if (!rows) {
      usable = false;
      continue;
    }
    for (char& flag : *rows) flag = !flag;
    keep.push_back(std::move(*rows));
  }
  if (!usable) return tokens;
  for (size_t t = 0; t < targets.size(); ++t) targets[t]->keepRows(keep[t]);
  return tokens;
}

namespace {

// The assignment list after "SET (": attribute = value, commas optional. Sets syntaxError for
// an attribute without "=". Returns false when the list runs out before its ")".
bool readAssignments(TokenList& tokens, std::vector<Assignment>& assignments, bool& syntaxError,
                     DBEngine& engine) {
  while (!tokens.startsWith(")")) {
    if (tokens.empty()) {
      if (!syntaxError) engine.output().fail(kMissingParen);
      return false;
    }
    Assignment assignment;
    assignment.attribute.setPAttributeName(std::string(tokens.front()));
    tokens.popFront();
    if (tokens.startsWith("=")) {
      tokens.popFront();
      assignment.value = tokens.front();
      tokens.popFront();
    } else {
      engine.output().fail(kSyntaxError2);
      syntaxError = true;
    }
    if (tokens.startsWith(",")) tokens.popFront();
    assignments.push_back(std::move(assignment));
  }
  tokens.popFront();
  return true;
}

// Sets the assigned columns of the chosen rows of every target. Every change that can fail is
// made before any cell changes: a coded column assigned once gets the code of its new text (an
// entry no cell uses may stay) and later has only the chosen cells set; any other column is
// built anew beside the relation and swapped in.
void applyAssignments(DBEngine& engine, const std::vector<Assignment>& assignments,
                      const std::vector<Relation*>& targets,
                      const std::vector<std::vector<char>>& chosen) {
  struct Change {
    Relation* target;
    int column;
    Attribute cells;
  };
  struct CodeChange {
    Attribute* column;
    uint8_t code;
    const std::vector<char>* rows;
  };
  std::vector<Change> changes;
  std::vector<CodeChange> codeChanges;
  for (size_t t = 0; t < targets.size(); ++t) {
    for (const Assignment& assignment : assignments) {
      Relation& target = *targets[t];
      const std::string attribute = assignment.attribute.getPAttribute();
      int column = target.findColumn(attribute);
      std::string text = isQuoted(assignment.value) ? quotedLiteral(assignment.value) : assignment.value;
      const bool assignedOnce =
          std::count_if(assignments.begin(), assignments.end(), [&attribute](const Assignment& a) {
            return a.attribute.getPAttribute() == attribute;
          }) == 1;
      if (assignedOnce && target.column(column).coded()) {
        Attribute& cells = target.getAttributeByName(attribute, engine.output());
        const int code = cells.codeFor(text);
        if (code >= 0) {
          codeChanges.push_back(CodeChange{&cells, static_cast<uint8_t>(code), &chosen[t]});
          continue;
        }
      }
      // A later assignment of the same column builds on the earlier one.
      const Attribute* base = nullptr;
      for (const Change& change : changes) {
        if (change.target == &target && change.column == column) base = &change.cells;
      }
      Attribute cells = base != nullptr ? base->withCells(chosen[t], text)
                                        : target.columnWithCells(column, chosen[t], text);
      changes.push_back(Change{&target, column, std::move(cells)});
    }
  }
  for (Change& change : changes) change.target->swapColumn(change.column, change.cells);
  for (const CodeChange& change : codeChanges) change.column->setCodes(*change.rows, change.code);
}

}  // namespace

// UPDATE name SET ( attribute = value , ... ) WHERE ( condition ) ;
// In every relation of that name, sets each assigned attribute of the rows that satisfy the
// condition: a quoted value by the quoted-literal rule, any other as typed. Prints nothing on
// success; a statement that reported an error, or names no relation, changes nothing. Leaves
// unread what follows the condition's ")" (the ";"), or the tokens from the one that failed.
TokenList updateCMD(TokenList tokens, DBEngine& engine) {
  const std::string name(tokens.front());
  const bool found = engine.isRelation(name);
  const Relation& subject = engine.getTableFromName(name);
  tokens.popFront();
  if (!readKeyword(tokens, "SET", kSyntaxError1, engine)) return tokens;
  std::vector<Assignment> assignments;
  bool syntaxError = false;
  if (tokens.startsWith("(")) {
    tokens.popFront();
    if (!readAssignments(tokens, assignments, syntaxError, engine)) return tokens;
  }
  std::optional<TokenList> where = readWhereClause(tokens, syntaxError, engine);
  if (!where) return tokens;
  std::vector<std::vector<char>> chosen;
  std::optional<std::vector<char>> rows = conditionRows(*where, subject, engine);
  if (syntaxError || !found) return tokens;
  bool usable = rows.has_value();
  if (rows) chosen.push_back(std::move(*rows));

  std::vector<Relation*> targets = engine.relationsNamed(name);
  for (size_t t = 1; t < targets.size(); ++t) {
    rows = conditionRows(*where, *targets[t], engine);
    usable = usable && rows.has_value();
    if (rows) chosen.push_back(std::move(*rows));
  }
  if (!usable) return tokens;
  // An attribute that some relation of the name lacks: one message for each such name.
  std::vector<std::string> lacking;
  for (const Assignment& assignment : assignments) {
    const std::string attribute = assignment.attribute.getPAttribute();
    for (const Relation* target : targets) {
      if (target->isAttribute(attribute)) continue;
      if (std::find(lacking.begin(), lacking.end(), attribute) == lacking.end()) {
        failWith(engine, [&](std::ostream& text) { printNoAttributeToUpdate(text, attribute); });
        lacking.push_back(attribute);
      }
      break;
    }
  }
  bool missing = !lacking.empty();
  if (missing) return tokens;
  applyAssignments(engine, assignments, targets, chosen);
  return tokens;
}

// name <- expression ;
// Appends the expression's value to the catalogue under the name, beside any relation that has
// it already. Prints nothing of its own. Leaves unread what follows the expression (the ";").
TokenList query(TokenList tokens, DBEngine& engine) {
  PRelation target{std::string(tokens.front())};
  tokens.popFront(2);
  ExpressionResult result = expression(std::move(tokens), engine);
  if (engine.statementFailed()) return result.first;
  result.second.setTableName(target.getName());
  engine.createTable(std::move(result.second));
  return result.first;
}
