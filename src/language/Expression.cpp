// The expression language: the operator table, the reader that makes an expression's tree in
// one pass over its tokens, and the evaluator that walks the tree. Stored relations are read in
// place and never changed; results are built aside. Conditions are the condition evaluator's,
// the operators the engine's.

#if defined(__EMSCRIPTEN__)
#include <emscripten/stack.h>
#else
#include <pthread.h>
#endif

#include <cstdint>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "base/Messages.h"
#include "base/Process.h"
#include "language/Conditions.h"
#include "language/Expression.h"
#include "storage/Join.h"

namespace {

// Levels nest by recursion in the evaluator; past this depth the expression is refused, and
// sooner where the stack would not hold it.
const size_t kMaxExpressionDepth = 1000;

// Stack kept free below the deepest level for what it calls: the operators, the condition
// evaluator, printing and unwinding; and the stack one level of the evaluator may take, with
// room to spare (a release build takes about a third of it). Sanitized builds use several times
// the stack per frame.
#if defined(__SANITIZE_ADDRESS__)
#define DBMS_SANITIZED_STACK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DBMS_SANITIZED_STACK 1
#endif
#endif
#if defined(DBMS_SANITIZED_STACK)
const uintptr_t kStackReserve = 192 << 10;
const uintptr_t kLevelStack = 4 << 10;
#else
const uintptr_t kStackReserve = 64 << 10;
const uintptr_t kLevelStack = 1 << 10;
#endif

#if !defined(__EMSCRIPTEN__)
// The lowest address the running thread's stack may grow to (stacks grow down on every
// platform we build for), learnt once per thread; 0 when it cannot be learnt. For the main
// thread this follows the stack size limit the process was started with.
uintptr_t stackFloor() {
  thread_local uintptr_t floor = [] {
    uintptr_t low = 0;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      void* address = nullptr;
      size_t size = 0;
      if (pthread_attr_getstack(&attr, &address, &size) == 0) {
        low = reinterpret_cast<uintptr_t>(address);
      }
      pthread_attr_destroy(&attr);
    }
    return low;
  }();
  return floor;
}
#endif

// True while the stack below the caller's frame holds the reserve and this many more levels.
bool stackHolds(size_t levels) {
  const uintptr_t needed = kStackReserve + levels * kLevelStack;
#if defined(__EMSCRIPTEN__)
  // In WebAssembly the frames that hold data live on a stack in the module's memory, which the
  // runtime measures; frame addresses say nothing about it.
  return emscripten_stack_get_free() > needed;
#else
  const uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  const uintptr_t floor = stackFloor();
  return floor == 0 || (here > floor && here - floor > needed);
#endif
}

// ----------------------------------------------------------------------------------------------
// The engine functions of the operators

std::vector<std::string> entriesOf(const ExpressionTree& tree, size_t node) {
  const std::vector<std::string_view>& entries = tree.node(node).entries;
  return std::vector<std::string>(entries.begin(), entries.end());
}

Relation applySelect(const ExpressionTree& tree, size_t node, ExpressionValue& operand,
                     DBEngine& engine) {
  const TokenSpan list = tree.node(node).list;
  return condition(tree.tokens().slice(list.begin, list.end), operand.get(), engine);
}

// The names keep their commas, which name no column.
Relation applyProject(const ExpressionTree& tree, size_t node, ExpressionValue& operand,
                      DBEngine& engine) {
  return engine.projection(entriesOf(tree, node), operand.get());
}

Relation applyRename(const ExpressionTree& tree, size_t node, ExpressionValue& operand,
                     DBEngine& engine) {
  Relation renamed = operand.take();
  engine.renameInPlace(entriesOf(tree, node), renamed);
  return renamed;
}

// The left operand, when it is a value of its own, is reused for the result.
Relation applyUnion(ExpressionValue& left, const ExpressionValue& right, DBEngine& engine) {
  return left.stored != nullptr ? engine.setUnion(*left.stored, right.get())
                                : engine.setUnion(std::move(left.owned), right.get());
}

Relation applyUnionChain(const std::vector<ExpressionValue>& operands, DBEngine& engine) {
  std::vector<const Relation*> relations;
  relations.reserve(operands.size());
  for (const ExpressionValue& operand : operands) relations.push_back(&operand.get());
  return engine.unionChain(relations);
}

Relation applyDifference(ExpressionValue& left, const ExpressionValue& right, DBEngine& engine) {
  return left.stored != nullptr ? engine.setDiff(*left.stored, right.get())
                                : engine.setDiff(std::move(left.owned), right.get());
}

