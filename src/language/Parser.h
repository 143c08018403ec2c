#pragma once
// The statement language's entry: the parse records, the tokenizer, the statement table, the
// dispatcher that routes a line to its statement and the runners that return what a line did.
// The handlers are in Statements.h, the expressions in Expression.h, the conditions in
// Conditions.h; relations, the catalogue and the operators belong to the engine.

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/TokenList.h"
#include "base/Values.h"
#include "storage/DBEngine.h"

// ----------------------------------------------------------------------------------------------
// Parse records: what a statement has read, before it hands it to the engine. Every text field
// starts as "~". CREATE TABLE, UPDATE and the query fill PRelation and PAttribute; the
// comparison family (POperand, POp, PComparison) and PRelation::setPRelation are kept as the
// design names them, unused: a condition is read by the condition evaluator (Conditions.h) and
// an expression into its tree (Expression.h).

class PRelation {
 public:
  PRelation();
  explicit PRelation(std::string name);
  void setPRelation(std::string name);
  std::string getName() const;

 private:
  std::string relationName;
};

class PAttribute {
 public:
  PAttribute();
  void setPAttributeName(std::string name);
  void setPAttributeType(std::string type);
  // Marks the column as part of the primary key; there is no way back.
  void setPAttributeKey();
  void setPAttributeSize(int size);
  std::string getPAttribute() const;
  std::string getPAttributeType() const;
  bool getPAttributeKey() const;
  int getPAttributeSize() const;

 private:
  std::string attributeName;
  std::string attributeType;
  bool attributeKey;
  int attributeSize;  // the declared length of a type written name(n)
};

class POperand {
 public:
  POperand();
  void setPOperand(std::string text);
  std::string getPOperand() const;

 private:
  std::string operandText;
};

class POp {
 public:
  POp();
  void setPOp(std::string text);
  std::string getPOp() const;

 private:
  std::string opText;
};

class PComparison {
 public:
  PComparison();
  // Arguments in written order: left operand, operator, right operand.
  void setPComparison(std::string left, std::string op, std::string right);

 private:
  POp op;
  POperand leftOperand;
  POperand rightOperand;
};

// ----------------------------------------------------------------------------------------------
// Line entry and dispatch

// Logs the raw line, splits it and dispatches it. OPEN enters here for each line it replays.
void parse(std::string_view line, DBEngine& engine);

// What running one line did, as a value.
struct Outcome {
  enum class Kind {
    kRan,     // it reported no failure of its own (the scripts it replayed may have)
    kFailed,  // it reported a failure and went on, as statements go on past their failures
    kEnded,   // it ended the program with status (0: EXIT); only where the engine does not
              // end the process itself (DBEngine::setEndsProcess)
  };
  Kind kind = Kind::kRan;
  int status = 0;
  // kFailed: the first failure the line reported outside the scripts it replayed; kEnded: the
  // last failure reported, the one that ended it (null for EXIT). Valid until the next line.
  const Failure* failure = nullptr;
};

// The runner of a front end: runs one line through parse, prints exactly what parse prints,
// and returns what happened.
Outcome runLine(std::string_view line, DBEngine& engine);

// What running a line typed by a person did, as a front end that forgives mistakes runs it
// (the terminal, and the page unless it is asked for a pipe's behaviour): a statement that
// reports a failure stores nothing of what it evaluated, its line leaves the command log, and a
// line says so; an error that ends the program on a pipe abandons the statement instead, and a
// script that OPEN replays stops at the line that met it, the lines before it keeping their
// effect. The lines an OPEN replays go on past their failures, as on a pipe.
struct TypedOutcome {
  enum class Kind {
    kRan,        // no failure was reported
    kFailed,     // a failure was reported; nothing was changed
    kAbandoned,  // an error that ends the program on a pipe; nothing was changed, or a script
                 // stopped there
    kEnded,      // EXIT: the front end ends as it ends
  };
  Kind kind = Kind::kRan;
  // kFailed: the failure; kAbandoned: the one that would have ended the program.
  Failure failure;
};

// The runner of a forgiving front end: runs one typed line through runLine with the statement
// stopping at its first failure and the program's end ending the line instead of the process,
// which says so. startLine starts a new line of the engine's output unless it stands at the
// start of one. Other exceptions (an interrupt) pass through, the line still logged.
TypedOutcome runTypedStatement(std::string_view line, DBEngine& engine,
                               const std::function<void()>& startLine);

