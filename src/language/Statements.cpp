// The statements: CREATE TABLE, INSERT INTO, SHOW, SAVE, OPEN, CLOSE, EXIT, DELETE FROM, UPDATE
// and the query, each as a reader that fills the statement's record from its tokens and a
// runner that prints the record's problems and applies it. The dispatcher (Parser.cpp) chose
// the statement from the table and printed its echo. Expressions and conditions are evaluated
// elsewhere; the catalogue and the operators are the engine's; every text printed here is
// defined in Messages.h.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <sstream>
#include <utility>

#include "base/Hooks.h"
#include "base/LineReader.h"
#include "base/Messages.h"
#include "base/Process.h"
#include "base/Values.h"
#include "language/Conditions.h"
#include "language/Expression.h"
#include "language/Parser.h"
#include "language/Statement.h"
#include "language/Statements.h"

bool StatementRecord::stopped() const {
  return std::any_of(problems.begin(), problems.end(),
                     [](const Problem& p) { return p.effect != Problem::Effect::kGoesOn; });
}

bool reportProblems(const StatementRecord& record, DBEngine& engine) {
  for (const Problem& problem : record.problems) {
    engine.output().fail(problem.text, problem.token);
    if (problem.effect == Problem::Effect::kEndsProgram) engine.endProgram(1);
  }
  return !record.stopped();
}

namespace {

// What print writes, as one text.
template <typename Print>
std::string textOf(Print print) {
  std::ostringstream text;
  print(text);
  return text.str();
}

// Prints what print writes as one failure of the statement.
template <typename Print>
void failWith(DBEngine& engine, Print print, std::string_view token = {}) {
  engine.output().fail(textOf(print), token);
}

// The record of a reader, filled as it reads tokens from the front.
class Reading {
 public:
  explicit Reading(const TokenList& tokens) : tokens(tokens) { record.tokens = tokens; }

  // A problem whose text is the constant message.
  void problem(const char* message, std::string_view token,
               Problem::Effect effect = Problem::Effect::kStops) {
    record.problems.push_back(Problem{message, token, effect, message});
  }
  // A problem of the kind message whose text is built around it.
  void problem(std::string_view message, std::string text, std::string_view token,
               Problem::Effect effect = Problem::Effect::kStops) {
    record.problems.push_back(Problem{std::move(text), token, effect, message});
  }
  // Takes the keyword the grammar requires next; without it notes the statement's syntax
  // error and takes nothing.
  bool keyword(std::string_view word, const char* error) {
    if (!tokens.startsWith(word)) {
      problem(error, tokens.front());
      return false;
    }
    tokens.popFront();
    return true;
  }
  // The record, with what is left unread.
  StatementRecord done() {
    record.unread = record.tokens.size() - tokens.size();
    return std::move(record);
  }

  TokenList tokens;
  StatementRecord record;
};

// The tokens a record's reading left unread.
TokenList restOf(const StatementRecord& record) {
  return record.tokens.slice(record.unread, record.tokens.size());
}

// The type token of a column: exactly "INTEGER", or name(n) with the length n read by the
// standard conversion right after the first "(" (so "VARCHAR(20" reads 20 as well).
bool readColumnType(std::string_view token, ColumnDeclaration& column) {
  column.typeToken = token;
  if (token == kIntegerType) {
    column.type = std::string(token);
    return true;
  }
  size_t open = token.find('(');
  if (open == std::string_view::npos) return false;
  std::optional<int32_t> length = integerPrefix(token.substr(open + 1));
  if (!length) return false;
  column.type = std::string(token.substr(0, open));
  column.length = *length;
  return true;
}

}  // namespace

// ----------------------------------------------------------------------------------------------
// CREATE TABLE name ( column type , ... ) PRIMARY KEY ( column , ... ) ;
// Prints nothing on success; commas are optional and names need not be unique. Leaves the key
// list's ")" and everything after it unread.

