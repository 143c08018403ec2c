// The line entry, the statement table and the dispatcher: parse logs a line and splits it,
// par_line applies the ";" rule and hands the tokens to the statement whose row in the table its
// first word names, or to the query. Also the parse records that handlers fill while reading,
// and the runners a front end hands a line to: as a pipe runs it, and as a typed line is
// forgiven.
// The handlers (Statements.cpp), the expression and condition evaluators and the word splitter
// live in files of their own; the texts in Messages.h.

#include "language/Parser.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <new>
#include <stdexcept>
#include <utility>

#include "base/Messages.h"
#include "base/Process.h"
#include "language/Statement.h"
#include "language/Statements.h"

// ==============================================================================================
// Parse records

PRelation::PRelation() : relationName("~") {}
PRelation::PRelation(std::string name) : relationName(std::move(name)) {}
void PRelation::setPRelation(std::string name) { relationName = std::move(name); }
std::string PRelation::getName() const { return relationName; }

PAttribute::PAttribute() : attributeName("~"), attributeType("~"), attributeKey(false), attributeSize(0) {}
void PAttribute::setPAttributeName(std::string name) { attributeName = std::move(name); }
void PAttribute::setPAttributeType(std::string type) { attributeType = std::move(type); }
void PAttribute::setPAttributeKey() { attributeKey = true; }
void PAttribute::setPAttributeSize(int size) { attributeSize = size; }
std::string PAttribute::getPAttribute() const { return attributeName; }
std::string PAttribute::getPAttributeType() const { return attributeType; }
bool PAttribute::getPAttributeKey() const { return attributeKey; }
int PAttribute::getPAttributeSize() const { return attributeSize; }

POperand::POperand() : operandText("~") {}
void POperand::setPOperand(std::string text) { operandText = std::move(text); }
std::string POperand::getPOperand() const { return operandText; }

POp::POp() : opText("~") {}
void POp::setPOp(std::string text) { opText = std::move(text); }
std::string POp::getPOp() const { return opText; }

PComparison::PComparison() = default;
void PComparison::setPComparison(std::string left, std::string opText, std::string right) {
  leftOperand.setPOperand(std::move(left));
  op.setPOp(std::move(opText));
  rightOperand.setPOperand(std::move(right));
}

// ==============================================================================================
// Line entry and dispatcher

TokenList tokenize(std::string_view line) {
  std::vector<std::string_view> words;
  splitWords(line, words);
  return TokenList(std::vector<std::string>(words.begin(), words.end()));
}

namespace {

void parseLine(std::string_view line, DBEngine& engine) {
  StatementState& state = engine.statementState();
  struct Depth {
    size_t& depth;
    explicit Depth(size_t& d) : depth(d) { ++depth; }
    ~Depth() { --depth; }
  } depth(state.lineDepth);
  TokenList tokens;
  try {
    engine.storeCommands(line);
  } catch (const std::bad_alloc&) {
    engine.output().fail(kOutOfMemory);
    return;
  }
  if (runsCommonInsert(line, engine)) return;
  try {
    if (state.words.size() < state.lineDepth) state.words.resize(state.lineDepth);
    // The tokens point into the caller's line, which outlives the statement.
    std::vector<std::string_view>& words = state.words[state.lineDepth - 1];
    words.clear();
    splitWords(line, words);
    tokens = TokenList::borrowing(words);
  } catch (const std::bad_alloc&) {
    engine.output().fail(kOutOfMemory);
    return;
  }
  par_line(std::move(tokens), engine);
}

}  // namespace

void parse(std::string_view line, DBEngine& engine) {
  LineWatch* watch = engine.statementState().lineWatch;
  if (watch != nullptr) watch->before(line);
  parseLine(line, engine);
  if (watch != nullptr) watch->after();
}