Relation applyProduct(ExpressionValue& left, const ExpressionValue& right, DBEngine& engine) {
  return engine.crossProduct(left.get(), right.get());
}

// clang-format off
const std::vector<OperatorRow> kOperatorTable = {
    {"select", OperatorForm::kPrefix, ListReading::kUpToParen, ListOffers::kConditionTerms,
     nullptr, false, OperandRest::kAfterParen, applySelect, nullptr, nullptr,
     "select ( id > 1 && name != \"bo\" ) t", "rows that pass; == != < > <= >= && ||"},
    {"project", OperatorForm::kPrefix, ListReading::kUpToParen, ListOffers::kAttributeNames,
     kProjectionSyntax, false, OperandRest::kAfterInner, applyProject, nullptr, nullptr,
     "project ( id , name ) t", "those columns"},
    {"rename", OperatorForm::kPrefix, ListReading::kSkippingCommas, ListOffers::kAttributeNames,
     kRenameSyntax, true, OperandRest::kAfterParenAndOne, applyRename, nullptr, nullptr,
     "rename ( key , label ) t", "the columns renamed, in order"},
    {"+", OperatorForm::kInfix, {}, {}, nullptr, false, {}, nullptr, applyUnion, applyUnionChain,
     "t + u", "union"},
    {"-", OperatorForm::kInfix, {}, {}, nullptr, false, {}, nullptr, applyDifference, nullptr,
     "t - u", "difference"},
    {"*", OperatorForm::kInfix, {}, {}, nullptr, false, {}, nullptr, applyProduct, nullptr,
     "t * u", "cross product"},
};
// clang-format on

}  // namespace

const std::vector<OperatorRow>& operatorTable() { return kOperatorTable; }

const OperatorRow* findOperator(std::string_view token, OperatorForm form) {
  for (const OperatorRow& row : kOperatorTable) {
    if (row.form == form && TokenList::same(row.token, token)) return &row;
  }
  return nullptr;
}

// ----------------------------------------------------------------------------------------------
// The reader
//
// Levels nest one inside another, each holding at most one operand that is a level of its own
// (the operand of a prefix operator, the right operand of an infix one); every other operand is
// a name. So the reader goes down the levels in a loop, never by recursion, and an expression
// of any depth reads in time and stack proportional to its tokens.

// Reads the levels of one expression into a tree's nodes, the outermost first.
class ExpressionReader {
 public:
  using Kind = ExpressionTree::Kind;
  using Node = ExpressionTree::Node;
  static constexpr size_t kNone = ExpressionTree::kNone;

  ExpressionReader(ExpressionTree& tree, const DBEngine& engine)
      : tree_(tree), engine_(engine), end_(tree.tokens_.size()) {}

  void read() {
    size_t parent = kNone;
    size_t pos = 0;
    for (size_t level = 0;; ++level) {
      const size_t self = tree_.add(Node());
      if (parent != kNone) {
        Node& p = tree_.nodes_[parent];
        (p.op->isPrefix() ? p.first : p.second) = self;
      }
      Node n;
      n.level = level;
      n.span = {pos, end_};
      n.rest = end_;
      n.inParens = innerInParens_;
      size_t inner = kNone;
      if (level > kMaxExpressionDepth) {
        n.kind = Kind::kTooDeep;
      } else if (const OperatorRow* op = findOperator(at(pos), OperatorForm::kPrefix)) {
        inner = readPrefix(n, *op, pos, self);
      } else {
        inner = readOperation(n, pos);
      }
      tree_.nodes_[self] = std::move(n);
      if (inner == kNone) break;
      parent = self;
      pos = inner;
    }
    closeLevels();
  }

 private:
  std::string_view at(size_t p) const { return tree_.tokens_.at(p); }
  bool stored(size_t p) const { return engine_.isRelation(at(p)); }
  void expect(size_t p, Expectation what, const OperatorRow* op = nullptr) {
    tree_.expect(p, what, op);
  }

  // A name, as the leaf of the node that reads it.
  size_t leaf(Kind kind, size_t p) {
    Node n;
    n.kind = kind;
    n.span = {p, p + 1 < end_ ? p + 1 : end_};
    n.rest = n.span.end;
    n.name = at(p);
    return tree_.add(std::move(n));
  }

  // A word where a name was wanted that names no stored relation: evaluated, it is an empty
  // "TEMP"; it is kept only to be drawn. The final ";" and the end are not words.
  size_t word(size_t p) {
    if (p >= end_ || at(p) == ";") return kNone;
    return leaf(Kind::kEmpty, p);
  }

