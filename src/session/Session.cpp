#include "session/Session.h"

#include <algorithm>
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
#include "storage/CsvText.h"

namespace {

// What a run prints: kept whole in a string, or with a sink handed to it as it comes and only
// its last part kept (for the line break a typed line's output ends with).
class Printed {
 public:
  explicit Printed(OutputSink* sink) : sink_(sink) {}

  void append(const char* data, size_t size) {
    text_.append(data, size);
    if (sink_ == nullptr) return;
    sink_->write(std::string_view(data, size));
    if (text_.size() > 2 * kKept) text_.erase(0, text_.size() - kKept);
  }
  // Whether what was printed ends a line (or nothing was).
  bool endsLine() const { return text_.empty() || text_.back() == '\n'; }
  // What a run returns: the whole text, or "" with a sink.
  std::string result() { return sink_ == nullptr ? std::move(text_) : std::string(); }

 private:
  static constexpr size_t kKept = 1 << 16;

  OutputSink* sink_;
  std::string text_;
};

// A stream buffer that appends everything written through it to what a run printed, in blocks,
// or drops it when there is nothing to append to.
class CollectingBuffer : public std::streambuf {
 public:
  explicit CollectingBuffer(Printed* out) : out_(out), block_(out != nullptr ? 1 << 16 : 256) {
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
    if (out_ != nullptr) out_->append(pbase(), static_cast<size_t>(pptr() - pbase()));
    setp(block_.data(), block_.data() + block_.size());
  }

  Printed* out_;
  std::vector<char> block_;
};

// While it lives, what the engine prints goes to a run's text (or nowhere, for null).
class Capture {
 public:
  Capture(DBEngine& engine, Printed* out) : engine_(engine), buffer_(out) {
    previous_ = engine_.output().buffer();
    engine_.output().setBuffer(&buffer_);
  }
  ~Capture() {
    engine_.out().flush();
    engine_.output().setBuffer(previous_);
  }
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