Outcome runLine(std::string_view line, DBEngine& engine) {
  Output& out = engine.output();
  out.beginLine(line);
  Outcome outcome;
  try {
    parse(line, engine);
  } catch (const ProgramEnded& end) {
    outcome.kind = Outcome::Kind::kEnded;
    outcome.status = end.status;
    outcome.failure = end.status != 0 ? out.lastFailure() : nullptr;
    return outcome;
  }
  if (const Failure* failure = out.ownFailure()) {
    outcome.kind = Outcome::Kind::kFailed;
    outcome.failure = failure;
  }
  return outcome;
}

TypedOutcome runTypedStatement(std::string_view line, DBEngine& engine,
                               const std::function<void()>& startLine) {
  const size_t logged = engine.commandLog().size();
  // A typed statement stops at its first failure (see StatementState), changes nothing and
  // leaves the log; the lines an OPEN replays go on past theirs, as on a pipe, so only a
  // failure reported outside a replay counts. The program's end ends the line instead.
  struct Forgiving {
    DBEngine& engine;
    const bool endedProcess;
    explicit Forgiving(DBEngine& e) : engine(e), endedProcess(e.endsProcess()) {
      engine.statementState().stopsAtFailure = true;
      engine.setEndsProcess(false);
    }
    ~Forgiving() {
      engine.statementState().stopsAtFailure = false;
      engine.setEndsProcess(endedProcess);
    }
  } forgiving(engine);
  std::ostream& out = engine.out();
  TypedOutcome typed;
  const Outcome outcome = runLine(line, engine);
  switch (outcome.kind) {
    case Outcome::Kind::kRan:
      break;
    case Outcome::Kind::kFailed:
      engine.dropLastCommand();
      startLine();
      out << kFailureAbandoned;
      typed.kind = TypedOutcome::Kind::kFailed;
      typed.failure = *outcome.failure;
      break;
    case Outcome::Kind::kEnded: {
      if (outcome.status == 0) {
        typed.kind = TypedOutcome::Kind::kEnded;
        break;
      }
      // Statements build their results aside: the line that failed leaves the log, and those
      // an OPEN ran before it stay.
      engine.dropLastCommand();
      startLine();
      const bool scriptRan = engine.commandLog().size() - logged > 1;
      if (scriptRan) printStoppedAt(out, engine);
      out << (scriptRan ? kAbandonedScript : kAbandoned);
      typed.kind = TypedOutcome::Kind::kAbandoned;
      if (outcome.failure != nullptr) typed.failure = *outcome.failure;
      break;
    }
  }
  engine.statementState().stoppedAt = ScriptLine();
  return typed;
}

void printStoppedAt(std::ostream& out, const DBEngine& engine) {
  const ScriptLine& at = engine.statementState().stoppedAt;
  if (at.path.empty()) return;
  out << kStoppedAt << printable(at.path) << ':' << at.number << ": " << printable(at.text)
      << '\n';
}

void displayTokenList(const TokenList& tokens) {
  std::cout << "TokenList: \n";
  for (size_t i = 0; i < tokens.size(); ++i) std::cout << tokens[i] << '\n';
}

