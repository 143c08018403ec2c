#include "Parser.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <utility>

#include "LineReader.h"
#include "Process.h"
#include "RowSet.h"

namespace {

// Texts the user sees. Each lives here once.
const char kMissingSemicolon[] = "ERROR! missing semicolon \n";
const char kEcho[] = "\nPassing the following arguments to dbEngine: \nCommand: ";
const char kPassingQuery[] = "Passing query to dbEngine.\n";
const char kInvalidLine[] = "Not a valid command or query.\n";
const char kSyntaxError[] = "Syntax error!\n";
const char kSyntaxError1[] = "Syntax error! 1\n";
const char kSyntaxError2[] = "Syntax error! 2\n";
const char kSyntaxError3[] = "Syntax error! 3\n";
const char kMissingParen[] = "Syntax error! missing )\n";
const char kBadType[] = "Failure to create: no valid length in the type ";
const char kTriedString[] = "Incorrect type matching. Tried to insert string.\n";
const char kTriedInteger[] = "Incorrect type matching. Tried to insert integer.\n";
const char kTooManyValues[] = "Too many values trying to be inserted. Only insert ";
const char kTooFewValues[] = "Too few values trying to be inserted. ";
const char kValuesShouldBe[] = "The values should be: ";
const char kSaveFailed[] = "Failure to save: could not write ";
const char kAlreadyReplaying[] = " is already being replayed.\n";
const char kTooDeepScripts[] = "Failure to open: scripts nested deeper than 64.\n";
const char kProjectionSyntax[] = "Projection syntax incorrect.\n";
const char kRenameSyntax[] = "Rename syntax incorrect.\n";
const char kTooDeepExpression[] = "Failure to evaluate: the expression is nested too deeply.\n";
const char kNotInteger[] = "Attribute type is not an INTEGER.\n";
const char kBadOperand[] = " is neither an attribute nor a literal.\n";
const char kBadOperator[] = " is not a comparison operator.\n";
const char kBadIntegerLiteral[] = " is not an integer.\n";
const char kIncompleteComparison[] = "Failure to compare: the comparison is incomplete.\n";
const char kFailureToCompare[] = "Failure to compare: ";
const char kNoAttributeToUpdate[] = "Failure to update: the relation has no attribute ";
const char kOutOfMemory[] = "Failure to execute: out of memory; nothing was changed.\n";
const char kTemp[] = "TEMP";

const size_t kMaxScriptDepth = 64;
// Parenthesised operands nest by recursion; past this depth the expression is refused, far
// below what the stack holds.
const int kMaxExpressionDepth = 1000;

// The six white-space characters that separate tokens.
struct BlankTable {
  bool blank[256] = {};
  BlankTable() {
    for (unsigned char c : {' ', '\t', '\n', '\r', '\v', '\f'}) blank[c] = true;
  }
};
const BlankTable kBlanks;

bool isBlank(char c) { return kBlanks.blank[static_cast<unsigned char>(c)]; }

// The standard decimal conversion of a text's prefix: leading white space, an optional sign,
// then digits up to the first other character. No value when there is no digit or the number
// lies outside the 32-bit signed range.
std::optional<int32_t> integerPrefix(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && isBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= text.size() || text[i] < '0' || text[i] > '9') return std::nullopt;
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > int64_t{1} << 31) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > INT32_MAX || value < INT32_MIN) return std::nullopt;
  return static_cast<int32_t>(value);
}

// An optional sign and at least one digit, and nothing else.
bool isDecimalInteger(std::string_view token) {
  size_t i = (token[0] == '+' || token[0] == '-') ? 1 : 0;
  if (i >= token.size()) return false;
  for (; i < token.size(); ++i) {
    if (token[i] < '0' || token[i] > '9') return false;
  }
  return true;
}

bool isQuoted(std::string_view token) { return !token.empty() && token[0] == '"'; }

}  // namespace

std::string quotedLiteral(std::string_view token) {
  size_t last = token.rfind('"');
  if (last == 0 || last == std::string_view::npos) return std::string(token.substr(token.empty() ? 0 : 1));
  return std::string(token.substr(1, last - 1));
}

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
// Tokenizer and dispatcher

namespace {

#if defined(__SSE2__)
// One bit per byte of a 16-byte block: set for the six separators.
inline uint32_t blankMask(const char* p) {
  __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i space = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(' '));
  // '\t' to '\r' are 9 to 13: shifted down by 9 and biased for a signed comparison, they are
  // the bytes below 5.
  __m128i shifted = _mm_sub_epi8(bytes, _mm_set1_epi8(static_cast<char>(9 - 128)));
  __m128i control = _mm_cmplt_epi8(shifted, _mm_set1_epi8(static_cast<char>(5 - 128)));
  return static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(space, control)));
}
#endif

