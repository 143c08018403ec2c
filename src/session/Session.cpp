#include "session/Session.h"

#include <iostream>
#include <new>
#include <stdexcept>
#include <streambuf>
#include <utility>

#include "base/LineReader.h"
#include "base/Messages.h"
#include "base/Process.h"
#include "language/Expression.h"
#include "language/Parser.h"
#include "session/OutputCapture.h"
#include "storage/CsvText.h"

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
  explicit Capture(std::string& out) : buffer_(out), capture_(buffer_, throwSessionEnded) {}

 private:
  CollectingBuffer buffer_;
  OutputCapture capture_;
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

// Runs work with standard output dropped. False when it would have ended the program or ran
// out of memory; the catalogue is as it was either way, since work only evaluates.
template <typename Work>
bool runQuietly(Work work) {
  std::string dropped;
  Capture capture(dropped);
  try {
    work();
    return true;
  } catch (const SessionEnded&) {
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  return false;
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

std::string joined(const TokenList& tokens, size_t from, size_t to) {
  std::string text;
  for (size_t i = from; i < to && i < tokens.size(); ++i) {
    if (!text.empty()) text += ' ';
    text += tokens[i];
  }
  return text;
}

// Operator trees deeper than this are drawn down to here only, the rest as one node.
const int kMaxTreeDepth = 64;

// The drawing of a node of an expression's tree and its operands, with the row counts of the
// one evaluation (-1 for a node it did not reach).
ExpressionNode drawNode(const ExpressionTree& tree, size_t index, const std::vector<int>& rows,
                        int depth) {
  const ExpressionTree::Node& n = tree.node(index);
  const TokenList& tokens = tree.tokens();
  if (depth > kMaxTreeDepth) {
    return ExpressionNode{"...", joined(tokens, n.span.begin, tokens.size()), -1, {}};
  }
  ExpressionNode drawn{"", joined(tokens, n.span.begin, n.span.end), rows[index], {}};
  if (n.kind == ExpressionTree::Kind::kTooDeep) {
    drawn.label = "...";
  } else if (n.op == nullptr) {
    drawn.label = n.name.empty() ? drawn.text : std::string(n.name);
  } else {
    drawn.label = n.op->token;
    const bool listClosed = n.list.begin != 0 && n.list.end < tokens.size();
    if (n.op->isPrefix() && listClosed) {
      drawn.label += " ( " + joined(tokens, n.list.begin, n.list.end) + " )";
    }
  }
  for (size_t operand : {n.first, n.second}) {
    if (operand != ExpressionTree::kNone && n.kind != ExpressionTree::Kind::kNoParen)
      drawn.children.push_back(drawNode(tree, operand, rows, depth + 1));
  }
  return drawn;
}

}  // namespace

Session::Session() : ended_(false), status_(0), nodesEvaluated_(0) {}

std::string Session::runLine(std::string_view line) {
  return runCommand([line](DBEngine& engine) { parse(line, engine); });
}

std::string Session::runCommand(const std::function<void(DBEngine&)>& work) {
  std::string out;
  if (ended_) return out;
  {
    Capture capture(out);
    try {
      work(engine_);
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

std::optional<Relation> Session::evaluateQuietly(std::string_view text) {
  std::optional<Relation> value;
  runQuietly([&] { value = expression(tokenize(text), engine_).second; });
  return value;
}

std::optional<RowPage> Session::expressionRows(std::string_view text, int offset, int count) {
  std::optional<Relation> value = evaluateQuietly(text);
  if (!value) return std::nullopt;
  return pageOf(*value, offset, count);
}

std::optional<std::string> Session::relationCsv(size_t index) const {
  const std::vector<Relation>& catalogue = engine_.catalogue();
  if (index >= catalogue.size()) return std::nullopt;
  return csvOf(catalogue[index]);
}

std::optional<std::string> Session::expressionCsv(std::string_view text) {
  std::optional<Relation> value = evaluateQuietly(text);
  if (!value) return std::nullopt;
  return csvOf(*value);
}

std::vector<Diagnostic> Session::check(std::string_view line) const {
  return checkLine(line, engine_);
}

std::optional<ExpressionNode> Session::expressionTree(std::string_view line) {
  const TokenList tokens = tokenize(line);
  size_t start;
  if (tokens.size() > 2 && tokens[1] == "<-") {
    start = 2;
  } else if (tokens.size() > 2 && tokens[0] == "SHOW" && tokens[1] != ";") {
    start = 1;
  } else {
    return std::nullopt;
  }
  // One evaluation gives every node its row count.
  const ExpressionTree tree(tokens.slice(start, tokens.size()), engine_);
  std::vector<int> rows(tree.nodes().size(), -1);
  runQuietly([&] {
    evaluateTree(tree, engine_, [&](size_t node, const Relation& value) {
      rows[node] = value.rowCount();
      ++nodesEvaluated_;
    });
  });
  return drawNode(tree, tree.root(), rows, 0);
}