StatementRecord readCreate(TokenList tokens, const DBEngine&) {
  Reading r(tokens);
  if (!r.keyword("TABLE", kSyntaxError1)) return r.done();
  r.record.target = r.tokens.front();
  r.tokens.popFront();
  if (!r.keyword("(", kSyntaxError2)) return r.done();
  std::vector<ColumnDeclaration>& columns = r.record.columns;
  while (!r.tokens.startsWith(")")) {
    if (r.tokens.startsWith(",")) r.tokens.popFront();
    if (r.tokens.size() < 2) {
      r.problem(kMissingParen, {});
      return r.done();
    }
    ColumnDeclaration column;
    column.name = r.tokens.front();
    r.tokens.popFront();
    if (!readColumnType(r.tokens.front(), column)) {
      const std::string_view type = r.tokens.front();
      r.problem(kNoValidLength, textOf([&](std::ostream& text) { printBadType(text, type); }),
                type);
      return r.done();
    }
    r.tokens.popFront();
    columns.push_back(std::move(column));
  }
  r.tokens.popFront();

  if (r.tokens.startsWith("PRIMARY") && r.tokens.at(1) == "KEY") {
    r.tokens.popFront(2);
    if (r.tokens.startsWith("(")) {
      // The "(" itself is read like a name; a "," before a name is passed over.
      while (!r.tokens.startsWith(")")) {
        if (r.tokens.startsWith(",")) r.tokens.popFront();
        if (r.tokens.empty()) {
          r.problem(kMissingParen, {});
          return r.done();
        }
        r.record.keyNames.push_back(r.tokens.front());
        for (ColumnDeclaration& column : columns) {
          if (column.name == r.tokens.front()) column.key = true;
        }
        r.tokens.popFront();
      }
    }
  }
  return r.done();
}

TokenList runCreate(const StatementRecord& record, DBEngine& engine) {
  if (!reportProblems(record, engine)) return restOf(record);
  std::vector<Attribute> attributes;
  attributes.reserve(record.columns.size());
  for (const ColumnDeclaration& column : record.columns) {
    attributes.emplace_back(std::string(column.name), column.type, column.key, column.length);
  }
  engine.createTable(std::string(record.target), std::move(attributes));
  return restOf(record);
}

// ----------------------------------------------------------------------------------------------
// INSERT INTO name VALUES FROM ( value , ... ) ;
// INSERT INTO name VALUES FROM RELATION expression ;
// Adds the row, or every row of the expression's value, to every relation of that name. A name
// that no relation has gets the look-up's message, and nothing more happens. The literal form
// has one value per column of the first relation of the name, checked against the column's
// type; a wrong kind of value or too many values end the program with status 1. Leaves unread
// what follows the row's ")" or the expression (the ";"), or the tokens from the one that
// failed.

namespace {

// The refusal of a row's values: the text that says why, then "The values should be: " and one
// line per column: its type, with the length for VARCHAR.
std::string expectedTypes(std::string_view why, const Relation& target) {
  return textOf([&](std::ostream& text) {
    text << why << kValuesShouldBe;
    for (const Attribute& column : target.columns()) text << column.typeText() << '\n';
  });
}

}  // namespace

