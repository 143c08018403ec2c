// The condition evaluator: comparisons joined by "&&" and "||", read once into a plan and run
// over the rows of one relation. Used by select, DELETE and UPDATE; row sets come from
// DistinctRows.

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/Messages.h"
#include "base/Process.h"
#include "base/Values.h"
#include "language/Parser.h"
#include "storage/DistinctRows.h"
#include "storage/Join.h"
#include "storage/RowHash.h"
#include "language/Conditions.h"

// A condition is read once into a plan, its problems noted in token order (the reading stops at
// a type error, which ends the program) before any row is looked at, and printed as a
// comparison-by-comparison evaluation would print them. The plan is then run over row positions
// of the one input relation: "&&" narrows the rows the rest of the condition sees, "||" runs the
// rest over the same rows as its left side and unites the two.

namespace {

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

// Reads one comparison from the front of tokens, noting its problems in the plan.
Comparison readComparison(TokenList& tokens, const Relation& relation, ConditionPlan& plan) {
  Comparison c;
  // message: the constant that says what the problem is; the text may be built around it.
  auto problem = [&plan](std::string_view message, std::string text, std::string_view token,
                         Problem::Effect effect = Problem::Effect::kGoesOn) {
    plan.problems.push_back(Problem{std::move(text), token, effect, message});
  };
  if (tokens.size() < 3) {
    problem(kIncompleteComparison, kIncompleteComparison, tokens.front());
    c.keepsAll = true;
    tokens.popFront(tokens.size());
    return c;
  }
  c.leftToken = tokens.front();
  c.left = relation.findColumn(tokens.front());
  if (c.left < 0) problem(kNoSuchAttribute, kNoSuchAttribute, tokens.front());
  tokens.popFront();
  std::string_view opToken = tokens.front();
  c.opToken = opToken;
  c.op = readOperator(opToken);
  if (c.op == CompareOp::kUnknown) {
    problem(kBadOperator, std::string(kFailureToCompare).append(opToken).append(kBadOperator),
            opToken);
    c.keepsAll = true;
  }
  tokens.popFront();

  std::string_view operand = tokens.front();
  c.rightToken = operand;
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
    problem(kBadOperand, std::string(kFailureToCompare).append(operand).append(kBadOperand),
            operand);
    c.keepsAll = true;
    operandOk = false;
  }

  if (operandOk && isOrdering(c.op)) {
    bool leftInteger = c.left >= 0 && relation.column(c.left).isInteger();
    bool rightInteger = c.right < 0 || relation.column(c.right).isInteger();
    if (!leftInteger || !rightInteger) {
      problem(kNotInteger, kNotInteger, opToken, Problem::Effect::kEndsProgram);
      plan.endsProgram = true;
      return c;
    }
    if (c.right < 0) {
      std::optional<int32_t> value = integerPrefix(c.literal);
      if (value) {
        c.literalValue = *value;
      } else {
        problem(kBadIntegerLiteral,
                std::string(kFailureToCompare).append(operand).append(kBadIntegerLiteral), operand);
        c.keepsAll = true;
      }
    }
  }
  // A column the relation lacks has no cells, so its comparison removes nothing.
  if (c.left < 0) c.keepsAll = true;
  return c;
}

}  // namespace

ConditionPlan readConditionPlan(TokenList tokens, const Relation& relation) {
  const size_t all = tokens.size();
  ConditionPlan plan;
  for (;;) {
    plan.comparisons.push_back(readComparison(tokens, relation, plan));
    if (plan.endsProgram) break;
    if (tokens.startsWith(kAndConnective)) {
      plan.connectives.push_back('&');
    } else if (tokens.startsWith(kOrConnective)) {
      plan.connectives.push_back('|');
    } else {
      break;
    }
    tokens.popFront();
  }
  plan.read = all - tokens.size();
  return plan;
}