  // keyword ( list ) operand. Returns where the inner level begins, or kNone.
  size_t readPrefix(Node& n, const OperatorRow& op, size_t pos, size_t self) {
    n.op = &op;
    size_t p = pos + 1;
    expect(p, Expectation::kListParen);
    if (at(p) != "(") {
      n.kind = op.missingParen != nullptr ? Kind::kNoParen : Kind::kEmpty;
      n.span.end = n.rest = p;
      return kNone;
    }
    ++p;
    n.list.begin = p;
    bool closed;
    if (op.list == ListReading::kUpToParen) {
      const size_t close = tree_.tokens_.find(")", p);
      for (size_t e = p; e < close; ++e) n.entries.push_back(at(e));
      closed = close < end_;
      p = close;
    } else {
      while (at(p) != ")") {
        if (at(p) == ",") ++p;
        if (p >= end_) break;
        n.entries.push_back(at(p));
        ++p;
      }
      closed = p < end_;
    }
    n.list.end = p < end_ ? p : end_;
    if (!closed) {
      expect(end_, Expectation::kList, &op);
      n.kind = Kind::kEmpty;
      n.entries.clear();
      n.span.end = n.rest = end_;
      return kNone;
    }
    ++p;  // the ")"
    expect(p, Expectation::kOperand);
    if (stored(p)) {
      n.kind = Kind::kOperator;
      n.first = leaf(Kind::kStored, p);
      n.span.end = n.rest = p + 1;
      return kNone;
    }
    if (at(p) != "(") {
      n.kind = Kind::kEmpty;
      n.first = word(p);
      n.span.end = p < end_ ? p + 1 : end_;
      n.rest = p;
      return kNone;
    }
    n.kind = Kind::kOperator;
    innerInParens_ = op.anyLevelInParens;
    switch (op.rest) {
      case OperandRest::kAfterParen:
        n.rest = p + 1;
        break;
      case OperandRest::kAfterParenAndOne:
        n.rest = p + 2 < end_ ? p + 2 : end_;
        break;
      case OperandRest::kAfterInner:
        afterInner_.push_back(self);
        break;
    }
    return op.anyLevelInParens ? p + 1 : p;
  }

  // left [ operator right ]. Returns where the inner level begins, or kNone.
  size_t readOperation(Node& n, size_t pos) {
    size_t p = pos;
    expect(p, Expectation::kLevel);
    if (stored(p)) {
      n.kind = Kind::kStored;
      n.name = at(p);
      ++p;
    } else if (at(p) == "(") {
      n.inParens = true;
      ++p;
      expect(p, Expectation::kLookupName);
      if (p >= end_) {
        n.kind = Kind::kEmpty;
      } else {
        n.kind = Kind::kLookup;
        n.name = at(p);
        ++p;
      }
    } else {
      // Not taken: the word is left unread, and kept only to be drawn.
      n.kind = Kind::kEmpty;
      if (p < end_ && at(p) != ";") n.name = at(p);
    }
    n.span.end = n.rest = p;
    if (n.kind == Kind::kEmpty) {
      if (!n.name.empty()) n.span.end = p + 1;
      return kNone;
    }
    expect(p, Expectation::kInfix);
    const OperatorRow* infix = findOperator(at(p), OperatorForm::kInfix);
    if (infix == nullptr) return kNone;

    // The level becomes the operator, its name the left operand.
    Node left = std::move(n);
    n = Node();
    n.level = left.level;
    n.inParens = left.inParens;
    left.level = kNone;
    left.inParens = false;
    n.op = infix;
    n.kind = Kind::kOperator;
    n.span = {pos, end_};
    n.first = tree_.add(std::move(left));
    ++p;
    expect(p, Expectation::kRight);
    n.rest = p;  // a right operand is read, not taken
    if (stored(p)) {
      n.second = leaf(Kind::kStored, p);
      n.span.end = p + 1;
      return kNone;
    }
    if (at(p) == "(") {
      innerInParens_ = false;
      return p;
    }
    n.kind = Kind::kEmpty;
    n.second = word(p);
    n.span.end = n.second != kNone ? p + 1 : p;
    return kNone;
  }

  // Back up the levels, innermost first: a level with an inner one ends where the inner one's
  // tokens end, and a level inside parentheses takes the ")" that closes them when one follows;
  // a prefix operator that leaves what its operand's reading left takes that rest.
  void closeLevels() {
    std::vector<Node>& nodes = tree_.nodes_;
    for (size_t i = nodes.size(); i-- > 0;) {
      Node& n = nodes[i];
      if (n.level == kNone) continue;
      const size_t inner = n.kind != Kind::kOperator ? kNone
                           : n.op->isPrefix()        ? n.first
                                                     : n.second;
      if (inner != kNone && nodes[inner].level != kNone) n.span.end = nodes[inner].span.end;
      if (n.inParens && n.span.end < end_ && at(n.span.end) == ")") ++n.span.end;
    }
    for (size_t k = afterInner_.size(); k-- > 0;) {
      Node& n = nodes[afterInner_[k]];
      n.rest = nodes[n.first].rest;
    }
  }