namespace {

// The statement boundary: a statement that runs out of memory has changed nothing (see
// storage/DBEngine.h), so the session goes on.
template <typename Run>
void runStatement(Run run, DBEngine& engine) {
  StatementScope scope(engine);
  try {
    run();
  } catch (const std::bad_alloc&) {
    engine.output().fail(kOutOfMemory);
  } catch (const std::length_error&) {
    engine.output().fail(kOutOfMemory);
  }
}

const std::vector<StatementForm> kStatementTable = {
    {"CREATE", readCreate, runCreate,
     {{"CREATE TABLE t ( id INTEGER , name VARCHAR(20) ) PRIMARY KEY ( id ) ;", ""}},
     Follows::kCreate, StatementKind::kCreate},
    {"INSERT", readInsert, runInsert,
     {{"INSERT INTO t VALUES FROM ( 1 , \"ann\" ) ;", "text in double quotes, no blanks"},
      {"INSERT INTO t VALUES FROM RELATION select ( id > 1 ) u ;", "rows of an expression"}},
     Follows::kInsert, StatementKind::kInsert},
    {"UPDATE", readUpdate, runUpdate, {{"UPDATE t SET ( name = \"bo\" ) WHERE ( id == 1 ) ;", ""}},
     Follows::kUpdate, StatementKind::kUpdate},
    {"DELETE", readDelete, runDelete, {{"DELETE FROM t WHERE ( id == 1 ) ;", ""}},
     Follows::kDelete, StatementKind::kDelete},
    {"SHOW", readShow, runShow,
     {{"SHOW t ;", "shows a relation"},
      {"SHOW ( t * u ) ;", "an expression's value: ( ) around + - or *"}},
     Follows::kExpression, StatementKind::kShow},
    {StatementForm::kQueryArrow, readQuery, runQuery,
     {{"x <- project ( id ) t ;", "stores the value of an expression as x"}},
     Follows::kExpression, StatementKind::kQuery},
    {"SAVE", readSave, runSave, {{"SAVE s ;", "writes the session's statements to s.txt"}},
     Follows::kScriptName, StatementKind::kSave},
    {"OPEN", readOpen, runOpen, {{"OPEN s ;", "runs the statements of s.txt"}},
     Follows::kScriptName, StatementKind::kOpen},
    {"CLOSE", readClose, runClose, {{"CLOSE t ;", "drops every relation named t"}},
     Follows::kRelationName, StatementKind::kClose},
    {"EXIT", readExit, runExit, {{"EXIT ;", "ends the program; nothing is saved"}},
     Follows::kNothing, StatementKind::kExit},
};

// What par_line prints before it runs a statement, a row of the table each, in one piece.
// Built before the first line is read, so that no statement can run out of memory building it.
const std::vector<std::string> kEchoes = [] {
  std::vector<std::string> echoes;
  for (const StatementForm& statement : kStatementTable) {
    echoes.push_back(statement.isQuery()
                         ? std::string(kPassingQuery)
                         : std::string(kEcho) + std::string(statement.keyword) + "\n");
  }
  return echoes;
}();


}  // namespace

const std::vector<StatementForm>& statementTable() { return kStatementTable; }

const StatementForm* statementFor(const TokenList& tokens) {
  const std::string_view first = tokens.front();
  for (const StatementForm& statement : kStatementTable) {
    if (!statement.isQuery() && TokenList::same(first, statement.keyword)) return &statement;
  }
  for (const StatementForm& statement : kStatementTable) {
    if (statement.isQuery() && tokens.at(1) == statement.keyword) return &statement;
  }
  return nullptr;
}

StatementRecord readLine(const TokenList& tokens, const DBEngine& engine) {
  StatementRecord record;
  record.tokens = tokens;
  if (tokens.empty() || !TokenList::same(tokens[tokens.size() - 1], ";")) {
    record.problems.push_back(
        Problem{kMissingSemicolon, tokens.empty() ? std::string_view() : tokens[tokens.size() - 1],
                Problem::Effect::kStops, kMissingSemicolon});
    return record;
  }
  const StatementForm* statement = statementFor(tokens);
  if (statement == nullptr) {
    record.problems.push_back(Problem{kInvalidLine, tokens.front(), Problem::Effect::kEndsProgram, kInvalidLine});
    return record;
  }
  TokenList rest = tokens;
  if (!statement->isQuery()) rest.popFront();
  record = statement->read(std::move(rest), engine);
  record.form = statement;
  return record;
}

void par_line(TokenList tokens, DBEngine& engine) {
  if (tokens.empty() || !TokenList::same(tokens[tokens.size() - 1], ";")) {
    engine.output().fail(kMissingSemicolon,
                         tokens.empty() ? std::string_view() : tokens[tokens.size() - 1]);
    return;
  }
  if (const StatementForm* statement = statementFor(tokens)) {
    // Straight into the buffer, as every line prints an echo: the console's buffer takes every
    // byte or ends the process.
    engine.output().put(kEchoes[static_cast<size_t>(statement - kStatementTable.data())]);
    if (!statement->isQuery()) tokens.popFront();  // the query's handler reads the whole line
    runStatement(
        [&] {
          StatementRecord record = statement->read(std::move(tokens), engine);
          record.form = statement;
          statement->run(record, engine);
        },
        engine);
    return;
  }
  engine.output().fail(kInvalidLine, tokens.front());
  engine.endProgram(1);
}

