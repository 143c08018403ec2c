#pragma once
// Selection conditions: comparisons joined by "&&" and "||", which group to the right, over the
// rows of one relation. "==" and "!=" compare text; the four orderings compare INTEGER columns
// as integers. Whether a word names an attribute decides how a comparison reads, so a
// condition is read against the relation it filters, once, before any row is looked at; its
// messages come in token order.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/TokenList.h"
#include "language/Statement.h"
#include "storage/DBEngine.h"

enum class CompareOp { kEqual, kNotEqual, kGreaterEqual, kLessEqual, kGreater, kLess, kUnknown };

// One comparison of a condition as it was read against the relation's columns.
struct Comparison {
  bool keepsAll = false;  // removes no row: a bad operand, operator or literal, or no column
  CompareOp op = CompareOp::kUnknown;
  int left = -1;   // the left column, or -1 when the relation lacks it
  int right = -1;  // the right column, or -1 for the literal
  std::string literal;  // the literal's text (a quoted one without its quotes)
  int32_t literalValue = 0;  // an ordering's literal as an integer
  // The comparison's tokens, as views into the line (empty where it was cut short).
  std::string_view leftToken;
  std::string_view opToken;
  std::string_view rightToken;
};

// A condition read once: its comparisons, the connectives between them, and the problems the
// reading met, in the order they are printed.
struct ConditionPlan {
  std::vector<Comparison> comparisons;
  std::vector<char> connectives;  // after comparison k: '&' or '|'
  std::vector<Problem> problems;
  bool endsProgram = false;  // an ordering on a column that is not INTEGER: the reading stopped
  size_t read = 0;           // the tokens read; any after them are not
};

// The plan of a condition's tokens (without parentheses) over relation's columns. Prints nothing.
ConditionPlan readConditionPlan(TokenList tokens, const Relation& relation);

// The rows of relation that satisfy the condition (its tokens only, without parentheses), in
// the order a selection keeps them. The relation itself is never changed. An ordering on a
// column that is not "INTEGER" prints a message and ends the program with status 1.
Relation condition(TokenList tokens, const Relation& relation, DBEngine& engine);

// One flag per row of relation: set when the row satisfies the condition. Prints exactly what
// condition prints for the same tokens. When the condition reported a problem (an operand,
// operator or literal it could not use, a column the relation lacks, a comparison cut short)
// there is no answer: a statement that changes rows must not take "removes no row" as "every
// row satisfies it".
std::optional<std::vector<char>> conditionRows(TokenList tokens, const Relation& relation,
                                               DBEngine& engine);

// True when select ( tokens ) over the cross product operands[0] * ( operands[1] * ( ... ) )
// runs as a join: at the condition's top level of "&&" an "==" compares a column of one operand
// with a column of another, and reading the condition would not end the program. Prints nothing.
bool joinsProduct(TokenList tokens, const std::vector<const Relation*>& operands);
// The value of select ( tokens ) over that product, for a condition that joinsProduct: what
// condition gives over the product built, and what it prints, but found by a join
// (storage/Join.h) without building the product.
Relation joinCondition(TokenList tokens, const std::vector<const Relation*>& operands,
                       DBEngine& engine);

// What reading a condition meets, each at a token position of the condition, in token order:
// what the run reports for the condition, before any row is looked at.
struct ConditionProblem {
  enum class Kind {
    kIncomplete,         // fewer than three tokens left for a comparison; they are passed over
    kNoSuchColumn,       // the left operand names no column: the comparison removes no row
    kBadOperator,        // no comparison operator: the comparison removes no row
    kBadOperand,         // the right operand is neither an attribute nor a literal; it is left
                         // unread, so the condition ends there unless it is a connective
    kNotInteger,         // an ordering whose operands are not both INTEGER: the program ends
    kBadIntegerLiteral,  // an ordering's literal that is no integer: the comparison removes no row
  };
  Kind kind;
  size_t position;
  bool endsProgram() const { return kind == Kind::kNotInteger; }
};

struct ConditionReading {
  std::vector<ConditionProblem> problems;  // the last one, when it ends the program, ends them
  size_t read = 0;                         // the tokens read; any after them are not
};

// Reads a condition (its tokens only, without parentheses) against relation as condition and
// conditionRows read it, and says what it meets, printing nothing.
ConditionReading readConditionProblems(TokenList tokens, const Relation& relation);

// The six comparison operators' tokens.
std::vector<std::string_view> comparisonOperators();
// The connectives that join comparisons: "&&" keeps a row that satisfies both sides, "||" one
// that satisfies either.
inline constexpr std::string_view kAndConnective = "&&";
inline constexpr std::string_view kOrConnective = "||";