StatementRecord readInsert(TokenList tokens, const DBEngine& engine) {
  Reading r(tokens);
  if (!r.keyword("INTO", kSyntaxError1)) return r.done();
  r.record.target = r.tokens.front();
  if (!engine.isRelation(r.record.target)) {
    r.problem(kNotFound, r.record.target);
    return r.done();
  }
  r.record.targetStored = true;
  r.tokens.popFront();
  if (!r.tokens.startsWith("VALUES") || r.tokens.at(1) != "FROM") {
    r.problem(kSyntaxError2, r.tokens.front());
    return r.done();
  }
  r.tokens.popFront(2);
  if (r.tokens.startsWith("(")) {
    r.tokens.popFront();
    r.record.rows = RowsFrom::kValues;
    const Relation& target = *engine.firstNamed(r.record.target);
    for (const Attribute& column : target.columns()) {
      if (r.tokens.empty()) {
        r.problem(kTooFewValues, expectedTypes(kTooFewValues, target), std::string_view());
        return r.done();
      }
      const std::string_view value = r.tokens.front();
      if (column.isInteger() == isQuoted(value)) {
        const char* why = column.isInteger() ? kTriedString : kTriedInteger;
        r.problem(why, expectedTypes(why, target), value, Problem::Effect::kEndsProgram);
        return r.done();
      }
      r.record.values.push_back(value);
      r.tokens.popFront();
      if (r.tokens.startsWith(",")) r.tokens.popFront();
    }
    if (!r.tokens.startsWith(")")) {
      const std::string why =
          textOf([&](std::ostream& text) { printTooManyValues(text, target.getSize()); });
      r.problem(kTooManyValues, expectedTypes(why, target), r.tokens.front(),
                Problem::Effect::kEndsProgram);
      return r.done();
    }
    r.tokens.popFront();
    return r.done();
  }
  if (r.tokens.startsWith("RELATION")) {
    r.tokens.popFront();
    r.record.rows = RowsFrom::kExpression;
    r.record.hasExpression = true;
    r.record.expression = r.tokens;
    return r.done();
  }
  r.problem(kSyntaxError3, r.tokens.front());
  r.problem(kSyntaxError2, r.tokens.front());
  return r.done();
}

TokenList runInsert(const StatementRecord& record, DBEngine& engine) {
  if (!reportProblems(record, engine)) return restOf(record);
  if (record.rows == RowsFrom::kValues) {
    const Relation& target = *engine.firstNamed(record.target);
    // The values are views into the line; the list is reused from row to row.
    std::vector<std::string_view>& row = engine.statementState().row;
    row.clear();
    for (size_t c = 0; c < record.values.size(); ++c) {
      const std::string_view value = record.values[c];
      row.push_back(target.column(static_cast<int>(c)).isInteger() ? value
                                                                   : quotedLiteralView(value));
    }
    engine.insertRow(record.target, row);
    return restOf(record);
  }
  ExpressionResult result = expression(record.expression, engine);
  if (engine.statementFailed()) return result.first;
  engine.insertRelation(std::string(record.target), std::move(result.second));
  return result.first;
}

// ----------------------------------------------------------------------------------------------
// SHOW name ;  or  SHOW expression ;
// Displays the first relation of that name, or the value of the expression, which is not kept.
// Leaves unread what follows the name or the expression (the ";").

StatementRecord readShow(TokenList tokens, const DBEngine& engine) {
  Reading r(tokens);
  if (engine.isRelation(r.tokens.front())) {
    r.record.target = r.tokens.front();
    r.record.targetStored = true;
    r.tokens.popFront();
  } else {
    r.record.hasExpression = true;
    r.record.expression = r.tokens;
  }
  return r.done();
}

TokenList runShow(const StatementRecord& record, DBEngine& engine) {
  if (record.targetStored) {
    engine.getTableFromName(record.target).display(engine.out());
    return restOf(record);
  }
  ExpressionResult result = expression(record.expression, engine);
  result.second.display(engine.out());
  return result.first;
}

// ----------------------------------------------------------------------------------------------
// SAVE name ;  OPEN name ;  CLOSE name ;  EXIT ;
// SAVE and OPEN with more than two tokens, CLOSE with more than three, get "Syntax error!" and
// go on all the same (where a failure stops the statement, the syntax error does).

namespace {

StatementRecord readNamed(TokenList tokens, size_t mostTokens) {
  Reading r(tokens);
  if (r.tokens.size() > mostTokens) {
    r.problem(kSyntaxError, r.tokens.at(mostTokens), Problem::Effect::kGoesOn);
  }
  r.record.target = r.tokens.front();
  r.tokens.popFront();
  return r.done();
}

}  // namespace

StatementRecord readSave(TokenList tokens, const DBEngine&) { return readNamed(tokens, 2); }
StatementRecord readOpen(TokenList tokens, const DBEngine&) { return readNamed(tokens, 2); }
StatementRecord readClose(TokenList tokens, const DBEngine&) { return readNamed(tokens, 3); }
StatementRecord readExit(TokenList tokens, const DBEngine&) {
  Reading r(tokens);
  return r.done();
}