  ExpressionTree& tree_;
  const DBEngine& engine_;
  const size_t end_;
  bool innerInParens_ = false;      // the level about to be read is a rename's operand
  std::vector<size_t> afterInner_;  // nodes whose rest is their operand's
};

ExpressionTree::ExpressionTree(TokenList tokens, const DBEngine& engine)
    : tokens_(std::move(tokens)) {
  ExpressionReader(*this, engine).read();
}

size_t ExpressionTree::add(Node node) {
  nodes_.push_back(std::move(node));
  return nodes_.size() - 1;
}

void ExpressionTree::expect(size_t pos, Expectation what, const OperatorRow* op) {
  if (pos != tokens_.size() || atEnd_ != Expectation::kNothing) return;
  atEnd_ = what;
  atEndOperator_ = op;
}

// ----------------------------------------------------------------------------------------------
// The evaluator

namespace {

// Thrown when a level lies past kMaxExpressionDepth or past what the stack holds; caught where
// the evaluation began.
struct ExpressionTooDeep {};

bool gJoins = true;

class Evaluator {
 public:
  // wholeChains: a chain is applied in one pass even with an observer; its inner levels are
  // reported to skipped.
  Evaluator(const ExpressionTree& tree, DBEngine& engine, const NodeObserver& observer,
            EvaluationWatch* skipped = nullptr, const NodeCounter& counter = nullptr)
      : tree_(tree), engine_(engine), observer_(observer), counter_(counter), skipped_(skipped) {}

  // The node's value. A level is entered only while the stack has room for it; a name is looked
  // up where it stands (with the look-up's message when it names no relation); an operator's
  // operands are evaluated left to right before it is applied.
  ExpressionValue evaluate(size_t index) {
    const ExpressionTree::Node& n = tree_.node(index);
    if (n.level != ExpressionTree::kNone && !stackHolds(0)) throw ExpressionTooDeep{};
    ExpressionValue value;
    switch (n.kind) {
      case ExpressionTree::Kind::kTooDeep:
        throw ExpressionTooDeep{};
      case ExpressionTree::Kind::kNoParen:
        engine_.output().fail(n.op->missingParen);
        engine_.endProgram(1);
      case ExpressionTree::Kind::kStored:
      case ExpressionTree::Kind::kLookup:
        value.stored = &engine_.getTableFromName(n.name);
        break;
      case ExpressionTree::Kind::kEmpty:
        if (n.first != ExpressionTree::kNone) evaluate(n.first);
        if (n.second != ExpressionTree::kNone) evaluate(n.second);
        break;
      case ExpressionTree::Kind::kOperator:
        if (n.op->applyPrefix == applySelect && gJoins && isProduct(n.first)) {
          value.owned = evaluateSelectOfProduct(index);
        } else if (n.op->isPrefix()) {
          ExpressionValue operand = evaluate(n.first);
          value.owned = n.op->applyPrefix(tree_, index, operand, engine_);
        } else if (n.op->applyChain != nullptr && (!observer_ || skipped_ != nullptr)) {
          value.owned = evaluateChain(index);
        } else {
          ExpressionValue left = evaluate(n.first);
          ExpressionValue right = evaluate(n.second);
          value.owned = n.op->applyInfix(left, right, engine_);
        }
        break;
    }
    if (observer_) observer_(index, value.get());
    return value;
  }

 private:
  bool isProduct(size_t index) const {
    const ExpressionTree::Node& n = tree_.node(index);
    return n.kind == ExpressionTree::Kind::kOperator && n.op->applyInfix == applyProduct;
  }

