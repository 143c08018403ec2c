#pragma once
// A statement read once: the record of what its tokens say (what it names, declares, assigns,
// inserts and evaluates, each part as the view of its token in the line, which gives its span)
// and the problems its reading met, in order. A statement runs in two steps: its reader fills
// the record against the catalogue as it stands, changing and printing nothing; its runner
// prints the problems through the engine's output channel, as the statement prints them, and
// applies what was read. The checker and other tools read statements through the same readers.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/TokenList.h"
#include "storage/DBEngine.h"

struct StatementForm;

// A problem met while reading: the text the statement prints for it, the token it concerns
// (a view into the line; empty for none), and what it does to the statement.
struct Problem {
  enum class Effect {
    kStops,       // the statement stops here; nothing of it is applied
    kGoesOn,      // printed, and the statement goes on (where a failure stops a statement,
                  // it stops: see StatementState::stopsAtFailure)
    kEndsProgram, // the program ends with status 1 after the text
  };
  std::string text;
  std::string_view token;
  Effect effect = Effect::kStops;
  // What the problem is: the constant of base/Messages.h its text is (or, for a text built
  // around a name or a number, the constant that says which kind of text it is).
  std::string_view message;
};

// A column of CREATE TABLE as declared.
struct ColumnDeclaration {
  std::string_view name;
  std::string_view typeToken;  // as written: INTEGER or VARCHAR(20)
  std::string type;            // the type's name without its length
  int length = 0;              // the length of a type written name(n)
  bool key = false;
};

// An assignment of UPDATE: attribute = value; value is empty when the "=" was missing.
struct AssignmentRecord {
  std::string_view attribute;
  std::string_view value;  // as typed, quotes included
};

enum class RowsFrom {
  kNone,
  kValues,      // INSERT ... VALUES FROM ( v , ... )
  kExpression,  // INSERT ... VALUES FROM RELATION expression
};

struct StatementRecord {
  // The row of the statement table the line was routed to.
  const StatementForm* form = nullptr;
  // The tokens the statement's reader was given: those after the keyword (the query: the whole
  // line).
  TokenList tokens;
  // Problems in the order the statement prints them.
  std::vector<Problem> problems;
  // The name the statement acts on (the table, the script, the query's target, the relation
  // SHOW shows when it is a stored name); empty for none.
  std::string_view target;
  // Whether target names a stored relation as the reading found the catalogue.
  bool targetStored = false;
  // CREATE TABLE: the columns, and the key list's names as written.
  std::vector<ColumnDeclaration> columns;
  std::vector<std::string_view> keyNames;
  // INSERT: where the rows come from, and for a row of values its value tokens as typed.
  RowsFrom rows = RowsFrom::kNone;
  std::vector<std::string_view> values;
  // UPDATE's assignments.
  std::vector<AssignmentRecord> assignments;
  // DELETE and UPDATE: the condition's tokens between WHERE's parentheses; hasCondition
  // false when there is no usable WHERE clause.
  bool hasCondition = false;
  TokenList condition;
  std::string_view where;  // the WHERE token, when the clause begins
  // SHOW, a query and INSERT ... RELATION: the expression's tokens, from its first to the
  // line's end; hasExpression false for none.
  bool hasExpression = false;
  TokenList expression;
  // False when the statement, as read, changes nothing whatever else it does (an UPDATE with
  // an assignment that lacks its "=" still reads its condition, for the condition's messages).
  bool applies = true;
  // The position in tokens of the first token the reading left unread (once the statement is
  // applied, an expression's reading may leave more).
  size_t unread = 0;

  // True when a problem stopped the reading or ends the program.
  bool stopped() const;
};

// The readers, one a statement of the table (see StatementForm::read): the record of the
// tokens after the keyword (the query: of the whole line) against the catalogue as it stands.
// They print nothing and change nothing.
StatementRecord readCreate(TokenList tokens, const DBEngine& engine);
StatementRecord readInsert(TokenList tokens, const DBEngine& engine);
StatementRecord readUpdate(TokenList tokens, const DBEngine& engine);
StatementRecord readDelete(TokenList tokens, const DBEngine& engine);
StatementRecord readShow(TokenList tokens, const DBEngine& engine);
StatementRecord readQuery(TokenList tokens, const DBEngine& engine);
StatementRecord readSave(TokenList tokens, const DBEngine& engine);
StatementRecord readOpen(TokenList tokens, const DBEngine& engine);
StatementRecord readClose(TokenList tokens, const DBEngine& engine);
StatementRecord readExit(TokenList tokens, const DBEngine& engine);

// The record of a whole line: the statement the dispatcher would route it to, read by its
// reader; a line without the final ";" or that is neither statement nor query has no form and
// the dispatcher's problem.
StatementRecord readLine(const TokenList& tokens, const DBEngine& engine);

// The runners, one a statement: print the record's problems and apply it. Each returns the
// tokens left unread.
TokenList runCreate(const StatementRecord& record, DBEngine& engine);
TokenList runInsert(const StatementRecord& record, DBEngine& engine);
TokenList runUpdate(const StatementRecord& record, DBEngine& engine);
TokenList runDelete(const StatementRecord& record, DBEngine& engine);
TokenList runShow(const StatementRecord& record, DBEngine& engine);
TokenList runQuery(const StatementRecord& record, DBEngine& engine);
TokenList runSave(const StatementRecord& record, DBEngine& engine);
TokenList runOpen(const StatementRecord& record, DBEngine& engine);
TokenList runClose(const StatementRecord& record, DBEngine& engine);
TokenList runExit(const StatementRecord& record, DBEngine& engine);

// Prints the problems through the engine's output and returns false when one of them stopped
// the statement (or the statement stops at its failure); ends the program for one that does.
bool reportProblems(const StatementRecord& record, DBEngine& engine);
