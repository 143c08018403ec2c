#pragma once
// Relational-algebra expressions: the operator table, the reader that turns the tokens of an
// expression into a tree, and the evaluator that walks the tree. An expression is read once;
// evaluation, the page's drawing of it and Tab completion all take that one reading.
//
// The grammar, a level at a time (every level is read where its first token stands):
//   prefix operator:  select ( condition ) operand   project ( names ) operand
//                     rename ( names ) operand
//   operation:        left [ infix-operator right ]          infix operators: + - *
// where operand is a stored relation's name or a "(" that opens an operation (after rename
// any level), left is a stored name or "(" and a name looked up as it stands, and right is a
// stored name or a "(" that opens another operation. Each level holds one operator, so chains
// nest to the right; tokens after the last operand read are left over. Tokens that fit no form
// give an empty relation "TEMP", silently.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/Messages.h"
#include "base/TokenList.h"
#include "storage/DBEngine.h"

class ExpressionTree;
struct ExpressionValue;

// ----------------------------------------------------------------------------------------------
// The operator table: one row an operator, read by the reader and the evaluator, by the
// console's \help, by Tab completion and by the page. Adding an operator is a row here and the
// engine function it applies.

enum class OperatorForm {
  kPrefix,  // keyword ( list ) operand
  kInfix,   // left token right
};

// How a prefix operator reads its list after the "(".
enum class ListReading {
  kUpToParen,       // every token up to the first ")" (a condition; names with their commas)
  kSkippingCommas,  // one "," before each entry is passed over, up to a ")" that is no entry
};

// Where the reading of a prefix operator over a "(" operand ends: what it leaves unread.
enum class OperandRest {
  kAfterParen,        // the "(" alone is taken
  kAfterInner,        // what the operand's own reading left
  kAfterParenAndOne,  // the "(" and the one token after it
};

// What Tab completion offers inside a prefix operator's list.
enum class ListOffers {
  kConditionTerms,  // an attribute where a comparison or its right side begins
  kAttributeNames,  // any attribute of the operands
};

struct OperatorRow {
  std::string_view token;  // the keyword or operator token, exactly as typed
  OperatorForm form;

  // Prefix operators only.
  ListReading list;
  ListOffers offers;
  // Printed when no "(" follows the keyword, and the program then ends with status 1; with
  // none the value is an empty "TEMP".
  const char* missingParen;
  // A "(" operand may open any level (else only an operation).
  bool anyLevelInParens;
  OperandRest rest;
  // The engine function: the value of the operator over its operand's value.
  Relation (*applyPrefix)(const ExpressionTree& tree, size_t node, ExpressionValue& operand,
                          DBEngine& engine);

  // Infix operators only: the engine function over the left and the right operand's values.
  Relation (*applyInfix)(ExpressionValue& left, const ExpressionValue& right, DBEngine& engine);
  // An infix operator whose chains nested to the right, left op ( left op ( ... op right ) ),
  // are evaluated in one step: the value of the whole chain over its operands' values, the same
  // as applyInfix level by level gives. Null for an operator applied a level at a time.
  Relation (*applyChain)(const std::vector<ExpressionValue>& operands, DBEngine& engine);

  // A line of the console's \help: the operator in use, and what it gives.
  std::string_view example;
  std::string_view note;

  bool isPrefix() const { return form == OperatorForm::kPrefix; }
};

// Every operator, in the order \help lists them: the prefix operators, then the infix ones.
const std::vector<OperatorRow>& operatorTable();
// The row of the operator of that form written as token; nullptr when there is none.
const OperatorRow* findOperator(std::string_view token, OperatorForm form);

// ----------------------------------------------------------------------------------------------
// The tree

// Token positions [begin, end) in the list an expression was read from.
struct TokenSpan {
  size_t begin = 0;
  size_t end = 0;
};

// What the reader wanted at the end of the tokens, had they gone on: where a cursor stands
// after them. Completion asks for it.
enum class Expectation {
  kNothing,     // the reading ended before the last token
  kLevel,       // a level: an operator keyword or a stored relation
  kListParen,   // the "(" of a prefix operator's list
  kList,        // an entry of that list
  kOperand,     // a prefix operator's operand: a stored relation or "("
  kLookupName,  // the name after an operation's "("
  kInfix,       // an infix operator after a left operand
  kRight,       // an infix operator's right operand
};

class ExpressionTree {
 public:
  enum class Kind {
    kEmpty,     // fits no form: an empty "TEMP" (after its operand, if any, was evaluated)
    kStored,    // a stored relation's name
    kLookup,    // a name after "(", looked up as it stands (a message when it is missing)
    kOperator,  // an operator of the table over its operand or operands
    kNoParen,   // a prefix operator whose "(" is missing and that ends the program for it
    kTooDeep,   // a level nested past what the evaluator allows
  };