// The words of a line, in order: maximal runs of bytes that are not separators. Blocks of 16
// bytes are classified at once where the processor allows.
void findWords(std::string_view line, std::vector<std::string_view>& words) {
  const char* data = line.data();
  size_t n = line.size();
  size_t i = 0;
  size_t start = 0;
  bool inWord = false;
#if defined(__SSE2__)
  for (; i + 16 <= n; i += 16) {
    uint32_t nonBlank = ~blankMask(data + i) & 0xFFFFu;
    // A word starts or ends wherever a byte differs in kind from the one before it.
    uint32_t edges = (nonBlank ^ ((nonBlank << 1) | (inWord ? 1u : 0u))) & 0xFFFFu;
    while (edges != 0) {
      size_t at = i + static_cast<size_t>(__builtin_ctz(edges));
      edges &= edges - 1;
      if (inWord) {
        words.emplace_back(data + start, at - start);
      } else {
        start = at;
      }
      inWord = !inWord;
    }
  }
#endif
  for (; i < n; ++i) {
    bool blank = kBlanks.blank[static_cast<unsigned char>(data[i])];
    if (!blank && !inWord) {
      start = i;
      inWord = true;
    } else if (blank && inWord) {
      words.emplace_back(data + start, i - start);
      inWord = false;
    }
  }
  if (inWord) words.emplace_back(data + start, n - start);
}

}  // namespace

TokenList tokenize(std::string_view line) {
  std::vector<std::string_view> words;
  findWords(line, words);
  return TokenList(std::vector<std::string>(words.begin(), words.end()));
}

namespace {

// The tokens of a line that the command log holds, pointing into the log's copy.
TokenList tokenizeLogged(std::string_view line) {
  static std::vector<std::string_view> scratch;  // reused, so the list is allocated once
  scratch.clear();
  findWords(line, scratch);
  return TokenList::borrowing(scratch);
}

}  // namespace

void parse(std::string_view line, DBEngine& engine) {
  TokenList tokens;
  try {
    tokens = tokenizeLogged(engine.storeCommands(line));
  } catch (const std::bad_alloc&) {
    std::cout << kOutOfMemory;
    return;
  }
  par_line(std::move(tokens), engine);
}

void displayTokenList(const TokenList& tokens) {
  std::cout << "TokenList: \n";
  for (size_t i = 0; i < tokens.size(); ++i) std::cout << tokens[i] << '\n';
}

namespace {

using Handler = TokenList (*)(TokenList, DBEngine&);

// The statement boundary: a statement that runs out of memory has built nothing into the
// catalogue yet (results are built aside and committed by a move), so the session goes on.
void runStatement(Handler handler, TokenList tokens, DBEngine& engine) {
  try {
    handler(std::move(tokens), engine);
  } catch (const std::bad_alloc&) {
    std::cout << kOutOfMemory;
  } catch (const std::length_error&) {
    std::cout << kOutOfMemory;
  }
}

struct Statement {
  std::string_view keyword;
  Handler handler;
  std::string echo;  // the keyword echo, printed in one piece
};

// Built before the first line is read, so that no statement can run out of memory building it.
const std::vector<Statement> kStatements = [] {
  const std::pair<std::string_view, Handler> table[] = {
      {"INSERT", insertCMD}, {"CREATE", createCMD}, {"DELETE", deleteCMD},
      {"UPDATE", updateCMD}, {"SHOW", showCMD},     {"EXIT", exitCMD},
      {"OPEN", openCMD},     {"SAVE", saveCMD},     {"CLOSE", closeCMD},
  };
  std::vector<Statement> statements;
  for (const auto& [keyword, handler] : table) {
    statements.push_back({keyword, handler, std::string(kEcho) + std::string(keyword) + "\n"});
  }
  return statements;
}();

}  // namespace

void par_line(TokenList tokens, DBEngine& engine) {
  if (tokens.empty() || !TokenList::same(tokens[tokens.size() - 1], ";")) {
    std::cout << kMissingSemicolon;
    return;
  }
  std::string_view first = tokens[0];
  for (const Statement& statement : kStatements) {
    if (TokenList::same(first, statement.keyword)) {
      std::cout.write(statement.echo.data(), static_cast<std::streamsize>(statement.echo.size()));
      tokens.popFront();
      runStatement(statement.handler, std::move(tokens), engine);
      return;
    }
  }
  if (tokens.at(1) == "<-") {
    std::cout << kPassingQuery;
    runStatement(query, std::move(tokens), engine);
    return;
  }
  std::cout << kInvalidLine;
  endProcess(1);
}

// ==============================================================================================
// Statements