// Writes the script name.txt from the command log; leaves unread what follows the name.
TokenList runSave(const StatementRecord& record, DBEngine& engine) {
  reportProblems(record, engine);
  if (engine.statementFailed()) return record.tokens;
  StatementState& state = engine.statementState();
  std::string error;
  uint64_t written = 0;
  if (!state.writesFiles) ++state.unwrittenSaves;
  if (state.writesFiles && !engine.save(std::string(record.target), &error, &written)) {
    failWith(engine, [&](std::ostream& text) { printSaveFailed(text, record.target, error); });
  }
  if (engine.replayDepth() > 0) state.savedBytes += written;  // counted against the replay
  return restOf(record);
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

// Replays name.txt line by line through parse, with no prompts. A missing file is silent; a
// file that exists but cannot be read, or is not a regular file, gets one line saying why. A
// script that is being replayed already, or a nesting deeper than the limit, is refused, and
// the replay stops once the typed OPEN has replayed or saved too much in all (see above).
// Leaves every token unread.
TokenList runOpen(const StatementRecord& record, DBEngine& engine) {
  const TokenList& rest = record.tokens;
  reportProblems(record, engine);
  if (engine.statementFailed()) return rest;
  StatementState& state = engine.statementState();
  if (engine.replayDepth() == 0) {
    state.replayed = 0;
    state.savedBytes = 0;
    state.replaySpent = false;
  }
  const std::string path = std::string(record.target) + kScriptExtension;
  // A name with a NUL byte names no file; cut at the NUL it would name another one.
  if (path.find('\0') != std::string::npos) return rest;
  // A missing script is passed over in silence; one that cannot be read says why.
  struct stat info;
  const char* reason = nullptr;
  int code = 0;
  const int fd = openRegularFile(path, &info, &reason, &code);
  if (fd < 0) {
    if (code != ENOENT) reportOpenFailure(engine, path, reason);
    return rest;
  }
  FileCloser closer{fd};
  ScriptId id{info.st_dev, info.st_ino, std::string()};
  std::unique_ptr<char, void (*)(void*)> canonical(::realpath(path.c_str(), nullptr), std::free);
  if (canonical) id.path = canonical.get();
  if (engine.isReplaying(id)) {
    failWith(engine, [&](std::ostream& text) { printAlreadyReplaying(text, path); });
    return rest;
  }
  if (engine.replayDepth() >= kMaxScriptDepth) {
    failWith(engine, [&](std::ostream& text) { printScriptsTooDeep(text); });
    return rest;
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
  return rest;
}

// Removes every relation of that name; leaves unread what follows the name.
TokenList runClose(const StatementRecord& record, DBEngine& engine) {
  reportProblems(record, engine);
  if (engine.statementFailed()) return record.tokens;
  engine.deleteRelation(record.target);
  return restOf(record);
}

// Ends the program with status 0; nothing is saved. Never returns.
TokenList runExit(const StatementRecord&, DBEngine& engine) { engine.endProgram(0); }

// ----------------------------------------------------------------------------------------------
// DELETE FROM name WHERE ( condition ) ;
// UPDATE name SET ( attribute = value , ... ) WHERE ( condition ) ;
// DELETE removes from every relation of that name the rows that satisfy the condition; the
// others keep their order. UPDATE sets, in every relation of that name, each assigned attribute
// of the rows that satisfy the condition: a quoted value by the quoted-literal rule, any other
// as typed. No relation of that name, or no WHERE clause: nothing happens (UPDATE prints the
// look-up's message for a missing name). A statement that reported an error changes nothing.
// Both leave unread what follows the condition's ")" (the ";"), or the tokens from the one that
// failed.

namespace {

// WHERE ( condition ): the condition's tokens, up to the first ")". Without the clause there is
// no condition; an unclosed one is noted (unless quiet: the statement noted an error already).
void readWhereClause(Reading& r, bool quiet) {
  if (!r.tokens.startsWith("WHERE")) return;
  r.record.where = r.tokens.front();
  r.tokens.popFront();
  if (!r.tokens.startsWith("(")) return;
  r.tokens.popFront();
  size_t close = r.tokens.find(")");
  if (close == r.tokens.size()) {
    if (!quiet) r.problem(kMissingParen, {});
    return;
  }
  r.record.hasCondition = true;
  r.record.condition = r.tokens.slice(0, close);
  r.tokens.popFront(close + 1);
}

// The first relation of the name, or what a look-up of a missing name gives (the catalogue's
// first relation, or an empty one), without the look-up's message.
const Relation& subjectOf(const StatementRecord& record, const DBEngine& engine,
                          const Relation& none) {
  if (const Relation* found = engine.firstNamed(record.target)) return *found;
  return engine.catalogue().empty() ? none : engine.catalogue().front();
}

}  // namespace

StatementRecord readDelete(TokenList tokens, const DBEngine& engine) {
  Reading r(tokens);
  if (!r.keyword("FROM", kSyntaxError)) return r.done();
  r.record.target = r.tokens.front();
  r.tokens.popFront();
  r.record.targetStored = engine.isRelation(r.record.target);
  if (r.record.targetStored) readWhereClause(r, false);
  return r.done();
}

TokenList runDelete(const StatementRecord& record, DBEngine& engine) {
  const TokenList rest = restOf(record);
  if (!reportProblems(record, engine) || !record.targetStored || !record.hasCondition) return rest;
  // Every relation's rows are decided before any changes.
  std::vector<Relation*> targets = engine.relationsNamed(record.target);
  std::vector<std::vector<char>> keep;
  bool usable = true;
  for (Relation* target : targets) {
    std::optional<std::vector<char>> rows = conditionRows(record.condition, *target, engine);
    if (!rows) {
      usable = false;
      continue;
    }
    for (char& flag : *rows) flag = !flag;
    keep.push_back(std::move(*rows));
  }
  if (!usable) return rest;
  for (size_t t = 0; t < targets.size(); ++t) targets[t]->keepRows(keep[t]);
  return rest;
}

StatementRecord readUpdate(TokenList tokens, const DBEngine& engine) {
  Reading r(tokens);
  r.record.target = r.tokens.front();
  r.record.targetStored = engine.isRelation(r.record.target);
  if (!r.record.targetStored) r.problem(kNotFound, r.record.target, Problem::Effect::kGoesOn);
  r.tokens.popFront();
  if (!r.keyword("SET", kSyntaxError1)) return r.done();
  // An attribute without "=" is a syntax error that the statement goes on past; it changes
  // nothing then, and an unclosed list or condition after it is not reported.
  bool syntaxError = false;
  if (r.tokens.startsWith("(")) {
    r.tokens.popFront();
    while (!r.tokens.startsWith(")")) {
      if (r.tokens.empty()) {
        if (!syntaxError) r.problem(kMissingParen, {});
        return r.done();  // no condition: nothing is changed
      }
      AssignmentRecord assignment{r.tokens.front(), {}};
      r.tokens.popFront();
      if (r.tokens.startsWith("=")) {
        r.tokens.popFront();
        assignment.value = r.tokens.front();
        r.tokens.popFront();
      } else {
        r.problem(kSyntaxError2, assignment.attribute, Problem::Effect::kGoesOn);
        syntaxError = true;
        r.record.applies = false;
      }
      if (r.tokens.startsWith(",")) r.tokens.popFront();
      r.record.assignments.push_back(assignment);
    }
    r.tokens.popFront();
  }
  readWhereClause(r, syntaxError);
  return r.done();
}

namespace {

// Sets the assigned columns of the chosen rows of every target. Every change that can fail is
// made before any cell changes: a coded column assigned once gets the code of its new text (an
// entry no cell uses may stay) and later has only the chosen cells set; any other column is
// built anew beside the relation and swapped in.
void applyAssignments(DBEngine& engine, const std::vector<AssignmentRecord>& assignments,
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
    for (const AssignmentRecord& assignment : assignments) {
      Relation& target = *targets[t];
      const std::string attribute = std::string(assignment.attribute);
      int column = target.findColumn(attribute);
      std::string text = isQuoted(assignment.value) ? quotedLiteral(assignment.value)
                                                  : std::string(assignment.value);
      const bool assignedOnce =
          std::count_if(assignments.begin(), assignments.end(),
                        [&attribute](const AssignmentRecord& a) { return a.attribute == attribute; }) == 1;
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

TokenList runUpdate(const StatementRecord& record, DBEngine& engine) {
  const TokenList rest = restOf(record);
  if (!reportProblems(record, engine) || !record.hasCondition) return rest;
  const Relation none(kTemp);
  std::vector<std::vector<char>> chosen;
  std::optional<std::vector<char>> rows =
      conditionRows(record.condition, subjectOf(record, engine, none), engine);
  if (!record.applies || !record.targetStored) return rest;
  bool usable = rows.has_value();
  if (rows) chosen.push_back(std::move(*rows));

  std::vector<Relation*> targets = engine.relationsNamed(record.target);
  for (size_t t = 1; t < targets.size(); ++t) {
    rows = conditionRows(record.condition, *targets[t], engine);
    usable = usable && rows.has_value();
    if (rows) chosen.push_back(std::move(*rows));
  }
  if (!usable) return rest;
  // An attribute that some relation of the name lacks: one message for each such name.
  std::vector<std::string> lacking;
  for (const AssignmentRecord& assignment : record.assignments) {
    const std::string attribute(assignment.attribute);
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
  if (missing) return rest;
  applyAssignments(engine, record.assignments, targets, chosen);
  return rest;
}

// ----------------------------------------------------------------------------------------------
// name <- expression ;
// Appends the expression's value to the catalogue under the name, beside any relation that has
// it already. Prints nothing of its own. Leaves unread what follows the expression (the ";").

StatementRecord readQuery(TokenList tokens, const DBEngine&) {
  Reading r(tokens);
  r.record.target = r.tokens.front();
  r.tokens.popFront(2);
  r.record.hasExpression = true;
  r.record.expression = r.tokens;
  return r.done();
}

TokenList runQuery(const StatementRecord& record, DBEngine& engine) {
  ExpressionResult result = expression(record.expression, engine);
  if (engine.statementFailed()) return result.first;
  result.second.setTableName(std::string(record.target));
  engine.createTable(std::move(result.second));
  return result.first;
}

// ----------------------------------------------------------------------------------------------
// The handlers as the dispatcher once called them: a statement's reader, then its runner.

TokenList createCMD(TokenList tokens, DBEngine& engine) {
  return runCreate(readCreate(std::move(tokens), engine), engine);
}
TokenList insertCMD(TokenList tokens, DBEngine& engine) {
  return runInsert(readInsert(std::move(tokens), engine), engine);
}
TokenList deleteCMD(TokenList tokens, DBEngine& engine) {
  return runDelete(readDelete(std::move(tokens), engine), engine);
}
TokenList updateCMD(TokenList tokens, DBEngine& engine) {
  return runUpdate(readUpdate(std::move(tokens), engine), engine);
}
TokenList showCMD(TokenList tokens, DBEngine& engine) {
  return runShow(readShow(std::move(tokens), engine), engine);
}
TokenList exitCMD(TokenList tokens, DBEngine& engine) {
  return runExit(readExit(std::move(tokens), engine), engine);
}
TokenList openCMD(TokenList tokens, DBEngine& engine) {
  return runOpen(readOpen(std::move(tokens), engine), engine);
}
TokenList saveCMD(TokenList tokens, DBEngine& engine) {
  return runSave(readSave(std::move(tokens), engine), engine);
}
TokenList closeCMD(TokenList tokens, DBEngine& engine) {
  return runClose(readClose(std::move(tokens), engine), engine);
}
TokenList query(TokenList tokens, DBEngine& engine) {
  return runQuery(readQuery(std::move(tokens), engine), engine);
}