  struct Node {
    Kind kind = Kind::kEmpty;
    const OperatorRow* op = nullptr;  // kOperator, kNoParen; an incomplete operator's kEmpty
    // The tokens the node was read from; a closing ")" the grammar reads is included.
    TokenSpan span;
    // Where the evaluator's reading of the node ends: the tokens from here on are left unread.
    size_t rest = 0;
    // The relation name of kStored and kLookup (the token at span.begin, or after its "(").
    std::string_view name;
    // A prefix operator's list, between its parentheses, and its entries as they are used
    // (select's condition tokens; the names of project and rename).
    TokenSpan list;
    std::vector<std::string_view> entries;
    // Operands: the node indices of the operand (or left) and of the right operand; kNone
    // where there is none. A kEmpty node may keep the left operand it evaluates first.
    size_t first = kNone;
    size_t second = kNone;
    // The nesting level the evaluator enters the node at, or kNone for an operand evaluated
    // in place (a name).
    size_t level = kNone;
    // A level inside parentheses that the grammar opened for it (an operation that begins
    // with "(", a rename's operand): its span takes the ")" that closes them.
    bool inParens = false;
  };
  static constexpr size_t kNone = static_cast<size_t>(-1);

  // Reads the expression that starts at the front of tokens (for a statement, the tokens after
  // its keywords, the final ";" included). Whether a word names a stored relation decides the
  // form, so the catalogue is asked; nothing is printed, looked up with a message or evaluated.
  ExpressionTree(TokenList tokens, const DBEngine& engine);

  const TokenList& tokens() const { return tokens_; }
  const std::vector<Node>& nodes() const { return nodes_; }
  const Node& node(size_t i) const { return nodes_[i]; }
  // The whole expression.
  size_t root() const { return 0; }
  const Node& rootNode() const { return nodes_[0]; }
  // What the reader wanted at the end of the tokens, and for kList the operator whose list it
  // was reading; nullptr otherwise.
  Expectation expectationAtEnd() const { return atEnd_; }
  const OperatorRow* operatorAtEnd() const { return atEndOperator_; }

 private:
  friend class ExpressionReader;
  size_t add(Node node);
  void expect(size_t pos, Expectation what, const OperatorRow* op = nullptr);

  TokenList tokens_;
  std::vector<Node> nodes_;
  Expectation atEnd_ = Expectation::kNothing;
  const OperatorRow* atEndOperator_ = nullptr;
};

// ----------------------------------------------------------------------------------------------
// Evaluation

// The value of a node while a tree is evaluated: a relation of the catalogue read in place, or
// a relation of its own. Stored relations are only ever read through it.
struct ExpressionValue {
  const Relation* stored = nullptr;
  Relation owned{kTemp};

  const Relation& get() const { return stored != nullptr ? *stored : owned; }
  // The relation as a value of its own: a copy of a stored relation, else the owned one.
  Relation take() { return stored != nullptr ? Relation(*stored) : std::move(owned); }
};

// Called with each node's value as soon as it is known, operands before their operator. With an
// observer every level is evaluated on its own, so that each node of a chain gets its own value.
using NodeObserver = std::function<void(size_t node, const Relation& value)>;
// Called, in place of a NodeObserver, with the row count of a node whose value is never built:
// a cross product under a select that joins its operands instead. The count is the product's
// (it may exceed what a relation holds).
using NodeCounter = std::function<void(size_t node, uint64_t rows)>;

// Evaluates the tree: prints what the look-ups, operators and conditions print, in the order
// of the tokens that cause it, and ends the program where an operator or condition does. An
// expression nested too deeply for the stack or the nesting limit prints a message and has the
// empty "TEMP" as its value, and *refused, when given, is set. Stored relations are never
// changed.
ExpressionValue evaluateTree(const ExpressionTree& tree, DBEngine& engine,
                             const NodeObserver& observer = nullptr, bool* refused = nullptr,
                             const NodeCounter& counter = nullptr);

// A select whose condition compares, at its top level of "&&", a column of one operand of a
// cross product with a column of another by "==" runs as a join (storage/Join.h): its value,
// and all it prints, are those of the select over the product built, but the product is never
// built. Off, every such select builds its product first; for the tests that hold the two ways
// to each other. Returns the setting before.
bool joinSelections(bool on);

// Watches the evaluations that expression() runs (the statements' own), so that a front end can
// show each node's row count after a statement without evaluating it again: begin with the tree
// before it is evaluated, value with each node's value as a NodeObserver gets it, except that a
// chain of one operator is still applied in one pass and its inner levels get value with
// nullptr, and rows with the row count of a node whose value is never built (see NodeCounter),
// and end once the evaluation is over (refused: the expression was too deep). An evaluation
// that ends the program or the statement part-way gets no end.
class EvaluationWatch {
 public:
  virtual ~EvaluationWatch() = default;
  virtual void begin(const ExpressionTree& tree) = 0;
  virtual void value(size_t node, const Relation* value) = 0;
  virtual void rows(size_t node, uint64_t count) = 0;
  virtual void end(bool refused) = 0;
};

// Sets the watch that expression() reports to (nullptr for none) and returns the one before.
EvaluationWatch* watchEvaluations(EvaluationWatch* watch);

// The tokens left after the expression, and its value (never a relation of the catalogue).
using ExpressionResult = std::pair<TokenList, Relation>;

// Reads and evaluates the expression at the front of tokens.
ExpressionResult expression(TokenList tokens, DBEngine& engine);