  // A select over a chain of cross products a * ( b * ( ... ) ): the operands are evaluated in
  // the order the levels would evaluate them, then the select joins them where its condition
  // allows (reporting each product's row count, never built), and otherwise builds the
  // products, innermost first, as the levels would, and selects from them.
  Relation evaluateSelectOfProduct(size_t index) {
    std::vector<size_t> products;
    std::vector<ExpressionValue> operands;
    for (size_t level = tree_.node(index).first;;) {
      if (!stackHolds(0)) throw ExpressionTooDeep{};
      products.push_back(level);
      const ExpressionTree::Node& n = tree_.node(level);
      operands.push_back(evaluate(n.first));
      if (!isProduct(n.second)) {
        operands.push_back(evaluate(n.second));
        break;
      }
      level = n.second;
    }
    std::vector<const Relation*> relations;
    for (const ExpressionValue& operand : operands) relations.push_back(&operand.get());
    const TokenSpan list = tree_.node(index).list;
    const TokenList condition = tree_.tokens().slice(list.begin, list.end);
    if (joinsProduct(condition, relations)) {
      for (size_t k = products.size(); k-- > 0;) {
        const std::vector<const Relation*> factors(relations.begin() + static_cast<long>(k),
                                                   relations.end());
        if (counter_) counter_(products[k], productRows(factors));
      }
      return joinCondition(condition, relations, engine_);
    }
    ExpressionValue right = std::move(operands.back());
    for (size_t k = products.size(); k-- > 0;) {
      ExpressionValue product;
      product.owned = applyProduct(operands[k], right, engine_);
      if (observer_) observer_(products[k], product.owned);
      right = std::move(product);
    }
    return applySelect(tree_, index, right, engine_);
  }

  // The value of a chain of one operator nested to the right, from its outermost level: the
  // operands are evaluated in the order the levels would evaluate them (each level's left
  // operand, outermost first, then the innermost right operand), then the chain is applied.
  Relation evaluateChain(size_t index) {
    const OperatorRow* op = tree_.node(index).op;
    std::vector<ExpressionValue> operands;
    for (size_t level = index;;) {
      const ExpressionTree::Node& n = tree_.node(level);
      operands.push_back(evaluate(n.first));
      const ExpressionTree::Node& right = tree_.node(n.second);
      if (right.kind != ExpressionTree::Kind::kOperator || right.op != op) {
        operands.push_back(evaluate(n.second));
        break;
      }
      level = n.second;
      if (skipped_ != nullptr) skipped_->value(level, nullptr);
    }
    return op->applyChain(operands, engine_);
  }

  const ExpressionTree& tree_;
  DBEngine& engine_;
  const NodeObserver& observer_;
  const NodeCounter& counter_;
  EvaluationWatch* skipped_;
};

EvaluationWatch* gWatch = nullptr;

ExpressionValue evaluateWith(const ExpressionTree& tree, DBEngine& engine,
                             const NodeObserver& observer, EvaluationWatch* skipped,
                             bool* refused, const NodeCounter& counter = nullptr) {
  if (refused != nullptr) *refused = false;
  try {
    // An expression the stack cannot hold is refused before any of it is evaluated.
    size_t levels = 0;
    for (const ExpressionTree::Node& n : tree.nodes()) {
      if (n.level != ExpressionTree::kNone && n.level + 1 > levels) levels = n.level + 1;
    }
    if (!stackHolds(levels)) throw ExpressionTooDeep{};
    return Evaluator(tree, engine, observer, skipped, counter).evaluate(tree.root());
  } catch (const ExpressionTooDeep&) {
    engine.output().fail(kTooDeepExpression);
    if (refused != nullptr) *refused = true;
    return ExpressionValue();
  }
}

// The evaluation of expression(): watched when a watch is set.
ExpressionValue evaluateWatched(const ExpressionTree& tree, DBEngine& engine, bool* refused) {
  EvaluationWatch* watch = gWatch;
  if (watch == nullptr) return evaluateWith(tree, engine, nullptr, nullptr, refused);
  watch->begin(tree);
  ExpressionValue value = evaluateWith(
      tree, engine, [watch](size_t node, const Relation& v) { watch->value(node, &v); }, watch,
      refused, [watch](size_t node, uint64_t rows) { watch->rows(node, rows); });
  watch->end(*refused);
  return value;
}

}  // namespace

EvaluationWatch* watchEvaluations(EvaluationWatch* watch) {
  std::swap(watch, gWatch);
  return watch;
}

ExpressionValue evaluateTree(const ExpressionTree& tree, DBEngine& engine,
                             const NodeObserver& observer, bool* refused,
                             const NodeCounter& counter) {
  return evaluateWith(tree, engine, observer, nullptr, refused, counter);
}

bool joinSelections(bool on) {
  std::swap(on, gJoins);
  return on;
}

ExpressionResult expression(TokenList tokens, DBEngine& engine) {
  const ExpressionTree tree(std::move(tokens), engine);
  bool refused = false;
  ExpressionValue value = evaluateWatched(tree, engine, &refused);
  // A refused expression is taken to have been read to its end.
  const size_t end = tree.tokens().size();
  const size_t rest = refused ? end : tree.rootNode().rest;
  return ExpressionResult(tree.tokens().slice(rest, end), value.take());
}