// "Stopped at FILE:LINE: the line" for the script line a stopped statement was running;
// nothing when none was.
void printStoppedAt(std::ostream& out, const DBEngine& engine);
// The shortcut of the line entry for the commonest line, a row given to INSERT as the help
// writes it, read without splitting the line. Runs it, as the general path would to the byte,
// and returns true; returns false, having printed and changed nothing, for any other line or
// any row that the general path would refuse with a message. The line is logged already.
bool runsCommonInsert(std::string_view line, DBEngine& engine);
// The whitespace-separated words of a line, in order.
TokenList tokenize(std::string_view line);
// Applies the ";" rule, prints the keyword echo and calls the statement's handler, or the query
// handler when the second token is "<-"; any other line ends the program with status 1.
void par_line(TokenList tokens, DBEngine& engine);
// Diagnosis only: prints "TokenList: " and each token on a line of its own. [unused: kept as
// the design names it]
void displayTokenList(const TokenList& tokens);

// A statement handler: gets the tokens after its keyword (the query handler the whole line) and
// returns the tokens it left unread. The handlers are in language/Statements.h.
using Handler = TokenList (*)(TokenList, DBEngine&);

// ----------------------------------------------------------------------------------------------
// The statement table: one row a statement, read by the dispatcher, by Tab completion and by
// the console's \help. Adding a statement is a row here and its handler.

// What Tab completion offers after a statement's keyword. Completion knows each grammar.
enum class Follows {
  kNothing,
  kRelationName,  // one stored relation name (CLOSE)
  kScriptName,    // one script, a .txt file of the current folder (OPEN, SAVE)
  kExpression,    // an expression (SHOW, and the query after its "<-")
  kCreate,
  kInsert,
  kDelete,
  kUpdate,
};

// A line of the statement's help: the statement as a user types it, and what it does.
struct StatementExample {
  std::string_view line;
  std::string_view note;
};

struct StatementRecord;
// A statement's reader fills its record from the tokens after the keyword (the query's from the
// whole line) against the catalogue, printing and changing nothing; its runner prints the
// record's problems and applies it, returning the tokens left unread. See language/Statement.h.
using Reader = StatementRecord (*)(TokenList, const DBEngine&);
using Runner = TokenList (*)(const StatementRecord&, DBEngine&);

// Which statement a row of the table is, for the tools that treat each in its own way.
enum class StatementKind {
  kCreate, kInsert, kUpdate, kDelete, kShow, kQuery, kSave, kOpen, kClose, kExit,
};

struct StatementForm {
  // The first token; for the query, which has no keyword, its second token "<-".
  std::string_view keyword;
  Reader read;
  Runner run;
  // One or two examples; an unused one has an empty line.
  StatementExample examples[2];
  Follows follows;
  StatementKind kind;
  bool isQuery() const { return keyword == kQueryArrow; }

  static constexpr std::string_view kQueryArrow = "<-";
};

// Every statement, in the order \help lists them. The dispatcher tries every keyword before it
// looks for the query's "<-", so a keyword decides the statement even on a line with a "<-".
const std::vector<StatementForm>& statementTable();
// The row of the table the dispatcher routes a line's tokens to; nullptr for a line that is
// neither a statement nor a query.
const StatementForm* statementFor(const TokenList& tokens);

// The words statements read after their keyword, as typed: CREATE TABLE ... PRIMARY KEY,
// INSERT INTO ... VALUES FROM [RELATION], UPDATE ... SET ... WHERE, DELETE FROM ... WHERE.
namespace statement_words {
inline constexpr std::string_view kTable = "TABLE";
inline constexpr std::string_view kPrimary = "PRIMARY";
inline constexpr std::string_view kKey = "KEY";
inline constexpr std::string_view kInto = "INTO";
inline constexpr std::string_view kValues = "VALUES";
inline constexpr std::string_view kFrom = "FROM";
inline constexpr std::string_view kRelation = "RELATION";
inline constexpr std::string_view kSet = "SET";
inline constexpr std::string_view kWhere = "WHERE";
// Every one of them, for a front end that shows the language's words.
inline constexpr std::string_view kAll[] = {kTable, kPrimary,  kKey, kInto, kValues,
                                            kFrom,  kRelation, kSet, kWhere};
}  // namespace statement_words
