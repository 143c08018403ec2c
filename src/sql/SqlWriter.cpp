#include "sql/SqlWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <unordered_set>
#include <utility>

#include "base/LineReader.h"
#include "base/Messages.h"
#include "base/Process.h"
#include "base/TokenList.h"
#include "base/Values.h"
#include "language/Conditions.h"
#include "language/Expression.h"
#include "language/Parser.h"
#include "language/Statement.h"
#include "session/ScriptCheck.h"

namespace {

// The text between quotes, each quote in it doubled.
std::string quoted(std::string_view text, char quote) {
  std::string written(1, quote);
  for (char c : text) {
    if (c == quote) written += quote;
    written += c;
  }
  return written + quote;
}

// A name as a quoted identifier and a text as a quoted literal, so that no name or cell can
// change what the SQL does.
std::string ident(std::string_view name) { return quoted(name, '"'); }
std::string literal(std::string_view text) { return quoted(text, '\''); }

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view dialectName(SqlDialect dialect) {
  switch (dialect) {
    case SqlDialect::kPostgres: return "PostgreSQL";
    case SqlDialect::kSqlite: return "SQLite";
    default: return "DuckDB";
  }
}

// A relation of the columns of another and no rows: what the translation needs of a value.
Relation schemaOf(const Relation& value) {
  std::vector<Attribute> columns;
  for (const Attribute& column : value.columns()) {
    columns.emplace_back(column.nameRef(), column.typeRef(), false, 0);
  }
  return Relation(value.nameRef(), std::move(columns));
}

// True when two rows of the relation hold the same cells.
bool hasRepeats(const Relation& relation) {
  std::unordered_set<std::string> seen;
  std::string key;
  for (int row = 0; row < relation.rowCount(); ++row) {
    key.clear();
    for (const Attribute& column : relation.columns()) {
      const CellText cell = column.cell(row);
      const uint32_t size = static_cast<uint32_t>(cell.size());
      key.append(reinterpret_cast<const char*>(&size), sizeof size);
      key.append(cell.data(), cell.size());
    }
    if (!seen.insert(key).second) return true;
  }
  return false;
}

// An expression's value as SQL.
struct Query {
  std::string sql;        // a SELECT, possibly a UNION or EXCEPT of SELECTs
  std::string table;      // the quoted name when the value is a stored table as it stands
  const Relation* stored = nullptr;  // that table's relation
  bool compound = false;  // sql is a UNION or EXCEPT
  bool none = false;      // a relation without columns (and so without rows)
  Relation value{kTemp};  // the value's columns
};

// Follows a script as it runs on an engine of its own and writes each line as SQL.
class Follower : public LineWatch {
 public:
  Follower(SqlDialect dialect, bool textCells) : dialect_(dialect), textCells_(textCells) {
    engine_.statementState().writesFiles = false;
    engine_.output().setBuffer(Output::nowhere());
    engine_.setEndsProcess(false);
    engine_.statementState().lineWatch = this;
  }

