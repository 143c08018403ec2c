#include "session/Session.h"

#include <iostream>
#include <new>
#include <stdexcept>
#include <streambuf>
#include <utility>

#include "base/LineReader.h"
#include "base/Messages.h"
#include "base/Process.h"
#include "language/Parser.h"
#include "storage/CsvText.h"
#include "language/Expression.h"

namespace {

// How the end of the process reaches the session: thrown by the exit handler, caught where
// the session handed control to the line entry.
struct SessionEnded {
  int status;
};

[[noreturn]] void throwSessionEnded(int status) { throw SessionEnded{status}; }

// A stream buffer that appends everything written through it to a string, in blocks.
class CollectingBuffer : public std::streambuf {
 public:
  explicit CollectingBuffer(std::string& out) : out_(out), block_(1 << 16) {
    setp(block_.data(), block_.data() + block_.size());
  }
  ~CollectingBuffer() override { drain(); }

 protected:
  int_type overflow(int_type c) override {
    drain();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override {
    drain();
    return 0;
  }

 private:
  void drain() {
    out_.append(pbase(), static_cast<size_t>(pptr() - pbase()));
    setp(block_.data(), block_.data() + block_.size());
  }

  std::string& out_;
  std::vector<char> block_;
};

// While it lives, standard output goes to a string and ending the process ends the session.
class Capture {
 public:
  explicit Capture(std::string& out) : buffer_(out) {
    std::cout.clear();
    previous_ = std::cout.rdbuf(&buffer_);
    setExitHandler(throwSessionEnded);
  }
  ~Capture() {
    std::cout.flush();
    std::cout.rdbuf(previous_);
    setExitHandler(nullptr);
  }
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