namespace {

// The type token of a column: exactly "INTEGER", or name(n) with the length n read by the
// standard conversion right after the first "(" (so "VARCHAR(20" reads 20 as well).
bool readColumnType(std::string_view token, PAttribute& column) {
  if (token == "INTEGER") {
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
  if (!tokens.startsWith("TABLE")) {
    std::cout << kSyntaxError1;
    return tokens;
  }
  tokens.popFront();
  PRelation relation{std::string(tokens.front())};
  tokens.popFront();
  if (!tokens.startsWith("(")) {
    std::cout << kSyntaxError2;
    return tokens;
  }
  tokens.popFront();

  std::vector<PAttribute> columns;
  while (!tokens.startsWith(")")) {
    PAttribute column;
    if (tokens.startsWith(",")) tokens.popFront();
    if (tokens.size() < 2) {
      std::cout << kMissingParen;
      return tokens;
    }
    column.setPAttributeName(std::string(tokens.front()));
    tokens.popFront();
    if (!readColumnType(tokens.front(), column)) {
      std::cout << kBadType << tokens.front() << ".\n";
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
          std::cout << kMissingParen;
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

// "The values should be: " and one line per column: its type, with the length for VARCHAR.
void printExpectedTypes(const Relation& target) {
  std::cout << kValuesShouldBe;
  for (const Attribute& column : target.columns()) {
    std::cout << column.typeRef();
    if (column.typeRef() == "VARCHAR") std::cout << '(' << column.getLength() << ')';
    std::cout << '\n';
  }
}

// The literal form after its "(": one value per column of the target, checked against the
// column's type; a wrong kind of value or too many values end the program with status 1.
TokenList insertLiteralRow(TokenList tokens, const std::string& name, DBEngine& engine) {
  const Relation& target = engine.getTableFromName(name);
  std::vector<std::string> row;
  row.reserve(target.columns().size());
  for (const Attribute& column : target.columns()) {
    if (tokens.empty()) {
      std::cout << kTooFewValues;
      printExpectedTypes(target);
      return tokens;
    }
    std::string_view value = tokens.front();
    if (column.isInteger()) {
      if (isQuoted(value)) {
        std::cout << kTriedString;
        printExpectedTypes(target);
        endProcess(1);
      }
      row.emplace_back(value);
    } else {
      if (!isQuoted(value)) {
        std::cout << kTriedInteger;
        printExpectedTypes(target);
        endProcess(1);
      }
      row.push_back(quotedLiteral(value));
    }
    tokens.popFront();
    if (tokens.startsWith(",")) tokens.popFront();
  }
  if (!tokens.startsWith(")")) {
    std::cout << kTooManyValues << target.getSize() << " values.";
    printExpectedTypes(target);
    endProcess(1);
  }
  engine.insertValues(name, std::move(row));
  tokens.popFront();
  return tokens;
}

}  // namespace

// INSERT INTO name VALUES FROM ( value , ... ) ;
// INSERT INTO name VALUES FROM RELATION expression ;
// Adds the row, or every row of the expression's value, to every relation of that name. A name
// that no relation has gets the look-up's message, and nothing more happens.
TokenList insertCMD(TokenList tokens, DBEngine& engine) {
  if (!tokens.startsWith("INTO")) {
    std::cout << kSyntaxError1;
    return tokens;
  }
  tokens.popFront();
  const std::string name(tokens.front());
  if (!engine.isRelation(name)) {
    engine.getTableFromName(name);  // for its message
    return tokens;
  }
  tokens.popFront();
  if (!tokens.startsWith("VALUES") || tokens.at(1) != "FROM") {
    std::cout << kSyntaxError2;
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
    engine.insertRelation(name, result.second);
    return result.first;
  }
  std::cout << kSyntaxError3 << kSyntaxError2;
  return tokens;
}

// SHOW name ;  or  SHOW expression ;
// Displays the first relation of that name, or the value of the expression, which is not kept.
TokenList showCMD(TokenList tokens, DBEngine& engine) {
  if (engine.isRelation(tokens.front())) {
    engine.getTableFromName(tokens.front()).display();
    tokens.popFront();
    return tokens;
  }
  ExpressionResult result = expression(std::move(tokens), engine);
  result.second.display();
  return result.first;
}

// SAVE name ;
// Writes the script name.txt from the command log. More than two tokens get "Syntax error!",
// and the file is written all the same.
TokenList saveCMD(TokenList tokens, DBEngine& engine) {
  if (tokens.size() > 2) std::cout << kSyntaxError;
  std::string error;
  if (!engine.save(std::string(tokens.front()), &error)) {
    std::cout << kSaveFailed << tokens.front() << ".txt (" << error << ").\n";
  }
  tokens.popFront();
  return tokens;
}

namespace {

// Closes a descriptor when the replay ends, however it ends.
struct FileCloser {
  int fd;
  ~FileCloser() { ::close(fd); }
};

struct ReplayScope {
  DBEngine& engine;
  ~ReplayScope() { engine.endReplay(); }
};

}  // namespace

// OPEN name ;
// Replays name.txt line by line through parse, with no prompts. A missing file is silent; a
// script that is being replayed already, or a nesting deeper than the limit, is refused.
TokenList openCMD(TokenList tokens, DBEngine& engine) {
  if (tokens.size() > 2) std::cout << kSyntaxError;
  const std::string path = std::string(tokens.front()) + ".txt";
  // A name with a NUL byte names no file; cut at the NUL it would name another one.
  if (path.find('\0') != std::string::npos) return tokens;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return tokens;
  FileCloser closer{fd};
  struct stat info;
  if (::fstat(fd, &info) != 0) return tokens;
  ScriptId id{info.st_dev, info.st_ino, std::string()};
  std::unique_ptr<char, void (*)(void*)> canonical(::realpath(path.c_str(), nullptr), std::free);
  if (canonical) id.path = canonical.get();
  if (engine.isReplaying(id)) {
    std::cout << "Failure to open: " << path << kAlreadyReplaying;
    return tokens;
  }
  if (engine.replayDepth() >= kMaxScriptDepth) {
    std::cout << kTooDeepScripts;
    return tokens;
  }
  engine.beginReplay(id);
  ReplayScope scope{engine};
  LineReader reader(fd, false);
  std::string_view line;
  while (reader.readLine(line)) parse(line, engine);
  return tokens;
}

// CLOSE name ;
// Removes every relation of that name. More than three tokens get "Syntax error!" first.
TokenList closeCMD(TokenList tokens, DBEngine& engine) {
  if (tokens.size() > 3) std::cout << kSyntaxError;
  engine.deleteRelation(tokens.front());
  tokens.popFront();
  return tokens;
}

// EXIT ;
// Ends the program with status 0; nothing is saved.
TokenList exitCMD(TokenList tokens, DBEngine& engine) {
  (void)tokens;
  (void)engine;
  endProcess(0);
}

namespace {

// WHERE ( condition ): the condition's tokens, up to the first ")". Without the clause there is
// no condition; an unclosed one is reported (unless the statement reported an error already).
std::optional<TokenList> readWhereClause(TokenList& tokens, bool quiet) {
  if (!tokens.startsWith("WHERE")) return std::nullopt;
  tokens.popFront();
  if (!tokens.startsWith("(")) return std::nullopt;
  tokens.popFront();
  size_t close = tokens.find(")");
  if (close == tokens.size()) {
    if (!quiet) std::cout << kMissingParen;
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
// their order. No relation of that name, or no WHERE clause: nothing happens, silently.
TokenList deleteCMD(TokenList tokens, DBEngine& engine) {
  if (!tokens.startsWith("FROM")) {
    std::cout << kSyntaxError;
    return tokens;
  }
  tokens.popFront();
  const std::string name(tokens.front());
  tokens.popFront();
  if (!engine.isRelation(name)) return tokens;
  std::optional<TokenList> where = readWhereClause(tokens, false);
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
  for (size_t t = 0; t < targets.size(); ++t) {
    for (Attribute& column : targets[t]->mutableColumns()) column.keepCells(keep[t]);
  }
  return tokens;
}

namespace {

// The assignment list after "SET (": attribute = value, commas optional. Sets syntaxError for
// an attribute without "=". Returns false when the list runs out before its ")".
bool readAssignments(TokenList& tokens, std::vector<Assignment>& assignments, bool& syntaxError) {
  while (!tokens.startsWith(")")) {
    if (tokens.empty()) {
      if (!syntaxError) std::cout << kMissingParen;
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
      std::cout << kSyntaxError2;
      syntaxError = true;
    }
    if (tokens.startsWith(",")) tokens.popFront();
    assignments.push_back(std::move(assignment));
  }
  tokens.popFront();
  return true;
}

// Sets the assigned columns of the chosen rows of every target. Every new cell is made before
// the first one is put in place, so running out of memory changes nothing.
void applyAssignments(const std::vector<Assignment>& assignments,
                      const std::vector<Relation*>& targets,
                      const std::vector<std::vector<char>>& chosen) {
  struct Change {
    Attribute* column;
    const std::vector<char>* rows;
    std::vector<std::string> cells;
  };
  std::vector<Change> changes;
  for (size_t t = 0; t < targets.size(); ++t) {
    size_t count = 0;
    for (char flag : chosen[t]) count += flag != 0;
    for (const Assignment& assignment : assignments) {
      Relation& target = *targets[t];
      Attribute& column = target.mutableColumns()[target.findColumn(assignment.attribute.getPAttribute())];
      std::string text = isQuoted(assignment.value) ? quotedLiteral(assignment.value) : assignment.value;
      changes.push_back(Change{&column, &chosen[t], std::vector<std::string>(count, text)});
    }
  }
  for (Change& change : changes) {
    size_t next = 0;
    for (size_t row = 0; row < change.rows->size(); ++row) {
      if ((*change.rows)[row]) change.column->swapCell(static_cast<int>(row), change.cells[next++]);
    }
  }
}

}  // namespace

// UPDATE name SET ( attribute = value , ... ) WHERE ( condition ) ;
// In every relation of that name, sets each assigned attribute of the rows that satisfy the
// condition: a quoted value by the quoted-literal rule, any other as typed. Prints nothing on
// success; a statement that reported an error, or names no relation, changes nothing.
TokenList updateCMD(TokenList tokens, DBEngine& engine) {
  const std::string name(tokens.front());
  const bool found = engine.isRelation(name);
  const Relation& subject = engine.getTableFromName(name);
  tokens.popFront();
  if (!tokens.startsWith("SET")) {
    std::cout << kSyntaxError1;
    return tokens;
  }
  tokens.popFront();
  std::vector<Assignment> assignments;
  bool syntaxError = false;
  if (tokens.startsWith("(")) {
    tokens.popFront();
    if (!readAssignments(tokens, assignments, syntaxError)) return tokens;
  }
  std::optional<TokenList> where = readWhereClause(tokens, syntaxError);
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
        std::cout << kNoAttributeToUpdate << attribute << ".\n";
        lacking.push_back(attribute);
      }
      break;
    }
  }
  bool missing = !lacking.empty();
  if (missing) return tokens;
  applyAssignments(assignments, targets, chosen);
  return tokens;
}

// ==============================================================================================
// Expressions

namespace {

// The value of an expression while it is evaluated: a relation of the catalogue read in place,
// or a relation of its own. Stored relations are only ever read through it.
struct Value {
  const Relation* stored = nullptr;
  Relation owned{kTemp};

  static Value of(const Relation& relation) {
    Value v;
    v.stored = &relation;
    return v;
  }
  static Value of(Relation&& relation) {
    Value v;
    v.owned = std::move(relation);
    return v;
  }
  const Relation& get() const { return stored != nullptr ? *stored : owned; }
  // The relation as a value of its own: a copy of a stored relation, else the owned one.
  Relation take() { return stored != nullptr ? Relation(*stored) : std::move(owned); }
};

struct Evaluated {
  TokenList rest;
  Value value;
};

// Thrown when parentheses nest past kMaxExpressionDepth; caught where the evaluation began.
struct ExpressionTooDeep {};

Evaluated evaluate(TokenList tokens, DBEngine& engine, int depth);

Evaluated emptyTemp(TokenList rest) { return Evaluated{std::move(rest), Value()}; }

Relation applyOperator(char op, Value& left, const Value& right, DBEngine& engine) {
  const Relation& second = right.get();
  switch (op) {
    case '+':
      return left.stored != nullptr ? engine.setUnion(*left.stored, second)
                                    : engine.setUnion(std::move(left.owned), second);
    case '-':
      return left.stored != nullptr ? engine.setDiff(*left.stored, second)
                                    : engine.setDiff(std::move(left.owned), second);
    default:
      return engine.crossProduct(left.get(), second);
  }
}

// left [ operator right ]: left is a stored name, or "(" and a name looked up as it stands;
// right is a stored name or a "(" that opens another such operation. One operator a level.
Evaluated evalOperation(TokenList tokens, DBEngine& engine, int depth) {
  Value left;
  if (engine.isRelation(tokens.front())) {
    left = Value::of(engine.getTableFromName(tokens.front()));
    tokens.popFront();
  } else if (tokens.startsWith("(")) {
    tokens.popFront();
    if (tokens.empty()) return emptyTemp(tokens);
    left = Value::of(engine.getTableFromName(tokens.front()));
    tokens.popFront();
  } else {
    return emptyTemp(tokens);
  }

  std::string_view op = tokens.front();
  if (op != "+" && op != "-" && op != "*") return Evaluated{tokens, std::move(left)};
  const char opChar = op[0];
  tokens.popFront();
  Value right;
  if (engine.isRelation(tokens.front())) {
    right = Value::of(engine.getTableFromName(tokens.front()));
  } else if (tokens.startsWith("(")) {
    right = evaluate(tokens, engine, depth + 1).value;
  } else {
    return emptyTemp(tokens);
  }
  return Evaluated{tokens, Value::of(applyOperator(opChar, left, right, engine))};
}

// select ( condition ) operand, where operand is a stored name or a "(" operation.
Evaluated evalSelect(TokenList tokens, DBEngine& engine, int depth) {
  tokens.popFront();
  if (!tokens.startsWith("(")) return emptyTemp(tokens);
  tokens.popFront();
  size_t close = tokens.find(")");
  if (close == tokens.size()) return emptyTemp(tokens.slice(close, close));
  TokenList conditionTokens = tokens.slice(0, close);
  tokens.popFront(close + 1);
  if (engine.isRelation(tokens.front())) {
    Relation selected = condition(conditionTokens, engine.getTableFromName(tokens.front()), engine);
    tokens.popFront();
    return Evaluated{tokens, Value::of(std::move(selected))};
  }
  if (tokens.startsWith("(")) {
    Evaluated inner = evaluate(tokens, engine, depth + 1);
    Relation selected = condition(conditionTokens, inner.value.get(), engine);
    tokens.popFront();
    return Evaluated{tokens, Value::of(std::move(selected))};
  }
  return emptyTemp(tokens);
}

// project ( names ) operand; the names keep their commas, which name no column.
Evaluated evalProject(TokenList tokens, DBEngine& engine, int depth) {
  tokens.popFront();
  if (!tokens.startsWith("(")) {
    std::cout << kProjectionSyntax;
    endProcess(1);
  }
  tokens.popFront();
  size_t close = tokens.find(")");
  if (close == tokens.size()) return emptyTemp(tokens.slice(close, close));
  std::vector<std::string> names = tokens.slice(0, close).toVector();
  tokens.popFront(close + 1);
  if (engine.isRelation(tokens.front())) {
    Relation projected = engine.projection(names, engine.getTableFromName(tokens.front()));
    tokens.popFront();
    return Evaluated{tokens, Value::of(std::move(projected))};
  }
  if (tokens.startsWith("(")) {
    Evaluated inner = evaluate(tokens, engine, depth + 1);
    Relation projected = engine.projection(names, inner.value.get());
    return Evaluated{std::move(inner.rest), Value::of(std::move(projected))};
  }
  return emptyTemp(tokens);
}

// rename ( names ) operand; one "," before a name is passed over. The operand may be a stored
// name or "(" followed by any expression.
Evaluated evalRename(TokenList tokens, DBEngine& engine, int depth) {
  tokens.popFront();
  if (!tokens.startsWith("(")) {
    std::cout << kRenameSyntax;
    endProcess(1);
  }
  tokens.popFront();
  std::vector<std::string> names;
  while (!tokens.startsWith(")")) {
    if (tokens.startsWith(",")) tokens.popFront();
    if (tokens.empty()) return emptyTemp(tokens);
    names.emplace_back(tokens.front());
    tokens.popFront();
  }
  tokens.popFront();
  Relation renamed(kTemp);
  if (engine.isRelation(tokens.front())) {
    renamed = engine.getTableFromName(tokens.front());
    tokens.popFront();
  } else if (tokens.startsWith("(")) {
    tokens.popFront();
    renamed = evaluate(tokens, engine, depth + 1).value.take();
    tokens.popFront();
  } else {
    return emptyTemp(tokens);
  }
  engine.renameInPlace(names, renamed);
  return Evaluated{tokens, Value::of(std::move(renamed))};
}

Evaluated evaluate(TokenList tokens, DBEngine& engine, int depth) {
  if (depth > kMaxExpressionDepth) throw ExpressionTooDeep{};
  std::string_view first = tokens.front();
  if (first == "select") return evalSelect(std::move(tokens), engine, depth);
  if (first == "project") return evalProject(std::move(tokens), engine, depth);
  if (first == "rename") return evalRename(std::move(tokens), engine, depth);
  return evalOperation(std::move(tokens), engine, depth);
}

// Evaluates a whole expression; one nested too deeply is refused with a message.
Evaluated evaluateExpression(TokenList tokens, DBEngine& engine) {
  try {
    return evaluate(std::move(tokens), engine, 0);
  } catch (const ExpressionTooDeep&) {
    std::cout << kTooDeepExpression;
    return emptyTemp(TokenList());
  }
}

}  // namespace

ExpressionResult expression(TokenList tokens, DBEngine& engine) {
  Evaluated result = evaluateExpression(std::move(tokens), engine);
  return ExpressionResult(std::move(result.rest), result.value.take());
}

// name <- expression ;
// Appends the expression's value to the catalogue under the name, beside any relation that has
// it already. Prints nothing of its own.
TokenList query(TokenList tokens, DBEngine& engine) {
  PRelation target{std::string(tokens.front())};
  tokens.popFront(2);
  Evaluated result = evaluateExpression(std::move(tokens), engine);
  Relation value = result.value.take();
  value.setTableName(target.getName());
  engine.createTable(std::move(value));
  return result.rest;
}

// ==============================================================================================
// Conditions
//
// A condition is read once into a plan, printing its messages in token order (and ending the
// program on a type error) before any row is looked at, exactly as a comparison-by-comparison
// evaluation would. The plan is then run over row positions of the one input relation: "&&"
// narrows the rows the rest of the condition sees, "||" runs the rest over the same rows as
// its left side and unites the two.

namespace {

enum class CompareOp { kEqual, kNotEqual, kGreaterEqual, kLessEqual, kGreater, kLess, kUnknown };

struct Comparison {
  bool keepsAll = false;  // removes no row: a bad operand, operator or literal, or no column
  CompareOp op = CompareOp::kUnknown;
  int left = -1;
  int right = -1;  // a column, or -1 for the literal
  std::string literal;
  int32_t literalValue = 0;
};

struct ConditionPlan {
  std::vector<Comparison> comparisons;
  std::vector<char> connectives;  // after comparison k: '&' or '|'
};

CompareOp readOperator(std::string_view token) {
  if (token == "==") return CompareOp::kEqual;
  if (token == "!=") return CompareOp::kNotEqual;
  if (token == ">=") return CompareOp::kGreaterEqual;
  if (token == "<=") return CompareOp::kLessEqual;
  if (token == ">") return CompareOp::kGreater;
  if (token == "<") return CompareOp::kLess;
  return CompareOp::kUnknown;
}

bool isOrdering(CompareOp op) {
  return op != CompareOp::kEqual && op != CompareOp::kNotEqual && op != CompareOp::kUnknown;
}

// Reads one comparison from the front of tokens, printing its messages.
Comparison readComparison(TokenList& tokens, const Relation& relation) {
  Comparison c;
  if (tokens.size() < 3) {
    std::cout << kIncompleteComparison;
    c.keepsAll = true;
    tokens.popFront(tokens.size());
    return c;
  }
  c.left = relation.findColumn(tokens.front());
  if (c.left < 0) relation.getAttributeByName(tokens.front());  // for its message
  tokens.popFront();
  std::string_view opToken = tokens.front();
  c.op = readOperator(opToken);
  if (c.op == CompareOp::kUnknown) {
    std::cout << kFailureToCompare << opToken << kBadOperator;
    c.keepsAll = true;
  }
  tokens.popFront();

  std::string_view operand = tokens.front();
  bool operandOk = true;
  if (relation.isAttribute(operand)) {
    c.right = relation.findColumn(operand);
    tokens.popFront();
  } else if (isQuoted(operand)) {
    c.literal = quotedLiteral(operand);
    tokens.popFront();
  } else if (isDecimalInteger(operand)) {
    c.literal = std::string(operand);
    tokens.popFront();
  } else {
    // Left in place: the condition ends here unless it is a connective.
    std::cout << kFailureToCompare << operand << kBadOperand;
    c.keepsAll = true;
    operandOk = false;
  }

  if (operandOk && isOrdering(c.op)) {
    bool leftInteger = c.left >= 0 && relation.column(c.left).isInteger();
    bool rightInteger = c.right < 0 || relation.column(c.right).isInteger();
    if (!leftInteger || !rightInteger) {
      std::cout << kNotInteger;
      endProcess(1);
    }
    if (c.right < 0) {
      std::optional<int32_t> value = integerPrefix(c.literal);
      if (value) {
        c.literalValue = *value;
      } else {
        std::cout << kFailureToCompare << operand << kBadIntegerLiteral;
        c.keepsAll = true;
      }
    }
  }
  // A column the relation lacks has no cells, so its comparison removes nothing.
  if (c.left < 0) c.keepsAll = true;
  return c;
}

ConditionPlan readCondition(TokenList tokens, const Relation& relation) {
  ConditionPlan plan;
  for (;;) {
    plan.comparisons.push_back(readComparison(tokens, relation));
    if (tokens.startsWith("&&")) {
      plan.connectives.push_back('&');
    } else if (tokens.startsWith("||")) {
      plan.connectives.push_back('|');
    } else {
      break;
    }
    tokens.popFront();
  }
  return plan;
}

bool ordered(CompareOp op, int32_t l, int32_t r) {
  switch (op) {
    case CompareOp::kGreaterEqual: return l >= r;
    case CompareOp::kLessEqual: return l <= r;
    case CompareOp::kGreater: return l > r;
    default: return l < r;
  }
}

// The rows of `rows` (positions in relation, ascending) that pass the comparison, in order.
std::vector<int> filterRows(const Comparison& c, const Relation& relation, const std::vector<int>& rows) {
  if (c.keepsAll) return rows;
  std::vector<int> kept;
  kept.reserve(rows.size());
  const Attribute& left = relation.column(c.left);
  const Attribute* right = c.right >= 0 ? &relation.column(c.right) : nullptr;
  for (size_t k = 0; k < rows.size(); ++k) {
    if ((k & 0xFFFF) == 0) checkInterrupt();
    int row = rows[k];
    const std::string& l = left.cell(row);
    bool pass;
    if (c.op == CompareOp::kEqual || c.op == CompareOp::kNotEqual) {
      const std::string& r = right != nullptr ? right->cell(row) : c.literal;
      pass = (l == r) == (c.op == CompareOp::kEqual);
    } else {
      // A cell with no integer value fails an ordering.
      std::optional<int32_t> lv = integerPrefix(l);
      std::optional<int32_t> rv = right != nullptr ? integerPrefix(right->cell(row)) : c.literalValue;
      pass = lv && rv && ordered(c.op, *lv, *rv);
    }
    if (pass) kept.push_back(row);
  }
  return kept;
}

// The forward pass: for each comparison, the rows it keeps out of the rows it is given. The
// rows given to comparison k + 1 are those kept by k after "&&", and those given to k after
// "||". Only the kept rows of "||" levels are needed afterwards.
struct ForwardPass {
  std::vector<std::vector<int>> orLeft;  // kept rows of each comparison followed by "||"
  std::vector<int> last;                 // kept rows of the last comparison
};

ForwardPass runForward(const ConditionPlan& plan, const Relation& relation) {
  ForwardPass pass;
  std::vector<int> given(static_cast<size_t>(relation.rowCount()));
  for (size_t i = 0; i < given.size(); ++i) given[i] = static_cast<int>(i);
  for (size_t k = 0; k < plan.comparisons.size(); ++k) {
    std::vector<int> kept = filterRows(plan.comparisons[k], relation, given);
    if (k == plan.connectives.size()) {
      pass.last = std::move(kept);
    } else if (plan.connectives[k] == '&') {
      given = std::move(kept);
    } else {
      pass.orLeft.push_back(std::move(kept));
    }
  }
  return pass;
}

// Rows of left, then the rows of right that equal no row held so far: the order and the
// duplicates of a union.
std::vector<int> uniteRows(const Relation& relation, std::vector<int> left, const std::vector<int>& right) {
  std::vector<uint64_t> leftHashes = rowHashes(relation, left);
  std::vector<uint64_t> rightHashes = rowHashes(relation, right);
  RowSet held(relation, relation, left.size() + right.size());
  for (size_t k = 0; k < left.size(); ++k) {
    if ((k & 0xFFFF) == 0) checkInterrupt();
    if (k + kPrefetchDistance < left.size()) held.prefetch(leftHashes[k + kPrefetchDistance]);
    held.insert(0, left[k], leftHashes[k]);
  }
  for (size_t k = 0; k < right.size(); ++k) {
    if ((k & 0xFFFF) == 0) checkInterrupt();
    if (k + kPrefetchDistance < right.size()) held.prefetch(rightHashes[k + kPrefetchDistance]);
    if (held.insert(0, right[k], rightHashes[k])) left.push_back(right[k]);
  }
  return left;
}

// Both ascending; the ascending positions in either.
std::vector<int> mergeRows(const std::vector<int>& a, const std::vector<int>& b) {
  std::vector<int> out;
  out.reserve(a.size() + b.size());
  std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  return out;
}

}  // namespace

Relation condition(TokenList tokens, const Relation& relation, DBEngine& engine) {
  (void)engine;
  ConditionPlan plan = readCondition(std::move(tokens), relation);
  ForwardPass pass = runForward(plan, relation);
  std::vector<int> rows = std::move(pass.last);
  for (size_t k = pass.orLeft.size(); k-- > 0;) rows = uniteRows(relation, std::move(pass.orLeft[k]), rows);
  return gatherRows(relation, rows, pass.orLeft.empty() ? relation.nameRef() : kTemp);
}

std::optional<std::vector<char>> conditionRows(TokenList tokens, const Relation& relation,
                                               DBEngine& engine) {
  (void)engine;
  ConditionPlan plan = readCondition(std::move(tokens), relation);
  for (const Comparison& c : plan.comparisons) {
    if (c.keepsAll) return std::nullopt;
  }
  ForwardPass pass = runForward(plan, relation);
  std::vector<int> rows = std::move(pass.last);
  for (size_t k = pass.orLeft.size(); k-- > 0;) rows = mergeRows(pass.orLeft[k], rows);
  std::vector<char> chosen(static_cast<size_t>(relation.rowCount()), 0);
  for (int row : rows) chosen[row] = 1;
  return chosen;
}