 private:
  DBEngine& engine_;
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

// Runs work with the engine's output dropped. False when it would have ended the program or
// ran out of memory; the catalogue is as it was either way, since work only evaluates.
template <typename Work>
bool runQuietly(DBEngine& engine, Work work) {
  Capture capture(engine, nullptr);
  try {
    work();
    return true;
  } catch (const ProgramEnded&) {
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

// The tokens [from, to) without the "(" and ")" at their ends that have no partner among them.
std::string balanced(const TokenList& tokens, size_t from, size_t to) {
  to = std::min(to, tokens.size());
  // Unpartnered ")" can only be at the end and unpartnered "(" at the start once the other
  // kind is trimmed: a part's own parentheses are nested inside it.
  for (bool trimmed = true; trimmed && from < to;) {
    trimmed = false;
    int depth = 0;
    int lowest = 0;
    for (size_t i = from; i < to; ++i) {
      depth += tokens[i] == "(" ? 1 : tokens[i] == ")" ? -1 : 0;
      lowest = std::min(lowest, depth);
    }
    if (lowest < 0 && tokens[to - 1] == ")") {
      --to;
      trimmed = true;
    } else if (depth > lowest && tokens[from] == "(") {
      ++from;
      trimmed = true;
    }
  }
  return joined(tokens, from, to);
}

// Operator trees deeper than this are drawn down to here only, the rest as one node.
const int kMaxTreeDepth = 64;

// The drawing of a node of an expression's tree and its operands, with the row counts of the
// one evaluation (-1 for a node it did not reach).
// A name that no stored relation has is drawn as missing, with the evaluator's message.
ExpressionNode drawNode(const ExpressionTree& tree, size_t index, const std::vector<int64_t>& rows,
                        int depth, const DBEngine& engine) {
  const ExpressionTree::Node& n = tree.node(index);
  const TokenList& tokens = tree.tokens();
  if (depth > kMaxTreeDepth) {
    std::string text = joined(tokens, n.span.begin, tokens.size());
    return ExpressionNode{"...", text, text, -1, "", {}};
  }
  ExpressionNode drawn{"", joined(tokens, n.span.begin, n.span.end),
                       balanced(tokens, n.span.begin, n.span.end), rows[index], "", {}};
  if (drawn.shown.empty()) drawn.shown = drawn.text;  // nothing but parentheses
  if (n.kind == ExpressionTree::Kind::kTooDeep) {
    drawn.label = "...";
  } else if (n.op == nullptr) {
    drawn.label = n.name.empty() ? drawn.shown : std::string(n.name);
    if (!n.name.empty() && !engine.isRelation(n.name)) drawn.missing = kNotFound;
  } else {
    drawn.label = n.op->token;
    const bool listClosed = n.list.begin != 0 && n.list.end < tokens.size();
    if (n.op->isPrefix() && listClosed) {
      drawn.label += " ( " + joined(tokens, n.list.begin, n.list.end) + " )";
    }
  }
  for (size_t operand : {n.first, n.second}) {
    if (operand != ExpressionTree::kNone && n.kind != ExpressionTree::Kind::kNoParen)
      drawn.children.push_back(drawNode(tree, operand, rows, depth + 1, engine));
  }
  return drawn;
}

}  // namespace

Session::Session() : ended_(false), status_(0), nodesEvaluated_(0), sink_(nullptr) {
  // The program's end ends the session, which the runs below read from the outcome.
  engine_.setEndsProcess(false);
}

void Session::LastEvaluation::clear(std::string_view line) {
  line_ = line;
  usable_ = false;
  tokens_.clear();
  rows_.clear();
}

void Session::LastEvaluation::begin(const ExpressionTree& tree) {
  tokens_ = tree.tokens().toVector();
  rows_.assign(tree.nodes().size(), -1);
  usable_ = false;
}

void Session::LastEvaluation::value(size_t node, const Relation* value) {
  if (value == nullptr) {
    tokens_.clear();  // a level of a chain has no count of its own
    rows_.clear();
  } else if (node < rows_.size()) {
    rows_[node] = value->rowCount();
  }
}

void Session::LastEvaluation::rows(size_t node, uint64_t count) {
  if (node < rows_.size()) rows_[node] = static_cast<int64_t>(count);
}

void Session::LastEvaluation::end(bool refused) { usable_ = !refused && !rows_.empty(); }

const std::vector<int64_t>* Session::LastEvaluation::rowsOf(std::string_view line,
                                                        const TokenList& tokens) const {
  if (!usable_ || line != line_ || tokens.size() != tokens_.size()) return nullptr;
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i] != tokens_[i]) return nullptr;
  }
  return &rows_;
}

template <typename Work>
void Session::watched(std::string_view line, Work work) {
  lastEvaluation_.clear(line);
  EvaluationWatch* before = watchEvaluations(&lastEvaluation_);
  try {
    work();
  } catch (...) {
    watchEvaluations(before);
    throw;
  }
  watchEvaluations(before);
}

std::string Session::runLine(std::string_view line) {
  Printed out(sink_);
  if (ended_) return "";
  {
    Capture capture(engine_, &out);
    lastRan_ = false;
    watched(line, [&] {
      const Outcome outcome = ::runLine(line, engine_);
      keepRun(line, lineRunOf(outcome));
      endIfEnded(outcome);
    });
  }
  return out.result();
}

void Session::keepRun(std::string_view line, const LineRun& run) {
  lastLine_ = line;
  lastKind_ = run.kind;
  lastFailure_.reset();
  if (run.failure != nullptr) lastFailure_ = *run.failure;
  lastRan_ = true;
}

std::vector<Diagnostic> Session::heldToRun(std::string_view line,
                                           std::vector<Diagnostic> found) const {
  if (!lastRan_ || line != lastLine_) return found;
  LineRun run;
  run.kind = lastKind_;
  run.failure = lastFailure_ ? &*lastFailure_ : nullptr;
  return ::heldToRun(line, std::move(found), run);
}