  // Runs the next line of the script; its SQL (with that of the lines it replays) becomes the
  // next piece of the translation.
  void add(const ScriptLine& line) {
    if (ended_) return;
    top_ = &line;
    current_.clear();
    try {
      const Outcome outcome = runLine(line.text, engine_);
      if (outcome.kind == Outcome::Kind::kEnded) {
        ended_ = outcome.status == 0;
        if (!ended_) engine_.dropLastCommand();
      }
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    frames_.clear();
    result_.pieces.push_back(std::move(current_));
  }

  // True when a cell of an INTEGER column was met written otherwise than as a plain integer
  // (or came from a column of another type), which INTEGER columns of SQL would not keep.
  bool needsTexts() const { return needsTexts_; }
  SqlTranslation take() { return std::move(result_); }

  void before(std::string_view line) override {
    Frame frame;
    if (frames_.empty()) {
      frame.file = top_->path;
      frame.number = top_->number;
    } else {
      frame.file = frames_.back().opens;
      frame.number = ++frames_.back().replayed;
    }
    frame.line = std::string(line);
    frames_.push_back(std::move(frame));
    std::string sql;
    try {
      sql = translate(line);
    } catch (...) {
      // The line ends the program or runs out of memory as the engine reads it: it changes
      // nothing, which its run will find as well.
      sql.clear();
    }
    frames_.back().sql = std::move(sql);
  }

  void after() override {
    current_ += frames_.back().sql;
    frames_.pop_back();
  }

 private:
  struct Frame {
    std::string file;
    size_t number = 0;
    std::string line;
    std::string sql;
    std::string opens;    // OPEN: the script it replays
    size_t replayed = 0;  // lines of that script so far
  };

  void refuse(std::string_view token, const std::string& why) {
    const Frame& frame = frames_.back();
    const std::string_view line = frame.line;
    Diagnostic diagnostic{Severity::kError, 0, line.size(), "", "", ""};
    diagnostic.message =
        "no SQL of " + std::string(dialectName(dialect_)) + " does what this line does: " + why;
    if (!token.empty() && token.data() >= line_.data() &&
        token.data() + token.size() <= line_.data() + line_.size()) {
      diagnostic.column = static_cast<size_t>(token.data() - line_.data());
      diagnostic.length = token.size();
    }
    result_.refusals.push_back(SqlRefusal{frame.file, frame.number, frame.line, diagnostic});
  }

  // A text as a cell or a literal: refused when no SQL text can hold it.
  bool checkText(std::string_view text, std::string_view token) {
    if (text.find('\0') == std::string_view::npos && isValidUtf8(text)) return true;
    refuse(token, "a text holds a NUL byte or bytes that are not UTF-8");
    return false;
  }

  bool checkName(std::string_view name, std::string_view token) {
    if (!checkText(name, token)) return false;
    if (dialect_ == SqlDialect::kPostgres && name.size() > 63) {
      refuse(token, "\"" + std::string(name) + "\" is longer than the 63 bytes a name may have");
      return false;
    }
    // The system's own tables are found before the user's of their names.
    if (dialect_ == SqlDialect::kPostgres && name.substr(0, 3) == "pg_") {
      refuse(token, "names beginning with pg_ are the system's");
      return false;
    }
    if (dialect_ == SqlDialect::kSqlite && sameIgnoringCase(name.substr(0, 7), "sqlite_")) {
      refuse(token, "names beginning with sqlite_ are reserved");
      return false;
    }
    return true;
  }

  bool ignoresCase() const { return dialect_ != SqlDialect::kPostgres; }

  // A new table's name: one the dialect can hold that no other table takes.
  bool checkTableName(std::string_view name, std::string_view token) {
    if (!checkName(name, token)) return false;
    if (!ignoresCase()) return true;
    for (const Relation& relation : engine_.catalogue()) {
      if (relation.nameRef() != name && sameIgnoringCase(relation.nameRef(), name)) {
        refuse(token, "\"" + relation.nameRef() + "\" and \"" + std::string(name) +
                          "\" are one name, as case is ignored");
        return false;
      }
    }
    return true;
  }

  // The columns of a table or of a value: names the dialect holds, each once.
  bool checkColumns(const Relation& value, std::string_view token) {
    static constexpr std::string_view kSystemColumns[] = {"tableoid", "xmin", "cmin",
                                                          "xmax", "cmax", "ctid"};
    const std::vector<Attribute>& columns = value.columns();
    for (size_t i = 0; i < columns.size(); ++i) {
      if (!checkName(columns[i].nameRef(), token)) return false;
      if (dialect_ == SqlDialect::kPostgres &&
          std::find(std::begin(kSystemColumns), std::end(kSystemColumns),
                    columns[i].nameRef()) != std::end(kSystemColumns)) {
        refuse(token, "\"" + columns[i].nameRef() + "\" is the name of a system column");
        return false;
      }
      for (size_t j = 0; j < i; ++j) {
        const std::string& a = columns[i].nameRef();
        const std::string& b = columns[j].nameRef();
        if (a == b || (ignoresCase() && sameIgnoringCase(a, b))) {
          refuse(token, "the relation has two columns named \"" + b + "\"" +
                            (a == b ? "" : " (case is ignored)"));
          return false;
        }
      }
    }
    return true;
  }

  std::string columnType(const Attribute& column) const {
    return column.isInteger() && !textCells_ ? "INTEGER" : "TEXT";
  }

  // A cell of a column as an SQL value: a number in an INTEGER column that holds integers as
  // written, a quoted text elsewhere.
  std::string cell(std::string_view text, bool integerColumn, std::string_view token) {
    if (integerColumn && !textCells_) {
      if (Attribute::canonicalInteger(text)) return std::string(text);
      needsTexts_ = true;
    }
    checkText(text, token);
    return literal(text);
  }

  std::string alias() { return "q" + std::to_string(++aliases_); }

  std::string fromItem(const Query& q) {
    return q.table.empty() ? "(" + q.sql + ") AS " + alias() : q.table;
  }
  // A query as an operand of UNION or EXCEPT after the first: a compound one in a subquery, so
  // that it is not read as continuing the outer one.
  std::string laterArm(const Query& q) {
    return q.compound ? "SELECT * FROM (" + q.sql + ") AS " + alias() : q.sql;
  }

  // ---- conditions

  // The integer the program reads from a text cell: its leading sign and digits, when they fit
  // in 32 bits; NULL otherwise.
  std::string integerOf(const std::string& column) const {
    switch (dialect_) {
      case SqlDialect::kPostgres:
        return "CAST(substring(" + column + " FROM '^[+-]?[0-9]+') AS NUMERIC)";
      case SqlDialect::kSqlite:
        return "CASE WHEN " + column + " GLOB '[0-9]*' OR " + column +
               " GLOB '[+-][0-9]*' THEN CAST(" + column + " AS INTEGER) END";
      default:
        return "TRY_CAST(NULLIF(regexp_extract(" + column + ", '^[+-]?[0-9]+'), '') AS DOUBLE)";
    }
  }
  std::string inRange(const std::string& value) const {
    return "(" + value + ") BETWEEN -2147483648 AND 2147483647";
  }

  // One comparison, as a term that needs no parentheses beside AND and OR and is never NULL.
  std::string comparison(const Comparison& c, const Relation& relation) {
    if (c.keepsAll) return "TRUE";
    const Attribute& left = relation.column(c.left);
    const std::string l = ident(left.nameRef());
    const bool equality = c.op == CompareOp::kEqual || c.op == CompareOp::kNotEqual;
    const bool integers = !textCells_;
    if (equality) {
      const std::string op = c.op == CompareOp::kEqual ? " = " : " <> ";
      if (c.right >= 0) {
        const Attribute& right = relation.column(c.right);
        const std::string r = ident(right.nameRef());
        if (!integers || left.isInteger() == right.isInteger()) return l + op + r;
        // Cells compare as written: the integer side as its text.
        return left.isInteger() ? "CAST(" + l + " AS TEXT)" + op + r
                                : l + op + "CAST(" + r + " AS TEXT)";
      }
      if (integers && left.isInteger()) {
        // Every cell is an integer as written, so a literal written otherwise equals none.
        if (!Attribute::canonicalInteger(c.literal)) {
          return c.op == CompareOp::kEqual ? "FALSE" : "TRUE";
        }
        return l + op + c.literal;
      }
      checkText(c.literal, c.rightToken);
      return l + op + literal(c.literal);
    }
    std::string op;
    switch (c.op) {
      case CompareOp::kGreater: op = " > "; break;
      case CompareOp::kLess: op = " < "; break;
      case CompareOp::kGreaterEqual: op = " >= "; break;
      default: op = " <= "; break;
    }
    const std::string r = c.right >= 0 ? ident(relation.column(c.right).nameRef())
                                       : std::to_string(c.literalValue);
    if (integers) return l + op + r;
    // A cell without an integer fails the ordering.
    const std::string lv = integerOf(l);
    if (c.right < 0) return "COALESCE(" + inRange(lv) + " AND " + lv + op + r + ", FALSE)";
    const std::string rv = integerOf(r);
    return "COALESCE(" + inRange(lv) + " AND " + inRange(rv) + " AND " + lv + op + rv +
           ", FALSE)";
  }

  // "&&" and "||" group to the right: a && b || c is a AND (b OR c). With first, only the
  // comparisons up to the first "||" (the rows a select keeps first).
  std::string condition(const ConditionPlan& plan, const Relation& relation, bool first = false) {
    size_t n = plan.comparisons.size();
    if (first) {
      n = static_cast<size_t>(
              std::find(plan.connectives.begin(), plan.connectives.end(), '|') -
              plan.connectives.begin()) + 1;
    }
    std::string sql = comparison(plan.comparisons[n - 1], relation);
    char top = 0;
    for (size_t k = n - 1; k-- > 0;) {
      const char connective = plan.connectives[k];
      if (top != 0 && top != connective) sql = "(" + sql + ")";
      sql = comparison(plan.comparisons[k], relation) + (connective == '&' ? " AND " : " OR ") +
            sql;
      top = connective;
    }
    return sql;
  }

  // The plan of a condition over every relation of a name, for DELETE and UPDATE: none when
  // one of them could not use it (then the statement changes nothing).
  std::optional<ConditionPlan> usablePlan(const StatementRecord& record) {
    std::optional<ConditionPlan> first;
    for (const Relation* relation : engine_.relationsNamed(record.target)) {
      ConditionPlan plan = readConditionPlan(record.condition, *relation);
      if (plan.endsProgram) return std::nullopt;
      for (const Comparison& c : plan.comparisons) {
        if (c.keepsAll) return std::nullopt;
      }
      if (!first) first = std::move(plan);
    }
    return first;
  }

  // ---- expressions

  Query expressionQuery(const TokenList& tokens) {
    const ExpressionTree tree(tokens, engine_);
    std::vector<std::optional<Relation>> values(tree.nodes().size());
    bool refused = false;
    evaluateTree(
        tree, engine_,
        [&values](size_t node, const Relation& value) { values[node] = schemaOf(value); },
        &refused);
    if (refused) {
      Query q;
      q.none = true;
      return q;
    }
    return nodeQuery(tree, values, tree.root());
  }

  Query nodeQuery(const ExpressionTree& tree, const std::vector<std::optional<Relation>>& values,
                  size_t index) {
    const ExpressionTree::Node& n = tree.node(index);
    Query q;
    if (!values[index] || values[index]->getSize() == 0) {
      q.none = true;
      return q;
    }
    q.value = *values[index];
    // The node's tokens, as one view of the line.
    std::string_view token = tree.tokens().at(n.span.begin);
    const std::string_view last = tree.tokens().at(n.span.end > 0 ? n.span.end - 1 : 0);
    if (n.span.end > n.span.begin && last.data() >= token.data()) {
      token = std::string_view(token.data(), static_cast<size_t>(last.data() + last.size() - token.data()));
    }
    if (!checkColumns(q.value, token)) return q;
    if (n.kind == ExpressionTree::Kind::kStored || n.kind == ExpressionTree::Kind::kLookup) {
      // A missing name stands for the catalogue's first relation, as the look-up gives it.
      const Relation* stored = engine_.firstNamed(n.name);
      if (stored == nullptr) stored = &engine_.catalogue().front();
      q.stored = stored;
      q.table = ident(stored->nameRef());
      q.sql = "SELECT * FROM " + q.table;
      return q;
    }
    if (n.kind != ExpressionTree::Kind::kOperator) {
      q.none = true;
      return q;
    }
    const std::string_view op = n.op->token;
    if (n.op->isPrefix()) {
      Query operand = nodeQuery(tree, values, n.first);
      if (operand.none) return operand;
      const Relation& in = operand.value;
      if (op == "select") {
        const ConditionPlan plan =
            readConditionPlan(tree.tokens().slice(n.list.begin, n.list.end), in);
        const std::string all = condition(plan, in);
        const bool ors = std::count(plan.connectives.begin(), plan.connectives.end(), '|') > 0;
        if (!ors || (operand.stored != nullptr && !hasRepeats(*operand.stored))) {
          q.sql = "SELECT * FROM " + fromItem(operand) + " WHERE " + all;
          return q;
        }
        // With "||" a select unites the rows of its first alternative (repeats included) with
        // each row that only the others keep, once.
        const std::string first = condition(plan, in, true);
        q.sql = "SELECT * FROM " + fromItem(operand) + " WHERE " + first +
                " UNION ALL SELECT DISTINCT * FROM " + fromItem(operand) + " WHERE (" + all +
                ") AND NOT (" + first + ")";
        q.compound = true;
        return q;
      }
      std::string list;
      for (int c = 0; c < q.value.getSize(); ++c) {
        if (c > 0) list += ", ";
        const std::string& name = q.value.column(c).nameRef();
        if (op == "rename" && in.column(c).nameRef() != name) {
          list += ident(in.column(c).nameRef()) + " AS ";
        }
        list += ident(name);
      }
      q.sql = "SELECT " + list + " FROM " + fromItem(operand);
      return q;
    }
    Query left = nodeQuery(tree, values, n.first);
    Query right = nodeQuery(tree, values, n.second);
    if (op == "*") {
      if (left.none || right.none) {
        // A relation without columns has no rows, so neither has the product.
        q.sql = "SELECT * FROM " + fromItem(left.none ? right : left) + " WHERE FALSE";
        return q;
      }
      q.sql = "SELECT * FROM " + fromItem(left) + " CROSS JOIN " + fromItem(right);
      return q;
    }
    // A union or difference of relations that are not union-compatible gives its first operand.
    if (left.none || right.none || !sameColumns(left.value, right.value)) return left;
    for (int c = 0; c < left.value.getSize(); ++c) {
      if (left.value.column(c).isInteger() != right.value.column(c).isInteger()) {
        needsTexts_ = true;
      }
    }
    const bool plain = left.stored != nullptr && !hasRepeats(*left.stored);
    q.compound = true;
    if (op == "+") {
      // The first operand's rows, repeats included, then each row of the second it lacks,
      // once; with no repeats in the first that is the set union.
      if (plain) {
        q.sql = left.sql + " UNION " + laterArm(right);
      } else {
        q.sql = left.sql + " UNION ALL SELECT * FROM (" + right.sql + " EXCEPT " +
                laterArm(left) + ") AS " + alias();
      }
      return q;
    }
    // Every copy of a row of the second operand goes.
    if (plain) {
      q.sql = left.sql + " EXCEPT " + laterArm(right);
      return q;
    }
    q.compound = false;
    const std::string l = alias();
    const std::string r = alias();
    std::string same;
    for (int c = 0; c < left.value.getSize(); ++c) {
      const std::string column = ident(left.value.column(c).nameRef());
      if (c > 0) same += " AND ";
      same += r + "." + column + " = " + l + "." + column;
    }
    const auto named = [](const Query& operand, const std::string& as) {
      return (operand.table.empty() ? "(" + operand.sql + ")" : operand.table) + " AS " + as;
    };
    q.sql = "SELECT * FROM " + named(left, l) + " WHERE NOT EXISTS (SELECT 1 FROM " +
            named(right, r) + " WHERE " + same + ")";
    return q;
  }

  static bool sameColumns(const Relation& a, const Relation& b) {
    if (a.getSize() != b.getSize()) return false;
    for (int c = 0; c < a.getSize(); ++c) {
      if (a.column(c).nameRef() != b.column(c).nameRef()) return false;
    }
    return true;
  }

  // ---- statements

  std::string translate(std::string_view line) {
    line_ = line;
    aliases_ = 0;
    std::vector<std::string_view> words;
    splitWords(line, words);
    const TokenList tokens = TokenList::borrowing(words);
    const StatementRecord record = readLine(tokens, engine_);
    if (record.form == nullptr) return {};
    const std::string_view keyword = record.form->keyword;
    if (keyword == "OPEN") {
      frames_.back().opens = std::string(record.target) + kScriptExtension;
      return {};
    }
    if (record.stopped()) return {};
    if (record.form->isQuery()) return query(record);
    if (keyword == "CREATE") return create(record);
    if (keyword == "INSERT") return insert(record);
    if (keyword == "UPDATE") return update(record);
    if (keyword == "DELETE") return remove(record);
    if (keyword == "SHOW") return show(record);
    if (keyword == "CLOSE" && engine_.isRelation(record.target)) {
      return "DROP TABLE " + ident(record.target) + ";\n";
    }
    return {};
  }

  std::string create(const StatementRecord& record) {
    // A second relation of a name is one no look-up finds; it leaves no table of its own.
    if (engine_.isRelation(record.target)) return {};
    if (!checkTableName(record.target, record.target)) return {};
    if (record.columns.empty()) {
      refuse(record.target, "a relation without columns has no table");
      return {};
    }
    std::vector<Attribute> columns;
    for (const ColumnDeclaration& column : record.columns) {
      columns.emplace_back(std::string(column.name), column.type, column.key, column.length);
    }
    const Relation table(std::string(record.target), std::move(columns));
    if (!checkColumns(table, record.target)) return {};
    std::string sql = "CREATE TABLE " + ident(record.target) + " (";
    for (int c = 0; c < table.getSize(); ++c) {
      if (c > 0) sql += ", ";
      sql += ident(table.column(c).nameRef()) + " " + columnType(table.column(c));
    }
    return sql + ");\n";
  }

  std::string insert(const StatementRecord& record) {
    const Relation& target = *engine_.firstNamed(record.target);
    if (record.rows == RowsFrom::kValues) {
      std::string sql = "INSERT INTO " + ident(record.target) + " VALUES (";
      for (size_t c = 0; c < record.values.size(); ++c) {
        const std::string_view value = record.values[c];
        const bool integer = target.column(static_cast<int>(c)).isInteger();
        if (c > 0) sql += ", ";
        sql += cell(integer ? value : quotedLiteralView(value), integer, value);
      }
      return sql + ");\n";
    }
    const Query q = expressionQuery(record.expression);
    // Rows go into a relation of their width only.
    if (q.none || q.value.getSize() != target.getSize()) return {};
    for (int c = 0; c < target.getSize(); ++c) {
      if (target.column(c).isInteger() != q.value.column(c).isInteger()) needsTexts_ = true;
    }
    return "INSERT INTO " + ident(record.target) + " " + q.sql + ";\n";
  }

  std::string update(const StatementRecord& record) {
    if (!record.applies || !record.targetStored || !record.hasCondition ||
        record.assignments.empty()) {
      return {};
    }
    const std::optional<ConditionPlan> plan = usablePlan(record);
    if (!plan) return {};
    const std::vector<const Relation*> targets = std::as_const(engine_).relationsNamed(record.target);
    for (const AssignmentRecord& assignment : record.assignments) {
      for (const Relation* target : targets) {
        if (!target->isAttribute(std::string(assignment.attribute))) return {};
      }
    }
    const Relation& first = *targets.front();
    // A column assigned twice takes its last value.
    std::vector<std::pair<std::string_view, std::string_view>> sets;
    for (const AssignmentRecord& assignment : record.assignments) {
      auto found = std::find_if(sets.begin(), sets.end(),
                                [&](const auto& set) { return set.first == assignment.attribute; });
      if (found == sets.end()) {
        sets.emplace_back(assignment.attribute, assignment.value);
      } else {
        found->second = assignment.value;
      }
    }
    std::string sql = "UPDATE " + ident(record.target) + " SET ";
    for (size_t i = 0; i < sets.size(); ++i) {
      const auto& [attribute, value] = sets[i];
      const Attribute& column = first.column(first.findColumn(attribute));
      const std::string text = isQuoted(value) ? quotedLiteral(value) : std::string(value);
      if (i > 0) sql += ", ";
      sql += ident(attribute) + " = " + cell(text, column.isInteger(), value);
    }
    return sql + " WHERE " + condition(*plan, first) + ";\n";
  }

  std::string remove(const StatementRecord& record) {
    if (!record.targetStored || !record.hasCondition) return {};
    const std::optional<ConditionPlan> plan = usablePlan(record);
    if (!plan) return {};
    return "DELETE FROM " + ident(record.target) + " WHERE " +
           condition(*plan, *engine_.firstNamed(record.target)) + ";\n";
  }

  std::string show(const StatementRecord& record) {
    if (record.targetStored) return "SELECT * FROM " + ident(record.target) + ";\n";
    const Query q = expressionQuery(record.expression);
    // An empty relation without columns shows nothing SQL could select.
    if (q.none) return {};
    return q.sql + ";\n";
  }

  std::string query(const StatementRecord& record) {
    if (engine_.isRelation(record.target)) return {};
    if (!checkTableName(record.target, record.target)) return {};
    const Query q = expressionQuery(record.expression);
    if (q.none) {
      refuse(record.target, "the value is a relation without columns, which has no table");
      return {};
    }
    return "CREATE TABLE " + ident(record.target) + " AS " + q.sql + ";\n";
  }

  DBEngine engine_;
  SqlDialect dialect_;
  bool textCells_;
  bool needsTexts_ = false;
  bool ended_ = false;
  const ScriptLine* top_ = nullptr;
  std::vector<Frame> frames_;
  std::string current_;
  std::string_view line_;
  int aliases_ = 0;
  SqlTranslation result_;
};

SqlTranslation follow(const std::vector<ScriptLine>& lines, SqlDialect dialect, bool textCells,
                      bool* needsTexts) {
  Follower follower(dialect, textCells);
  for (const ScriptLine& line : lines) follower.add(line);
  if (needsTexts != nullptr) *needsTexts = follower.needsTexts();
  return follower.take();
}

constexpr char kTextsNote[] =
    "-- Every column is text: a cell of an INTEGER column is written otherwise than as a plain\n"
    "-- integer, and cells compare as written; an ordering reads the integer a cell begins with.\n";

}  // namespace

std::optional<SqlDialect> sqlDialectNamed(std::string_view name) {
  if (name == "postgres") return SqlDialect::kPostgres;
  if (name == "sqlite") return SqlDialect::kSqlite;
  if (name == "duckdb") return SqlDialect::kDuckdb;
  return std::nullopt;
}

std::string SqlTranslation::text() const {
  std::string all;
  for (const std::string& piece : pieces) all += piece;
  return all;
}

SqlTranslation translateToSql(const std::vector<ScriptLine>& lines, SqlDialect dialect) {
  bool needsTexts = false;
  SqlTranslation translation = follow(lines, dialect, false, &needsTexts);
  if (!needsTexts) return translation;
  translation = follow(lines, dialect, true, nullptr);
  if (!translation.pieces.empty()) translation.pieces.front().insert(0, kTextsNote);
  return translation;
}

int writeSqlScripts(const std::vector<std::string>& paths, SqlDialect dialect, std::ostream& out,
                    std::ostream& err) {
  std::vector<ScriptLine> lines;
  const bool read = readScriptFiles(
      paths,
      [&lines](const std::string& shown, int fd) {
        LineReader reader(fd, false);
        std::string_view line;
        size_t number = 0;
        while (reader.readLine(line)) lines.push_back(ScriptLine{shown, ++number, std::string(line)});
        return reader.error();
      },
      out, err);
  const SqlTranslation translation = translateToSql(lines, dialect);
  for (const SqlRefusal& refusal : translation.refusals) {
    err << formatDiagnostic(refusal.file, refusal.number, refusal.line, refusal.diagnostic);
  }
  if (!read || !translation.refusals.empty()) return 1;
  out << translation.text();
  return 0;
}

int sqlCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  SqlDialect dialect = SqlDialect::kPostgres;
  std::vector<std::string> paths;
  for (const std::string& argument : arguments) {
    if (paths.empty() && argument.rfind("--dialect=", 0) == 0) {
      const std::optional<SqlDialect> named = sqlDialectNamed(argument.substr(10));
      if (!named) {
        err << kSqlUsage;
        return 2;
      }
      dialect = *named;
    } else {
      paths.push_back(argument);
    }
  }
  if (paths.empty()) {
    err << kSqlUsage;
    return 2;
  }
  return writeSqlScripts(paths, dialect, out, err);
}