namespace {

// The plan of the condition, its problems printed (and the program ended for a type error).
ConditionPlan readCondition(TokenList tokens, const Relation& relation, DBEngine& engine) {
  ConditionPlan plan = readConditionPlan(std::move(tokens), relation);
  for (const Problem& problem : plan.problems) {
    engine.output().fail(problem.text, problem.token);
    if (problem.effect == Problem::Effect::kEndsProgram) engine.endProgram(1);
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

// Whether one row passes a comparison that removes rows, read from its cells.
bool passes(const Comparison& c, const Attribute& left, const Attribute* right, int row) {
  if (c.op == CompareOp::kEqual || c.op == CompareOp::kNotEqual) {
    const CellText l = left.cell(row);
    const CellText r = right != nullptr ? right->cell(row) : CellText(c.literal);
    return (l == r) == (c.op == CompareOp::kEqual);
  }
  // A cell with no integer value fails an ordering. Both sides are INTEGER columns, whose
  // values were read when the cells were stored.
  bool rightHas = right == nullptr || right->hasValue(row);
  int32_t rv = right != nullptr ? right->value(row) : c.literalValue;
  return left.hasValue(row) && rightHas && ordered(c.op, left.value(row), rv);
}

// Conditions are decided a block of rows at a time, so that every comparison's answers for the
// block stay in the cache while "&&" and "||" combine them.
constexpr size_t kBlockRows = 4096;

// One comparison made ready for blocks of rows. The flags are bool rather than a character
// type: a store through a character pointer may change any object, so the compiler would have to
// read the column's buffer pointers again after every flag written.
class ComparisonTest {
 public:
  ComparisonTest(const Comparison& c, const Relation& relation) : c_(c) {
    if (c.keepsAll) return;
    left_ = &relation.column(c.left);
    right_ = c.right >= 0 ? &relation.column(c.right) : nullptr;
    const bool equality = c.op == CompareOp::kEqual || c.op == CompareOp::kNotEqual;
    if (right_ != nullptr) {
      // Two INTEGER columns compare canonical cells by value, without writing their texts.
      kind_ = equality && left_->isInteger() && right_->isInteger() ? Kind::kIntegerCells : Kind::kCells;
    } else if (left_->coded()) {
      // A cell's answer depends on its entry alone: each code is decided once, at its first row.
      kind_ = Kind::kCodes;
      std::fill(std::begin(byCode_), std::end(byCode_), kUndecided);
    } else if (!left_->isInteger()) {
      kind_ = Kind::kCells;
    } else if (!equality) {
      kind_ = Kind::kValueOrdering;
    } else {
      // A canonical literal equals exactly the canonical cells of its value; any other literal
      // equals no canonical cell, so only the texts of the others need reading.
      std::optional<int32_t> value = integerPrefix(c.literal);
      literalCanonical_ = value && std::to_string(*value) == c.literal;
      if (value) literalValue_ = *value;
      kind_ = Kind::kValueEquality;
    }
  }

  // mask[i] is set when given[i] is and row first + i passes, for i < count.
  void run(int first, size_t count, const bool* given, bool* mask) {
    switch (kind_) {
      case Kind::kAll:
        std::copy(given, given + count, mask);
        return;
      case Kind::kCodes:
        for (size_t i = 0; i < count; ++i) {
          const int row = first + static_cast<int>(i);
          uint8_t answer = byCode_[left_->code(row)];
          if (answer == kUndecided) answer = byCode_[left_->code(row)] = passes(c_, *left_, nullptr, row);
          mask[i] = given[i] & (answer != 0);
        }
        return;
      case Kind::kValueOrdering:
        runOrdering(first, count, given, mask);
        return;
      case Kind::kValueEquality: {
        const bool equal = c_.op == CompareOp::kEqual;
        if (literalCanonical_) {
          const int32_t literal = literalValue_;
          fill(first, count, given, mask, [this, literal, equal](int row) {
            return (unsigned{left_->canonical(row)} & unsigned{left_->value(row) == literal}) ==
                   equal;
          });
        } else {
          fill(first, count, given, mask, [this, equal](int row) {
            return (!left_->canonical(row) && left_->cell(row) == c_.literal) == equal;
          });
        }
        return;
      }
      case Kind::kIntegerCells: {
        const bool equal = c_.op == CompareOp::kEqual;
        fill(first, count, given, mask, [this, equal](int row) {
          return rowhash::sameCell(*left_, row, *right_, row, true) == equal;
        });
        return;
      }
      case Kind::kCells:
        for (size_t i = 0; i < count; ++i) {
          mask[i] = given[i] && passes(c_, *left_, right_, first + static_cast<int>(i));
        }
        return;
    }
  }

 private:
  enum class Kind { kAll, kCodes, kValueOrdering, kValueEquality, kIntegerCells, kCells };
  static constexpr uint8_t kUndecided = 2;

  template <typename Pass>
  static void fill(int first, size_t count, const bool* given, bool* mask, Pass pass) {
    for (size_t i = 0; i < count; ++i) mask[i] = given[i] & pass(first + static_cast<int>(i));
  }

  // An INTEGER column of one entry per cell against an integer literal: by the values alone.
  void runOrdering(int first, size_t count, const bool* given, bool* mask) const {
    const Attribute& l = *left_;
    const int32_t r = c_.literalValue;
    switch (c_.op) {
      case CompareOp::kGreaterEqual:
        fill(first, count, given, mask,
             [&l, r](int row) { return unsigned{l.hasValue(row)} & unsigned{l.value(row) >= r}; });
        return;
      case CompareOp::kLessEqual:
        fill(first, count, given, mask,
             [&l, r](int row) { return unsigned{l.hasValue(row)} & unsigned{l.value(row) <= r}; });
        return;
      case CompareOp::kGreater:
        fill(first, count, given, mask,
             [&l, r](int row) { return unsigned{l.hasValue(row)} & unsigned{l.value(row) > r}; });
        return;
      default:
        fill(first, count, given, mask,
             [&l, r](int row) { return unsigned{l.hasValue(row)} & unsigned{l.value(row) < r}; });
        return;
    }
  }

  const Comparison& c_;
  Kind kind_ = Kind::kAll;
  const Attribute* left_ = nullptr;
  const Attribute* right_ = nullptr;
  bool literalCanonical_ = false;
  int32_t literalValue_ = 0;
  uint8_t byCode_[256];  // kCodes: 1 passes, 0 fails, kUndecided not met yet
};

// Runs the plan over every row of relation, a block at a time. The rows given to comparison
// k + 1 are those kept by k after "&&", and those given to k after "||". The kept rows of each
// comparison followed by "||" and of the last are handed to take(output, first, count, mask),
// numbered in condition order (the last is output `outputs - 1`): mask[i] for row first + i.
// A block where no row is left given hands nothing further.
template <typename Take>
void runBlocks(const ConditionPlan& plan, const Relation& relation, Take take) {
  std::vector<ComparisonTest> tests;
  tests.reserve(plan.comparisons.size());
  for (const Comparison& c : plan.comparisons) tests.emplace_back(c, relation);
  const size_t n = static_cast<size_t>(relation.rowCount());
  bool buffers[2][kBlockRows];
  for (size_t first = 0; first < n; first += kBlockRows) {
    checkInterrupt();
    const size_t count = std::min(kBlockRows, n - first);
    bool* given = buffers[0];
    bool* kept = buffers[1];
    std::fill_n(given, count, true);
    size_t output = 0;
    for (size_t k = 0; k < tests.size(); ++k) {
      tests[k].run(static_cast<int>(first), count, given, kept);
      if (k < plan.connectives.size() && plan.connectives[k] == '&') {
        std::swap(given, kept);
        bool any = false;
        for (size_t i = 0; i < count; ++i) any |= given[i];
        if (!any) break;
      } else {
        take(output++, static_cast<int>(first), count, kept);
      }
    }
  }
}

// Appends the rows whose flag is set, without a branch per row.
void appendRows(std::vector<int>& rows, int first, size_t count, const bool* mask) {
  size_t kept = 0;
  for (size_t i = 0; i < count; ++i) kept += mask[i];
  if (kept == 0) return;
  const size_t at = rows.size();
  rows.resize(at + kept + 1);  // every row is written one past the last kept one
  int* out = rows.data() + at;
  size_t o = 0;
  for (size_t i = 0; i < count; ++i) {
    out[o] = first + static_cast<int>(i);
    o += mask[i];
  }
  rows.pop_back();
}

// True when no two of the listed rows are equal, as one INTEGER column shows: its cells in those
// rows are all canonical, with values that differ. The values are marked in a bitmap over their
// range, tried only where that range is small beside the row count.
bool distinctByValue(const Relation& relation, const std::vector<int>& rows) {
  for (const Attribute& column : relation.columns()) {
    if (!column.isInteger() || column.coded()) continue;
    checkInterrupt();
    bool canonical = true;
    int64_t low = INT64_MAX, high = INT64_MIN;
    for (int row : rows) {
      canonical &= column.canonical(row);
      low = std::min<int64_t>(low, column.value(row));
      high = std::max<int64_t>(high, column.value(row));
    }
    if (!canonical || static_cast<uint64_t>(high - low) >= 32 * static_cast<uint64_t>(rows.size())) continue;
    std::vector<uint64_t> seen(static_cast<size_t>((high - low) >> 6) + 1, 0);
    bool distinct = true;
    for (int row : rows) {
      const uint64_t bit = static_cast<uint64_t>(column.value(row) - low);
      const uint64_t mask = uint64_t{1} << (bit & 63);
      distinct &= (seen[bit >> 6] & mask) == 0;
      seen[bit >> 6] |= mask;
    }
    if (distinct) return true;
  }
  return false;
}

// Appends the rows of part that equal no earlier row of part, in order.
void appendDistinct(const Relation& relation, const std::vector<int>& part, std::vector<int>& rows) {
  if (part.empty()) return;
  if (distinctByValue(relation, part)) {
    rows.insert(rows.end(), part.begin(), part.end());
    return;
  }
  DistinctRows held(relation, part);
  held.addRows(0, &rows);
}

}  // namespace

ConditionReading readConditionProblems(TokenList tokens, const Relation& relation) {
  using Kind = ConditionProblem::Kind;
  const ConditionPlan plan = readConditionPlan(tokens, relation);
  ConditionReading reading;
  for (const Problem& problem : plan.problems) {
    const Kind kind = problem.message == kIncompleteComparison ? Kind::kIncomplete
                      : problem.message == kNoSuchAttribute    ? Kind::kNoSuchColumn
                      : problem.message == kBadOperator        ? Kind::kBadOperator
                      : problem.message == kBadOperand         ? Kind::kBadOperand
                      : problem.message == kNotInteger         ? Kind::kNotInteger
                                                               : Kind::kBadIntegerLiteral;
    // The problem's token is one of the condition's, or none at its end.
    size_t position = tokens.size();
    for (size_t i = 0; i < tokens.size() && !problem.token.empty(); ++i) {
      if (tokens[i].data() == problem.token.data()) {
        position = i;
        break;
      }
    }
    reading.problems.push_back(ConditionProblem{kind, position});
  }
  // A type error ends the reading where it ends the program.
  if (!plan.endsProgram) reading.read = plan.read;
  return reading;
}

std::vector<std::string_view> comparisonOperators() {
  std::vector<std::string_view> tokens;
  for (const auto& comparison : kComparisons) tokens.push_back(comparison.token);
  return tokens;
}

namespace {

// With "||", the rows come in parts: the rows kept by the comparison before the first "||", then
// for each later output the rows it keeps that no earlier output kept, each part in row order.
// That is the order of the nested unions, each uniting the rows of its left side with the new
// rows of its right side, because whether a row passes a comparison depends on its texts alone:
// equal rows pass the same comparisons, so they fall in the same part, and a union only has to
// drop the repeats within the parts after the first.
Relation selectRows(const ConditionPlan& plan, const Relation& relation) {
  const size_t ors = static_cast<size_t>(std::count(plan.connectives.begin(), plan.connectives.end(), '|'));
  std::vector<std::vector<int>> parts(ors + 1);
  // Room for every row costs address space only: pages are taken as rows are written.
  for (std::vector<int>& rows : parts) rows.reserve(static_cast<size_t>(relation.rowCount()) + 1);
  bool keptBefore[kBlockRows];  // rows of the block that an earlier output kept
  bool fresh[kBlockRows];
  runBlocks(plan, relation, [&](size_t output, int first, size_t count, const bool* mask) {
    // Output 0 comes first in every block that hands anything on.
    if (output == 0) {
      std::copy(mask, mask + count, keptBefore);
      appendRows(parts[0], first, count, mask);
      return;
    }
    for (size_t i = 0; i < count; ++i) {
      fresh[i] = mask[i] & !keptBefore[i];
      keptBefore[i] |= mask[i];
    }
    appendRows(parts[output], first, count, fresh);
  });
  std::vector<int> rows = std::move(parts[0]);
  for (size_t k = 1; k <= ors; ++k) {
    appendDistinct(relation, parts[k], rows);
    std::vector<int>().swap(parts[k]);
  }
  return relation.gatherRows(rows, ors == 0 ? relation.nameRef() : kTemp);
}

// The product's columns without their cells: what a condition over the product reads.
Relation productColumns(const std::vector<const Relation*>& operands) {
  std::vector<Attribute> columns;
  for (const Relation* operand : operands) {
    for (const Attribute& column : operand->columns()) columns.push_back(column.emptyCopy());
  }
  return Relation(kTemp, std::move(columns));
}

// The comparisons "==" of a column of one operand with a column of another that every row the
// condition keeps satisfies: those at its top level of "&&", before the first "||".
std::vector<size_t> joiningComparisons(const ConditionPlan& plan,
                                       const std::vector<const Relation*>& operands) {
  std::vector<size_t> operandOf;
  for (size_t k = 0; k < operands.size(); ++k) operandOf.insert(operandOf.end(), operands[k]->getSize(), k);
  std::vector<size_t> joining;
  if (plan.endsProgram) return joining;
  for (size_t k = 0; k < plan.comparisons.size(); ++k) {
    if (k < plan.connectives.size() && plan.connectives[k] == '|') break;
    const Comparison& c = plan.comparisons[k];
    if (c.keepsAll || c.op != CompareOp::kEqual || c.right < 0) continue;
    if (operandOf[static_cast<size_t>(c.left)] != operandOf[static_cast<size_t>(c.right)]) {
      joining.push_back(k);
    }
  }
  return joining;
}

}  // namespace

Relation condition(TokenList tokens, const Relation& relation, DBEngine& engine) {
  return selectRows(readCondition(std::move(tokens), relation, engine), relation);
}

bool joinsProduct(TokenList tokens, const std::vector<const Relation*>& operands) {
  const ConditionPlan plan = readConditionPlan(std::move(tokens), productColumns(operands));
  return !joiningComparisons(plan, operands).empty();
}

// The join keeps the rows of the product that satisfy the joining comparisons, in its order;
// the rest of the condition is then run over them as over the product: a row it keeps there
// satisfies those comparisons, so it is one of them, and the parts of an "||" keep their order.
Relation joinCondition(TokenList tokens, const std::vector<const Relation*>& operands,
                       DBEngine& engine) {
  ConditionPlan plan = readCondition(std::move(tokens), productColumns(operands), engine);
  const std::vector<size_t> joining = joiningComparisons(plan, operands);
  assert(!joining.empty());
  std::vector<ColumnEquality> equalities;
  for (size_t k : joining) {
    equalities.push_back({plan.comparisons[k].left, plan.comparisons[k].right});
    plan.comparisons[k].keepsAll = true;  // every row joined satisfies it
  }
  Relation rows = joinProduct(operands, equalities);
  const bool ors = std::count(plan.connectives.begin(), plan.connectives.end(), '|') > 0;
  const bool removes = std::any_of(plan.comparisons.begin(), plan.comparisons.end(),
                                   [](const Comparison& c) { return !c.keepsAll; });
  if (!removes && !ors) return rows;
  if (ors) return selectRows(plan, rows);
  std::vector<char> keep(static_cast<size_t>(rows.rowCount()), 0);
  runBlocks(plan, rows, [&keep](size_t, int first, size_t count, const bool* mask) {
    std::copy(mask, mask + count, keep.data() + first);
  });
  rows.keepRows(keep);
  return rows;
}

std::optional<std::vector<char>> conditionRows(TokenList tokens, const Relation& relation,
                                               DBEngine& engine) {
  ConditionPlan plan = readCondition(std::move(tokens), relation, engine);
  for (const Comparison& c : plan.comparisons) {
    if (c.keepsAll) return std::nullopt;
  }
  std::vector<char> chosen(static_cast<size_t>(relation.rowCount()), 0);
  runBlocks(plan, relation, [&chosen](size_t, int first, size_t count, const bool* mask) {
    char* out = chosen.data() + first;
    for (size_t i = 0; i < count; ++i) out[i] |= mask[i];
  });
  return chosen;
}