std::string Session::runCommand(const std::function<void(DBEngine&)>& work) {
  Printed out(sink_);
  if (ended_) return "";
  {
    Capture capture(engine_, &out);
    try {
      watched("", [&] { work(engine_); });
    } catch (const ProgramEnded& end) {
      const Failure* failure = engine_.output().lastFailure();
      this->end(end.status, end.status != 0 && failure != nullptr ? failure->message : "");
    }
  }
  return out.result();
}

void Session::endIfEnded(const Outcome& outcome) {
  if (outcome.kind != Outcome::Kind::kEnded) return;
  end(outcome.status, outcome.failure != nullptr ? outcome.failure->message : "");
}

std::string Session::runTypedLine(std::string_view line) {
  Printed out(sink_);
  if (ended_) return "";
  {
    Capture capture(engine_, &out);
    watched(line, [&] {
      lastRan_ = false;
      const TypedOutcome typed = runTypedStatement(line, engine_, [&] {
        engine_.out().flush();
        if (!out.endsLine()) engine_.out() << '\n';
      });
      if (typed.kind == TypedOutcome::Kind::kEnded) end(0, "");
      keepRun(line, lineRunOf(typed));
    });
  }
  return out.result();
}

void Session::end(int status, std::string failure) {
  ended_ = true;
  status_ = status;
  endingFailure_ = std::move(failure);
}

std::string Session::runPipe(int fd) {
  Printed out(sink_);
  if (ended_) return "";
  {
    Capture capture(engine_, &out);
    lastEvaluation_.clear("");
    LineReader reader(fd, false);
    std::string_view line;
    while (!ended_) {
      engine_.output().put(kPrompt);
      if (!reader.readLine(line)) {
        end(0, "");
        break;
      }
      endIfEnded(::runLine(line, engine_));
    }
  }
  return out.result();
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
  runQuietly(engine_, [&] { value = expression(tokenize(text), engine_).second; });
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
  // The lines whose statement evaluates the expression after its first words: a query (after
  // "name <-") and SHOW (after its keyword, a stored name included).
  const StatementForm* form = tokens.size() > 2 ? statementFor(tokens) : nullptr;
  if (form == nullptr || form->follows != Follows::kExpression || tokens[1] == ";") {
    return std::nullopt;
  }
  const size_t start = form->isQuery() ? 2 : 1;
  const TokenList part = tokens.slice(start, tokens.size());
  const ExpressionTree tree(part, engine_);
  // The evaluation of this line when it ran last: a query's value is stored beside the
  // relations its expression read, so their counts stand unless the expression names the
  // relation the query wrote or a name that none has (which reads the first relation).
  const bool wrote = start == 2 && part.find(tokens[0]) < part.size();
  const std::vector<int64_t>* recorded = wrote ? nullptr : lastEvaluation_.rowsOf(line, part);
  if (recorded != nullptr && recorded->size() == tree.nodes().size() &&
      std::all_of(tree.nodes().begin(), tree.nodes().end(), [this](const auto& n) {
        return n.name.empty() || engine_.isRelation(n.name);
      })) {
    return drawNode(tree, tree.root(), *recorded, 0, engine_);
  }
  // One evaluation gives every node its row count.
  std::vector<int64_t> rows(tree.nodes().size(), -1);
  runQuietly(engine_, [&] {
    evaluateTree(
        tree, engine_,
        [&](size_t node, const Relation& value) {
          rows[node] = value.rowCount();
          ++nodesEvaluated_;
        },
        nullptr,
        [&](size_t node, uint64_t count) {
          rows[node] = static_cast<int64_t>(count);
          ++nodesEvaluated_;
        });
  });
  return drawNode(tree, tree.root(), rows, 0, engine_);
}