namespace {

// The session's logged lines as a script: an OPEN's own line is left out, as the lines it
// replayed are logged after it.
std::vector<ScriptLine> sessionLines(const DBEngine& engine) {
  std::vector<ScriptLine> lines;
  size_t number = 0;
  engine.commandLog().forEach([&](std::string_view line) {
    ++number;
    if (line.substr(0, 4) != "OPEN") {
      lines.push_back(ScriptLine{"session", number, std::string(line)});
    }
  });
  return lines;
}

std::string refusalsOf(const SqlTranslation& translation, std::string_view file, size_t number) {
  std::string text;
  for (const SqlRefusal& refusal : translation.refusals) {
    if (refusal.file != file || (number != 0 && refusal.number != number)) continue;
    text += formatDiagnostic(refusal.file, refusal.number, refusal.line, refusal.diagnostic);
  }
  return text;
}

}  // namespace

std::string sqlOfSession(const DBEngine& engine, std::string_view statement, SqlDialect dialect) {
  std::vector<ScriptLine> lines = sessionLines(engine);
  if (!statement.empty()) lines.push_back(ScriptLine{"line", 1, std::string(statement)});
  const SqlTranslation translation = translateToSql(lines, dialect);
  const std::string refused = refusalsOf(translation, statement.empty() ? "session" : "line", 0);
  if (!refused.empty()) return refused;
  if (statement.empty()) return translation.text();
  return translation.pieces.empty() ? std::string() : translation.pieces.back();
}

std::string sqlOfLatestLine(const DBEngine& engine, SqlDialect dialect) {
  const std::vector<ScriptLine> lines = sessionLines(engine);
  if (lines.empty()) return {};
  const SqlTranslation translation = translateToSql(lines, dialect);
  const std::string refused = refusalsOf(translation, "session", lines.back().number);
  if (!refused.empty()) return refused;
  return translation.pieces.empty() ? std::string() : translation.pieces.back();
}

std::optional<std::string> sqlOfConsoleCommand(const DBEngine& engine,
                                               const std::vector<std::string>& words) {
  size_t first = 1;
  std::optional<SqlDialect> dialect = SqlDialect::kPostgres;
  if (words.size() > 1 && words[1].rfind("--dialect=", 0) == 0) {
    dialect = sqlDialectNamed(std::string_view(words[1]).substr(10));
    first = 2;
  }
  if (!dialect) return std::nullopt;
  std::string statement;
  for (size_t i = first; i < words.size(); ++i) {
    if (i > first) statement += ' ';
    statement += words[i];
  }
  return sqlOfSession(engine, statement, *dialect);
}
