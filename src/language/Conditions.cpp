// The condition evaluator: comparisons joined by "&&" and "||", read once into a plan and run
// over the rows of one relation. Used by select, DELETE and UPDATE; row sets come from RowSet.

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/Messages.h"
#include "base/Process.h"
#include "base/Values.h"
#include "language/Parser.h"
#include "storage/RowSet.h"
#include "language/Conditions.h"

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

// The comparison operators, in the order completion offers them.
const struct {
  std::string_view token;
  CompareOp op;
} kComparisons[] = {
    {"==", CompareOp::kEqual},   {"!=", CompareOp::kNotEqual},     {"<", CompareOp::kLess},
    {">", CompareOp::kGreater},  {"<=", CompareOp::kLessEqual}, {">=", CompareOp::kGreaterEqual},
};

CompareOp readOperator(std::string_view token) {
  for (const auto& comparison : kComparisons) {
    if (comparison.token == token) return comparison.op;
  }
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

// The rows of `rows` (positions in relation, ascending; every row when rows is null) that pass
// the comparison, in order.
std::vector<int> filterRows(const Comparison& c, const Relation& relation, const std::vector<int>* rows) {
  const size_t n = rows != nullptr ? rows->size() : static_cast<size_t>(relation.rowCount());
  auto rowAt = [rows](size_t k) { return rows != nullptr ? (*rows)[k] : static_cast<int>(k); };
  std::vector<int> kept;
  if (c.keepsAll) {
    kept.resize(n);
    for (size_t k = 0; k < n; ++k) kept[k] = rowAt(k);
    return kept;
  }
  kept.reserve(n);
  const Attribute& left = relation.column(c.left);
  const Attribute* right = c.right >= 0 ? &relation.column(c.right) : nullptr;
  if (right == nullptr && left.coded() &&
      (c.op == CompareOp::kEqual || c.op == CompareOp::kNotEqual)) {
    // A coded column against a literal: equal texts have equal codes, and a text that no
    // entry holds equals no cell.
    const int code = left.findCode(c.literal);
    const bool equal = c.op == CompareOp::kEqual;
    for (size_t k = 0; k < n; ++k) {
      if ((k & 0xFFFF) == 0) checkInterrupt();
      const int row = rowAt(k);
      if ((left.code(row) == code) == equal) kept.push_back(row);
    }
    return kept;
  }
  if (right == nullptr && left.numeric() &&
      (c.op == CompareOp::kEqual || c.op == CompareOp::kNotEqual)) {
    // A numeric column holds canonical integers alone: a cell equals the literal exactly when
    // the literal is canonical and has the cell's value.
    const std::optional<int32_t> value = Attribute::canonicalInteger(c.literal);
    const bool equal = c.op == CompareOp::kEqual;
    for (size_t k = 0; k < n; ++k) {
      if ((k & 0xFFFF) == 0) checkInterrupt();
      const int row = rowAt(k);
      if ((value && left.value(row) == *value) == equal) kept.push_back(row);
    }
    return kept;
  }
  for (size_t k = 0; k < n; ++k) {
    if ((k & 0xFFFF) == 0) checkInterrupt();
    const int row = rowAt(k);
    bool pass;
    if (c.op == CompareOp::kEqual || c.op == CompareOp::kNotEqual) {
      const CellText l = left.cell(row);
      const CellText r = right != nullptr ? right->cell(row) : CellText(c.literal);
      pass = (l == r) == (c.op == CompareOp::kEqual);
    } else {
      // A cell with no integer value fails an ordering. Both sides are INTEGER columns, whose
      // values were read when the cells were stored.
      bool rightHas = right == nullptr || right->hasValue(row);
      int32_t rv = right != nullptr ? right->value(row) : c.literalValue;
      pass = left.hasValue(row) && rightHas && ordered(c.op, left.value(row), rv);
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
  std::vector<int> given;
  bool all = true;  // given is every row (and left empty)
  for (size_t k = 0; k < plan.comparisons.size(); ++k) {
    std::vector<int> kept = filterRows(plan.comparisons[k], relation, all ? nullptr : &given);
    if (k == plan.connectives.size()) {
      pass.last = std::move(kept);
    } else if (plan.connectives[k] == '&') {
      given = std::move(kept);
      all = false;
    } else {
      pass.orLeft.push_back(std::move(kept));
    }
  }
  return pass;
}

// Rows of left, then the rows of right that equal no row held so far: the order and the
// duplicates of a union. Only rows that can be equal are hashed: a row of right that is also a
// row of left (the same position) is left out, and a row of left is compared only when each of
// its coded cells holds a code that some remaining row of right holds too.
std::vector<int> uniteRows(const Relation& relation, std::vector<int> left, const std::vector<int>& right) {
  std::vector<char> inLeft(static_cast<size_t>(relation.rowCount()), 0);
  for (int row : left) inLeft[row] = 1;
  std::vector<int> rest;
  for (int row : right) {
    if (!inLeft[row]) rest.push_back(row);
  }
  if (rest.empty()) return left;
  std::vector<int> candidates = left;
  for (const Attribute& column : relation.columns()) {
    checkInterrupt();
    if (!column.coded()) continue;
    bool used[256] = {};
    for (int row : rest) used[column.code(row)] = true;
    size_t out = 0;
    for (int row : candidates) {
      if (used[column.code(row)]) candidates[out++] = row;
    }
    candidates.resize(out);
  }
  RowSet held(relation, relation, candidates.size() + rest.size());
  held.addRows(0, candidates);
  held.addRows(0, rest, &left);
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

std::vector<std::string_view> comparisonOperators() {
  std::vector<std::string_view> tokens;
  for (const auto& comparison : kComparisons) tokens.push_back(comparison.token);
  return tokens;
}

Relation condition(TokenList tokens, const Relation& relation, DBEngine& engine) {
  (void)engine;
  ConditionPlan plan = readCondition(std::move(tokens), relation);
  ForwardPass pass = runForward(plan, relation);
  std::vector<int> rows = std::move(pass.last);
  for (size_t k = pass.orLeft.size(); k-- > 0;) rows = uniteRows(relation, std::move(pass.orLeft[k]), rows);
  return relation.gatherRows(rows, pass.orLeft.empty() ? relation.nameRef() : kTemp);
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

