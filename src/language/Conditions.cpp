// The condition evaluator: comparisons joined by "&&" and "||", read once into a plan and run
// over the rows of one relation. Used by select, DELETE and UPDATE; row sets come from RowSet.

#include <algorithm>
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

// Where the reading of a condition reports what it meets: the run prints it (and ends the
// program for a type error), the checker takes note of it.
class ProblemSink {
 public:
  virtual ~ProblemSink() = default;
  // A problem at the condition's token position, with the text a run prints for it and the
  // token it concerns.
  virtual void report(ConditionProblem::Kind kind, size_t position, std::string_view text,
                      std::string_view token) = 0;
};

// The run's sink: prints each problem as a failure of the statement; a type error ends the
// program with status 1.
class PrintingSink : public ProblemSink {
 public:
  explicit PrintingSink(DBEngine& engine) : engine_(engine) {}
  void report(ConditionProblem::Kind kind, size_t, std::string_view text,
              std::string_view token) override {
    engine_.output().fail(text, token);
    if (kind == ConditionProblem::Kind::kNotInteger) engine_.endProgram(1);
  }

 private:
  DBEngine& engine_;
};

// Reads one comparison from the front of tokens, reporting its problems; all is the whole
// condition, for the problems' positions.
Comparison readComparison(TokenList& tokens, size_t all, const Relation& relation,
                          ProblemSink& sink) {
  using Kind = ConditionProblem::Kind;
  const auto position = [&] { return all - tokens.size(); };
  Comparison c;
  if (tokens.size() < 3) {
    sink.report(Kind::kIncomplete, position(), kIncompleteComparison, {});
    c.keepsAll = true;
    tokens.popFront(tokens.size());
    return c;
  }
  c.left = relation.findColumn(tokens.front());
  if (c.left < 0) sink.report(Kind::kNoSuchColumn, position(), kNoSuchAttribute, tokens.front());
  tokens.popFront();
  std::string_view opToken = tokens.front();
  const size_t opPosition = position();
  c.op = readOperator(opToken);
  if (c.op == CompareOp::kUnknown) {
    sink.report(Kind::kBadOperator, opPosition,
                std::string(kFailureToCompare).append(opToken).append(kBadOperator), opToken);
    c.keepsAll = true;
  }
  tokens.popFront();

  std::string_view operand = tokens.front();
  const size_t operandPosition = position();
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
    sink.report(Kind::kBadOperand, operandPosition,
                std::string(kFailureToCompare).append(operand).append(kBadOperand), operand);
    c.keepsAll = true;
    operandOk = false;
  }

  if (operandOk && isOrdering(c.op)) {
    bool leftInteger = c.left >= 0 && relation.column(c.left).isInteger();
    bool rightInteger = c.right < 0 || relation.column(c.right).isInteger();
    if (!leftInteger || !rightInteger) sink.report(Kind::kNotInteger, opPosition, kNotInteger, opToken);
    if (c.right < 0) {
      std::optional<int32_t> value = integerPrefix(c.literal);
      if (value) {
        c.literalValue = *value;
      } else {
        sink.report(Kind::kBadIntegerLiteral, operandPosition,
                    std::string(kFailureToCompare).append(operand).append(kBadIntegerLiteral),
                    operand);
        c.keepsAll = true;
      }
    }
  }
  // A column the relation lacks has no cells, so its comparison removes nothing.
  if (c.left < 0) c.keepsAll = true;
  return c;
}

// Reads the condition into a plan; *read, when given, is set to the count of tokens read.
ConditionPlan readCondition(TokenList tokens, const Relation& relation, ProblemSink& sink,
                            size_t* read = nullptr) {
  const size_t all = tokens.size();
  ConditionPlan plan;
  for (;;) {
    plan.comparisons.push_back(readComparison(tokens, all, relation, sink));
    if (tokens.startsWith("&&")) {
      plan.connectives.push_back('&');
    } else if (tokens.startsWith("||")) {
      plan.connectives.push_back('|');
    } else {
      break;
    }
    tokens.popFront();
  }
  if (read != nullptr) *read = all - tokens.size();
  return plan;
}

ConditionPlan readCondition(TokenList tokens, const Relation& relation, DBEngine& engine) {
  PrintingSink sink(engine);
  return readCondition(std::move(tokens), relation, sink);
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
      kind_ = Kind::kCells;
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
      case Kind::kCells:
        for (size_t i = 0; i < count; ++i) {
          mask[i] = given[i] && passes(c_, *left_, right_, first + static_cast<int>(i));
        }
        return;
    }
  }

 private:
  enum class Kind { kAll, kCodes, kValueOrdering, kValueEquality, kCells };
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
  RowSet held(relation, relation, part.size());
  held.addRows(0, part, &rows);
}

}  // namespace

ConditionReading readConditionProblems(TokenList tokens, const Relation& relation) {
  // Takes note of each problem; a type error ends the reading, as it ends the program.
  struct Noting : ProblemSink {
    struct Ended {};
    ConditionReading reading;
    void report(ConditionProblem::Kind kind, size_t position, std::string_view,
                std::string_view) override {
      reading.problems.push_back(ConditionProblem{kind, position});
      if (kind == ConditionProblem::Kind::kNotInteger) throw Ended{};
    }
  } noting;
  try {
    readCondition(std::move(tokens), relation, noting, &noting.reading.read);
  } catch (const Noting::Ended&) {
  }
  return std::move(noting.reading);
}

std::vector<std::string_view> comparisonOperators() {
  std::vector<std::string_view> tokens;
  for (const auto& comparison : kComparisons) tokens.push_back(comparison.token);
  return tokens;
}

// With "||", the rows come in parts: the rows kept by the comparison before the first "||", then
// for each later output the rows it keeps that no earlier output kept, each part in row order.
// That is the order of the nested unions, each uniting the rows of its left side with the new
// rows of its right side, because whether a row passes a comparison depends on its texts alone:
// equal rows pass the same comparisons, so they fall in the same part, and a union only has to
// drop the repeats within the parts after the first.
Relation condition(TokenList tokens, const Relation& relation, DBEngine& engine) {
  ConditionPlan plan = readCondition(std::move(tokens), relation, engine);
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
