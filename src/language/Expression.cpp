// The expression evaluator: select, project and rename of an operand, and one relation combined
// by "+", "-" or "*" with a right operand, nested to the right through parentheses. Stored
// relations are read in place and never changed; results are built aside. Conditions are the
// condition evaluator's, the operators the engine's.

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
#include "language/Parser.h"

namespace {

// Parenthesised operands nest by recursion; past this depth the expression is refused, and
// sooner where the stack would not hold it.
const int kMaxExpressionDepth = 1000;

// Stack kept free below the deepest level for what it calls: the operators, the condition
// evaluator, printing and unwinding. Sanitized builds use several times the stack per frame.
#if defined(__SANITIZE_ADDRESS__)
const uintptr_t kStackReserve = 192 << 10;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
const uintptr_t kStackReserve = 192 << 10;
#else
const uintptr_t kStackReserve = 64 << 10;
#endif
#else
const uintptr_t kStackReserve = 64 << 10;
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

// True while the caller's frame stands far enough above the stack's floor for one more level.
bool stackHasRoom() {
#if defined(__EMSCRIPTEN__)
  // In WebAssembly the frames that hold data live on a stack in the module's memory, which the
  // runtime measures; frame addresses say nothing about it.
  return emscripten_stack_get_free() > kStackReserve;
#else
  const uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  const uintptr_t floor = stackFloor();
  return floor == 0 || here > floor + kStackReserve;
#endif
}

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

// Thrown when parentheses nest past kMaxExpressionDepth or past what the stack holds; caught
// where the evaluation began.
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
// Leaves unread what follows left when no operator comes; after an operator the right operand
// is read, not taken, so it and what follows it are left.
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
// Leaves unread what follows a name operand; of a "(" operand only its "(" is taken.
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
// Leaves unread what follows a name operand, or what the "(" operand's evaluation left.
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
// name or "(" followed by any expression. Leaves unread what follows a name operand; of a "("
// operand, its "(" and the one token after it are taken.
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
  if (depth > kMaxExpressionDepth || !stackHasRoom()) throw ExpressionTooDeep{};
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