 private:
  CollectingBuffer buffer_;
  std::streambuf* previous_;
};

std::vector<ColumnInfo> columnsOf(const Relation& relation) {
  std::vector<ColumnInfo> columns;
  for (const Attribute& a : relation.columns())
    columns.push_back({a.nameRef(), a.typeRef(), a.getLength(), a.isKey()});
  return columns;
}

// The bytes \export writes for the relation; nothing for one without columns, or when memory
// runs out.
std::optional<std::string> csvOf(const Relation& relation) {
  if (relation.columns().empty()) return std::nullopt;
  try {
    return csvText(relation);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  return std::nullopt;
}

RowPage pageOf(const Relation& relation, int offset, int count) {
  RowPage page{relation.nameRef(), columnsOf(relation), relation.rowCount(), 0, {}};
  const int total = page.totalRows;
  if (offset < 0) offset = 0;
  if (offset > total) offset = total;
  if (count < 0) count = 0;
  const int end = count > total - offset ? total : offset + count;
  page.offset = offset;
  for (int r = offset; r < end; ++r) {
    std::vector<std::string> row;
    for (const Attribute& a : relation.columns()) row.push_back(a.cell(r));
    page.rows.push_back(std::move(row));
  }
  return page;
}

std::string joined(const std::vector<std::string>& tokens, size_t from, size_t to) {
  std::string text;
  for (size_t i = from; i < to && i < tokens.size(); ++i) {
    if (!text.empty()) text += ' ';
    text += tokens[i];
  }
  return text;
}

// Operator trees deeper than this are drawn down to here only: every node is evaluated once
// more for its row count, so a very deep expression would cost the square of its depth.
const int kMaxTreeDepth = 64;

// Reads an expression's structure the way the evaluator walks it: select, project and rename
// take a parenthesised list and one operand; any other form is a left operand (a name, or "("
// and a name) with an optional operator and right operand (a name, or "(" that opens another
// operation; after rename's "(" any expression).
class TreeReader {
 public:
  TreeReader(const std::vector<std::string>& tokens,
             std::optional<Relation> (*evaluate)(void*, std::vector<std::string>), void* context)
      : tokens_(tokens), evaluate_(evaluate), context_(context) {}

  // The node that starts at pos; next is set to the position after its last token.
  ExpressionNode read(size_t pos, int depth, size_t& next) {
    if (depth > kMaxTreeDepth) {
      next = tokens_.size();
      return ExpressionNode{"...", joined(tokens_, pos, tokens_.size()), -1, {}};
    }
    const std::string& first = at(pos);
    if (first == "select" || first == "project" || first == "rename")
      return readUnary(pos, depth, next);
    return readOperation(pos, depth, next);
  }

 private:
  const std::string& at(size_t i) const { return i < tokens_.size() ? tokens_[i] : kNone; }

  int rowsOf(size_t from, size_t to) {
    std::vector<std::string> part(tokens_.begin() + static_cast<std::ptrdiff_t>(from),
                                  tokens_.begin() + static_cast<std::ptrdiff_t>(to));
    std::optional<Relation> value = evaluate_(context_, std::move(part));
    return value ? value->rowCount() : -1;
  }

  ExpressionNode leaf(size_t from, size_t to) {
    return ExpressionNode{
        joined(tokens_, to - 1, to), joined(tokens_, from, to), rowsOf(from, to), {}};
  }

  ExpressionNode readUnary(size_t pos, int depth, size_t& next) {
    const std::string& keyword = at(pos);
    size_t close = pos + 2;
    while (close < tokens_.size() && tokens_[close] != ")") ++close;
    ExpressionNode node{keyword, "", 0, {}};
    if (at(pos + 1) != "(" || close >= tokens_.size()) {
      next = tokens_.size();
    } else {
      node.label = keyword + " ( " + joined(tokens_, pos + 2, close) + " )";
      const size_t operand = close + 1;
      if (at(operand) != "(") {
        if (operand < tokens_.size() && at(operand) != ";")
          node.children.push_back(leaf(operand, operand + 1));
        next = operand + 1;
      } else if (keyword == "rename") {
        node.children.push_back(read(operand + 1, depth + 1, next));
        if (at(next) == ")") ++next;
      } else {
        node.children.push_back(read(operand, depth + 1, next));
      }
    }
    if (next > tokens_.size()) next = tokens_.size();
    node.text = joined(tokens_, pos, next);
    node.rows = rowsOf(pos, tokens_.size());
    return node;
  }

  ExpressionNode readOperation(size_t pos, int depth, size_t& next) {
    const bool opened = at(pos) == "(";
    size_t opAt = opened ? pos + 2 : pos + 1;
    ExpressionNode left = leaf(pos, opAt > tokens_.size() ? tokens_.size() : opAt);
    const std::string& op = at(opAt);
    if (op != "+" && op != "-" && op != "*") {
      next = opAt;
      return left;
    }
    ExpressionNode node{op, "", 0, {}};
    node.children.push_back(std::move(left));
    const size_t right = opAt + 1;
    if (at(right) == "(") {
      node.children.push_back(read(right, depth + 1, next));
      if (at(next) == ")") ++next;
    } else if (right < tokens_.size() && at(right) != ";") {
      node.children.push_back(leaf(right, right + 1));
      next = right + 1;
    } else {
      next = right;
    }
    if (next > tokens_.size()) next = tokens_.size();
    node.text = joined(tokens_, pos, next);
    node.rows = rowsOf(pos, tokens_.size());
    return node;
  }

  static inline const std::string kNone;
  const std::vector<std::string>& tokens_;
  std::optional<Relation> (*evaluate_)(void*, std::vector<std::string>);
  void* context_;
};

}  // namespace

Session::Session() : ended_(false), status_(0) {}

std::string Session::runLine(std::string_view line) {
  std::string out;
  if (ended_) return out;
  {
    Capture capture(out);
    try {
      parse(line, engine_);
    } catch (const SessionEnded& end) {
      ended_ = true;
      status_ = end.status;
    }
  }
  return out;
}

std::string Session::runPipe(int fd) {
  std::string out;
  if (ended_) return out;
  {
    Capture capture(out);
    try {
      LineReader reader(fd, false);
      std::string_view line;
      for (;;) {
        std::cout << kPrompt;
        if (!reader.readLine(line)) break;
        parse(line, engine_);
      }
      endProcess(0);
    } catch (const SessionEnded& end) {
      ended_ = true;
      status_ = end.status;
    }
  }
  return out;
}

std::vector<RelationInfo> Session::relations() const {
  std::vector<RelationInfo> found;
  for (const Relation& r : engine_.catalogue())
    found.push_back({r.nameRef(), columnsOf(r), r.rowCount()});
  return found;
}

std::optional<RowPage> Session::relationRows(size_t index, int offset, int count) const {
  const std::vector<Relation>& catalogue = engine_.catalogue();
  if (index >= catalogue.size()) return std::nullopt;
  return pageOf(catalogue[index], offset, count);
}

std::optional<Relation> Session::evaluateQuietly(std::vector<std::string> tokens) {
  std::string dropped;
  Capture capture(dropped);
  try {
    return expression(TokenList(std::move(tokens)), engine_).second;
  } catch (const SessionEnded&) {
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  return std::nullopt;
}

std::optional<RowPage> Session::expressionRows(std::string_view text, int offset, int count) {
  std::optional<Relation> value = evaluateQuietly(tokenize(text).toVector());
  if (!value) return std::nullopt;
  return pageOf(*value, offset, count);
}

std::optional<std::string> Session::relationCsv(size_t index) const {
  const std::vector<Relation>& catalogue = engine_.catalogue();
  if (index >= catalogue.size()) return std::nullopt;
  return csvOf(catalogue[index]);
}

std::optional<std::string> Session::expressionCsv(std::string_view text) {
  std::optional<Relation> value = evaluateQuietly(tokenize(text).toVector());
  if (!value) return std::nullopt;
  return csvOf(*value);
}

std::optional<ExpressionNode> Session::expressionTree(std::string_view line) {
  const std::vector<std::string> tokens = tokenize(line).toVector();
  size_t start;
  if (tokens.size() > 2 && tokens[1] == "<-") {
    start = 2;
  } else if (tokens.size() > 2 && tokens[0] == "SHOW" && tokens[1] != ";") {
    start = 1;
  } else {
    return std::nullopt;
  }
  auto evaluate = [](void* self, std::vector<std::string> part) {
    return static_cast<Session*>(self)->evaluateQuietly(std::move(part));
  };
  TreeReader reader(tokens, evaluate, this);
  size_t next = start;
  return reader.read(start, 0, next);
}