namespace {

// The end of the token that starts at i: the first separator at or after it, or the line's end.
// Eight bytes are looked at together where the byte order allows: every separator is below
// 0x21, and the lowest byte below 0x21 of a word is found exactly by the borrow of a
// subtraction, so only those bytes are looked up.
size_t tokenEnd(std::string_view line, size_t i) {
  if constexpr (std::endian::native == std::endian::little) {
    constexpr uint64_t kOnes = 0x0101010101010101u;
    while (i + 8 <= line.size()) {
      uint64_t bytes;
      std::memcpy(&bytes, line.data() + i, 8);
      const uint64_t below = (bytes - 0x21 * kOnes) & ~bytes & (0x80 * kOnes);
      if (below == 0) {
        i += 8;
        continue;
      }
      const size_t at = i + static_cast<size_t>(std::countr_zero(below) / 8);
      if (isSeparator(line[at])) return at;
      i = at + 1;
    }
  }
  while (i < line.size() && !isSeparator(line[i])) ++i;
  return i;
}

// True when text stands in the line at position at.
bool standsAt(std::string_view line, size_t at, std::string_view text) {
  return line.size() - at >= text.size() &&
         std::memcmp(line.data() + at, text.data(), text.size()) == 0;
}

const size_t kInsertEcho = [] {
  size_t row = 0;
  while (kStatementTable[row].keyword != "INSERT") ++row;
  return row;
}();

}  // namespace

// The line as the help and saved scripts write it, one blank between tokens:
//   INSERT INTO name VALUES FROM ( value , value , ... ) ;
// with separators allowed after the ";". Each value is a token of the kind its column of the
// first relation of the name takes, one for each column. That is the case where the general
// path reads the row with no message, so this one prints its echo and hands the same values
// to the same engine entry, at the same statement boundary.
bool runsCommonInsert(std::string_view line, DBEngine& engine) {
  constexpr std::string_view kHead = "INSERT INTO ";
  constexpr std::string_view kValuesFrom = " VALUES FROM ( ";
  if (!line.starts_with(kHead)) return false;
  const size_t nameEnd = tokenEnd(line, kHead.size());
  if (nameEnd == kHead.size() || !standsAt(line, nameEnd, kValuesFrom)) return false;
  const std::string_view name = line.substr(kHead.size(), nameEnd - kHead.size());
  const Relation* target = engine.firstNamed(name);
  if (target == nullptr || target->columns().empty()) return false;
  const std::vector<Attribute>& columns = target->columns();
  std::vector<std::string_view>& row = engine.statementState().row;
  row.clear();
  size_t at = nameEnd + kValuesFrom.size();
  for (size_t c = 0; c < columns.size(); ++c) {
    const size_t end = tokenEnd(line, at);
    const std::string_view value = line.substr(at, end - at);
    if (value.empty() || columns[c].isInteger() == isQuoted(value)) return false;
    constexpr std::string_view kComma = " , ";
    constexpr std::string_view kClose = " ) ;";
    const bool last = c + 1 == columns.size();
    if (!(last ? standsAt(line, end, kClose) : standsAt(line, end, kComma))) return false;
    // A text that ends in its quote is the bytes between the quotes, as quotedLiteralView
    // reads it; others are left to that function.
    std::string_view cell = value;
    if (!columns[c].isInteger()) {
      cell = value.size() > 1 && value.back() == '"' ? value.substr(1, value.size() - 2)
                                                     : quotedLiteralView(value);
    }
    try {
      row.push_back(cell);
    } catch (const std::bad_alloc&) {
      return false;  // the general path reports it
    }
    at = end + (last ? kClose.size() : kComma.size());
  }
  for (; at < line.size(); ++at) {
    if (!isSeparator(line[at])) return false;
  }
  engine.output().put(kEchoes[kInsertEcho]);
  runStatement([&] { engine.insertRow(name, row); }, engine);
  return true;
}
