// The checker: reads one line as the dispatcher and the statements read it, against the
// catalogue as it stands, and says what fails there or is very likely not meant. Expressions
// are read by the expression reader itself; nothing is evaluated, printed or changed.

#include "language/Checker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/Messages.h"
#include "base/Output.h"
#include "base/Process.h"
#include "base/TokenList.h"
#include "base/Values.h"
#include "language/Conditions.h"
#include "language/Expression.h"
#include "language/Parser.h"
#include "language/Statement.h"

namespace {

// Relations with more rows than this are not searched for a row with the same key: a script
// that loads many rows would cost the square of its length.
const int kMaxKeySearchRows = 20000;
// An INSERT of an expression's rows is evaluated, to learn whether it has rows, only over a
// catalogue and through values of at most this many rows.
const size_t kMaxEvaluatedRows = 20000;

// Words longer than this get no suggestion of a name by edit distance: the distance costs the
// product of the two lengths in time, and a name that long is pasted, not typed.
const size_t kLongestSuggested = 1024;

// The edit distance of two words (a letter added, dropped, changed, or two letters swapped),
// for suggesting the name that was probably meant; any value of at least bound stands for
// "bound or more". Three rows of the table at a time, so memory grows with b alone.
size_t editDistance(std::string_view a, std::string_view b, size_t bound) {
  const size_t gap = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
  if (gap >= bound) return bound;
  std::vector<size_t> before(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) previous[j] = j;
  size_t lastRowBest = 0;
  for (size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    size_t rowBest = current[0];
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t best = std::min({previous[j] + 1, current[j - 1] + 1,
                              previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        best = std::min(best, before[j - 2] + 1);
      current[j] = best;
      rowBest = std::min(rowBest, best);
    }
    // No later row of the table holds less than the least of this one, but for a swap, which
    // reaches back one row more: two rows at or past the bound settle it.
    if (rowBest >= bound && lastRowBest >= bound) return bound;
    lastRowBest = rowBest;
    std::swap(before, previous);
    std::swap(previous, current);
  }
  return previous[b.size()];
}

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // The cast is needed because std::tolower takes the value of an unsigned char; a plain char
    // may be negative for bytes above 127, which is undefined there.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// The candidate nearest to word: one that differs only in case, else one within a small edit
// distance (about a third of the word); empty when none is near.
std::string nearest(std::string_view word, const std::vector<std::string>& candidates) {
  for (const std::string& c : candidates) {
    if (c != word && sameIgnoringCase(c, word)) return c;
  }
  std::string best;
  // A word of one or two letters is a letter or two from every short name.
  if (word.size() > kLongestSuggested || word.size() < 3) return best;
  size_t bestDistance = std::max<size_t>(1, word.size() / 3) + 1;
  for (const std::string& c : candidates) {
    if (c == word) continue;
    const size_t d = editDistance(word, c, bestDistance);
    if (d < bestDistance) {
      bestDistance = d;
      best = c;
    }
  }
  return best;
}

// Whether OPEN of the path would find no file and do nothing: probed as OPEN opens it, without
// waiting (a FIFO with no writer would hold the checker), and only for the file's absence. A
// file that exists but cannot be read, or is not a regular file, OPEN reports itself.
bool scriptMissing(const std::string& path) {
  if (path.find('\0') != std::string::npos) return true;  // names no file; OPEN does nothing
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd >= 0) {
    ::close(fd);
    return false;
  }
  return errno == ENOENT;
}

// A text in the quotes that are not the language's (single quotes, or the typographic double
// quotes an editor puts in): the text inside them; else the word as it is.
std::string_view insideOtherQuotes(std::string_view word) {
  if (word.size() >= 2 && word.front() == '\'' && word.back() == '\'') {
    return word.substr(1, word.size() - 2);
  }
  for (const auto& [open, close] : {std::pair<std::string_view, std::string_view>{"\u201c", "\u201d"},
                                    {"\u2018", "\u2019"}}) {
    if (word.size() >= open.size() + close.size() && word.substr(0, open.size()) == open &&
        word.substr(word.size() - close.size()) == close) {
      return word.substr(open.size(), word.size() - open.size() - close.size());
    }
  }
  return word;
}

std::string quoted(std::string_view text) {
  std::string q;
  q.reserve(text.size() + 2);
  q += '"';
  q += text;
  q += '"';
  return q;
}

// A message the statements print, quoted as it stands, without its line break.
std::string printed(std::string_view message) { return quoted(trimmedText(message)); }

// One line being checked: its words with their byte offsets, and what has been said of it.
class LineCheck {
 public:
  LineCheck(std::string_view line, const DBEngine& engine, KeyIndex* keys)
      : line_(line), engine_(engine), keyIndex_(keys) {
    splitWords(line_, words_);
    tokens_ = TokenList::borrowing(words_);
  }

  std::vector<Diagnostic> run() {
    if (words_.empty()) {
      add(Severity::kError, line_.size(), 0,
          "an empty line is not a statement; on a pipe it prints " + printed(kMissingSemicolon), "",
          "");
      return std::move(found_);
    }
    if (commentLike()) return std::move(found_);
    if (!endsInSemicolon()) return std::move(found_);
    statement();
    blankInText();
    gluedPunctuation();
    parenthesesInCondition();
    secondRow();
    secondStatement();
    std::stable_sort(found_.begin(), found_.end(),
                     [](const Diagnostic& a, const Diagnostic& b) { return a.column < b.column; });
    return std::move(found_);
  }

 private:
  // ------------------------------------------------------------------------------------------
  // Helpers

  size_t offset(size_t token) const {
    // A token past the end is placed at the end of the line, so that something missing can be
    // reported there without a test by the caller.
    return token < words_.size() ? static_cast<size_t>(words_[token].data() - line_.data())
                                 : line_.size();
  }
  size_t length(size_t token) const { return token < words_.size() ? words_[token].size() : 0; }
  std::string_view at(size_t token) const { return tokens_.at(token); }
  size_t count() const { return words_.size(); }

  void add(Severity severity, size_t column, size_t length, std::string message, std::string help,
           std::string fix) {
    found_.push_back(
        Diagnostic{severity, column, length, std::move(message), std::move(help), std::move(fix)});
  }
  // A diagnostic over tokens [from, to).
  void addSpan(Severity severity, size_t from, size_t to, std::string message,
               std::string help = "", std::string fix = "") {
    if (to <= from) to = from + 1;
    const size_t begin = offset(from);
    const size_t end = to - 1 < count() ? offset(to - 1) + length(to - 1) : line_.size();
    add(severity, begin, end > begin ? end - begin : 0, std::move(message), std::move(help),
        std::move(fix));
  }
  bool covered(size_t token) const {
    const size_t at = offset(token);
    for (const Diagnostic& d : found_) {
      if (at >= d.column && at < d.column + std::max<size_t>(d.length, 1)) return true;
    }
    return false;
  }
  // The line with token i replaced by text.
  std::string replacing(size_t i, std::string_view text) const {
    std::string fixed(line_.substr(0, offset(i)));
    fixed += text;
    fixed += line_.substr(offset(i) + length(i));
    return fixed;
  }
  // The line with tokens [from, to) replaced by text.
  std::string replacingSpan(size_t from, size_t to, std::string_view text) const {
    std::string fixed(line_.substr(0, offset(from)));
    fixed += text;
    fixed += line_.substr(offset(to - 1) + length(to - 1));
    return fixed;
  }
  // The line without tokens [from, to) and the blanks after them.
  std::string removing(size_t from, size_t to) const {
    std::string fixed(line_.substr(0, offset(from)));
    size_t rest = offset(to - 1) + length(to - 1);
    while (rest < line_.size() && isSeparator(line_[rest])) ++rest;
    fixed += line_.substr(rest);
    return fixed;
  }
  // The line with text put in front of token i.
  std::string inserting(size_t i, std::string_view text) const {
    std::string fixed(line_.substr(0, offset(i)));
    fixed += text;
    fixed += line_.substr(offset(i));
    return fixed;
  }

  // The line with tokens [from, to) put in parentheses; "" when there are none.
  std::string parenthesised(size_t from, size_t to) const {
    if (from >= to || to > count()) return "";
    std::string fixed(line_.substr(0, offset(from)));
    fixed += "( ";
    fixed += line_.substr(offset(from), offset(to - 1) + length(to - 1) - offset(from));
    fixed += " )";
    fixed += line_.substr(offset(to - 1) + length(to - 1));
    return fixed;
  }

  // A WHERE not followed by "(": the statement takes no condition, and changes nothing.
  void bareWhere(std::string_view consequence) {
    const size_t where = indexOf(record_.where);
    if (where >= count() || at(where + 1) == "(") return;
    addSpan(Severity::kWarning, where, count() - 1,
            "the condition must stand in \"(\" \")\" after WHERE; without them " +
                std::string(consequence),
            "", parenthesised(where + 1, count() - 1));
  }

  std::vector<std::string> relationNames() const {
    std::vector<std::string> names;
    for (const Relation& r : engine_.catalogue()) names.push_back(r.nameRef());
    return names;
  }
  static std::vector<std::string> columnNames(const Relation& relation) {
    std::vector<std::string> names;
    for (const Attribute& a : relation.columns()) names.push_back(a.nameRef());
    return names;
  }
  const Relation* stored(std::string_view name) const { return engine_.firstNamed(name); }
  // Names as a list: "id, name, city".
  template <typename Names>
  static std::string joinedNames(const Names& names) {
    std::string text;
    for (const auto& n : names) {
      if (!text.empty()) text += ", ";
      text += n;
    }
    return text;
  }

  // "no relation is named X", with the nearest stored name as the fix.
  void unknownRelation(size_t token, Severity severity, std::string consequence) {
    const std::string name(at(token));
    const std::string suggestion = nearest(name, relationNames());
    std::string message = "no relation is named " + quoted(name);
    if (!consequence.empty()) message += "; " + consequence;
    // Without a near name no fix is given, and correctedLine() passes over the finding.
    if (suggestion.empty()) {
      addSpan(severity, token, token + 1, message,
              engine_.catalogue().empty() ? "no relation is stored yet" : "");
    } else {
      addSpan(severity, token, token + 1, message, "did you mean " + quoted(suggestion) + "?",
              replacing(token, suggestion));
    }
  }

  // "R has no attribute X", with the nearest column as the fix.
  void unknownAttribute(size_t token, const Relation& relation, Severity severity,
                        std::string consequence) {
    const std::string name(at(token));
    const std::string suggestion = nearest(name, columnNames(relation));
    std::string message = quoted(relation.nameRef()) + " has no attribute " + quoted(name);
    if (!consequence.empty()) message += "; " + consequence;
    if (suggestion.empty()) {
      const std::string columns = joinedNames(columnNames(relation));
      addSpan(severity, token, token + 1, message,
              columns.empty() ? "it has no columns" : "its attributes are " + columns);
    } else {
      addSpan(severity, token, token + 1, message, "did you mean " + quoted(suggestion) + "?",
              replacing(token, suggestion));
    }
  }

  // ------------------------------------------------------------------------------------------
  // The line as a whole

  // Whether a word begins as the comments of other languages do.
  static bool commentMark(std::string_view word) {
    for (std::string_view mark : {"--", "//", "#", "/*"}) {
      if (word.substr(0, mark.size()) == mark) return true;
    }
    return false;
  }

  bool commentLike() {
    if (!commentMark(at(0))) return false;
    add(Severity::kError, offset(0), line_.size() - offset(0),
        "comments are not part of the language; this line is not a statement", "remove the line",
        "");
    return true;
  }

  // The last token must be ";" on its own.
  bool endsInSemicolon() {
    const size_t last = count() - 1;
    const std::string_view word = at(last);
    if (word == ";") return true;
    if (word.size() > 1 && word.find_first_not_of(';') == std::string_view::npos) {
      addSpan(Severity::kError, last, last + 1,
              "the statement ends in one \";\"; " + quoted(word) + " is read as one word, and on "
              "a pipe the line prints " + printed(kMissingSemicolon),
              "", replacing(last, ";"));
      return false;
    }
    if (word.size() > 1 && word.back() == ';') {
      std::string split(word.substr(0, word.size() - 1));
      split += " ;";
      addSpan(Severity::kError, last, last + 1,
              "\";\" must stand apart from the word before it, as every token does",
              "write " + quoted(split), replacing(last, split));
      return false;
    }
    // A comment after the statement: the line ends in it, not in its ";".
    for (size_t c = 1; c < count(); ++c) {
      if (at(c - 1) != ";" || !commentMark(at(c))) continue;
      add(Severity::kError, offset(c), line_.size() - offset(c),
          "comments are not part of the language, and the line ends in this, not in \";\"; on a "
          "pipe it prints " + printed(kMissingSemicolon),
          "remove the comment", std::string(line_.substr(0, offset(c - 1) + 1)));
      return false;
    }
    std::string fixed(line_);
    while (!fixed.empty() && isSeparator(fixed.back())) fixed.pop_back();
    fixed += " ;";
    const std::optional<std::string> keyword = keywordFor(at(0));
    if (keyword && count() == 1) fixed = *keyword + " ;";
    std::string help = "end the statement with \" ;\"";
    if (sameIgnoringCase(at(0), "help")) {
      help = "at a terminal, \\help lists the statements";
      fixed.clear();
    }
    add(Severity::kError, line_.size(), 0,
        "the statement does not end in \";\"; on a pipe it prints " + printed(kMissingSemicolon),
        help, fixed);
    return false;
  }

  // The statement keyword that a word was probably meant to be: the same letters in another
  // case, or one or two letters away.
  static std::optional<std::string> keywordFor(std::string_view word) {
    std::vector<std::string> keywords;
    for (const StatementForm& s : statementTable()) {
      if (!s.isQuery()) keywords.emplace_back(s.keyword);
    }
    // An exact match has to be looked for here, because nearest() skips candidates equal to the
    // word and could return a different keyword instead.
    for (const std::string& k : keywords) {
      if (k == word) return k;
    }
    std::string best = nearest(word, keywords);
    // A word of one or two letters is taken for a keyword only if it differs in case alone; at
    // that length one edit is too large a part of the word to suggest what was meant.
    if (best.empty() || (!sameIgnoringCase(best, word) && word.size() < 3)) return std::nullopt;
    return best;
  }

  void statement() {
    // The line's record, as the statement reads it: what the checks below walk.
    record_ = readLine(tokens_, engine_);
    if (record_.form != nullptr) return kindStatement(record_.form->kind);
    const std::string_view first = at(0);

    // The arrow glued to a word: x<-y, x<- y, x <-y.
    const std::string_view arrow = StatementForm::kQueryArrow;
    for (size_t i = 0; i < 2 && i < count(); ++i) {
      const size_t glued = at(i).find(arrow);
      if (glued == std::string_view::npos || at(i) == arrow) continue;
      std::string split(at(i).substr(0, glued));
      split += (glued > 0 ? " " : "") + std::string(arrow);
      if (glued + arrow.size() < at(i).size()) split += " " + std::string(at(i).substr(glued + 2));
      addSpan(Severity::kError, i, i + 1,
              "\"<-\" must stand apart from the names around it; on a pipe this line is not a "
              "valid command or query and ends the program",
              "write " + quoted(split), replacing(i, split));
      return;
    }
    // SQL's and other languages' "=" where the query's "<-" stands.
    if (at(1) == "=" && (findOperator(at(2), OperatorForm::kPrefix) != nullptr ||
                         stored(at(2)) != nullptr || at(2) == "(")) {
      addSpan(Severity::kError, 1, 2,
              "a query stores its value with \"<-\", not \"=\"; on a pipe this line is not a "
              "valid command or query and ends the program",
              "write name <- expression ;", replacing(1, StatementForm::kQueryArrow));
      return;
    }
    if (sqlSelect()) return;
    // SQL's DROP TABLE t ;: CLOSE removes a relation.
    if (sameIgnoringCase(first, "DROP") && count() == 4 && sameIgnoringCase(at(1), "TABLE")) {
      addSpan(Severity::kError, 0, 1,
              "\"DROP\" begins no statement; on a pipe this line ends the program",
              "CLOSE removes a relation from the session",
              keywordOf(StatementKind::kClose) + " " + std::string(at(2)) + " ;");
      return;
    }
    const std::optional<std::string> keyword = keywordFor(first);
    if (keyword) {
      const bool caseOnly = sameIgnoringCase(*keyword, first);
      addSpan(Severity::kError, 0, 1,
              quoted(first) + " begins no statement" +
                  (caseOnly ? " (keywords are upper case)" : "") +
                  "; on a pipe this line ends the program",
              "did you mean " + quoted(*keyword) + "?", replacing(0, *keyword));
      return;
    }
    addSpan(Severity::kError, 0, 1,
            quoted(first) +
                " begins no statement, and the line is no query (name <- expression ;); on a "
                "pipe it ends the program",
            "a statement begins with " + keywordList());
  }

  static std::string keywordOf(StatementKind kind) {
    for (const StatementForm& s : statementTable()) {
      if (s.kind == kind) return std::string(s.keyword);
    }
    return "";
  }

  // SQL's SELECT ... FROM r [WHERE ...] ;: as the language shows the same rows.
  bool sqlSelect() {
    if (!sameIgnoringCase(at(0), "SELECT")) return false;
    size_t from = 1;
    while (from + 1 < count() && !sameIgnoringCase(at(from), "FROM")) ++from;
    if (from + 1 >= count() || from == 1) return false;
    const size_t semicolon = count() - 1;
    size_t where = from + 2;
    const bool conditioned = where < semicolon && sameIgnoringCase(at(where), "WHERE");
    std::string fix;
    const std::string relation(at(from + 1));
    const bool all = from == 2 && at(1) == "*";
    if (conditioned || where == semicolon) {
      size_t begin = where + 1, stop = semicolon;
      if (conditioned && at(begin) == "(" && at(stop - 1) == ")") ++begin, --stop;
      if (all && !conditioned) {
        fix = "SHOW " + relation + " ;";
      } else if (all && begin < stop) {
        fix = "SHOW select ( " + spanText(begin, stop) + " ) " + relation + " ;";
      } else if (!conditioned) {
        fix = "SHOW project ( " + spanText(1, from) + " ) " + relation + " ;";
      }
    }
    addSpan(Severity::kError, 0, 1,
            "\"SELECT\" begins no statement: that is SQL; here a query stores a value, name <- "
            "expression ;, and SHOW shows one; on a pipe this line ends the program",
            "select ( condition ) r keeps rows; project ( names ) r keeps columns", fix);
    return true;
  }

  // "CREATE, INSERT, ... or EXIT": the statement table's keywords.
  static std::string keywordList() {
    std::vector<std::string_view> keywords;
    for (const StatementForm& s : statementTable()) {
      if (!s.isQuery()) keywords.push_back(s.keyword);
    }
    std::string list;
    for (size_t i = 0; i < keywords.size(); ++i) {
      if (i > 0) list += i + 1 == keywords.size() ? " or " : ", ";
      list += keywords[i];
    }
    return list;
  }

  void kindStatement(StatementKind kind) {
    switch (kind) {
      case StatementKind::kQuery: return query();
      case StatementKind::kShow: return show();
      case StatementKind::kInsert: return insert();
      case StatementKind::kCreate: return create();
      case StatementKind::kUpdate: return update();
      case StatementKind::kDelete: return deleteFrom();
      case StatementKind::kOpen: return open();
      case StatementKind::kSave: return save();
      case StatementKind::kClose: return close();
      case StatementKind::kExit: return;
    }
  }

  // The line's token a view of the record stands for; count() for none.
  size_t indexOf(std::string_view token) const {
    for (size_t i = 0; i < count() && !token.empty(); ++i) {
      if (words_[i].data() == token.data()) return i;
    }
    return count();
  }
  // The record's first problem of that kind (a constant of base/Messages.h), or null.
  const Problem* problem(std::string_view message) const {
    for (const Problem& p : record_.problems) {
      if (p.message == message) return &p;
    }
    return nullptr;
  }
  // The position in the line of the first token the record's reading left unread.
  size_t unreadAt() const { return record_.unread + (record_.form->isQuery() ? 0 : 1); }

  // ------------------------------------------------------------------------------------------
  // Statements

  void query() {
    const std::string_view target = record_.target;
    if (stored(target) != nullptr) {
      addSpan(Severity::kWarning, 0, 1,
              quoted(target) +
                  " is stored already: the result is added as a second relation of that name, "
                  "and every look-up still finds the first",
              "CLOSE " + std::string(target) + " ; first, or store the result under another name");
    }
    expression(indexOf(record_.expression.front()));
  }

  void show() {
    if (!record_.targetStored) return void(expression(indexOf(record_.expression.front())));
    // A stored name is shown as it is; what follows it is never read.
    const size_t unread = unreadAt();
    const size_t semicolon = count() - 1;
    if (unread < semicolon) {
      std::string wrapped = "SHOW ( ";
      for (size_t i = 1; i < semicolon; ++i) wrapped += std::string(at(i)) + " ";
      wrapped += ") ;";
      const bool operation = findOperator(at(unread), OperatorForm::kInfix) != nullptr;
      addSpan(Severity::kWarning, unread, semicolon,
              "not read: SHOW shows the relation " + quoted(record_.target) + " and stops",
              operation ? "to show the value of an operation, put it in parentheses" : "",
              operation ? wrapped : "");
    }
  }

  void insert() {
    if (problem(kSyntaxError1)) {
      keywordAt(1, statement_words::kInto, "INSERT", kSyntaxError1,
                "INSERT INTO name VALUES FROM ( value , ... ) ;");
      return;
    }
    const Relation* target = stored(record_.target);
    if (target == nullptr) {
      unknownRelation(2, Severity::kError, "nothing is inserted");
      return;
    }
    // SQL's column list: INSERT INTO t ( a , b ) VALUES ...
    const size_t listEnd = problem(kSyntaxError2) && at(3) == "(" ? tokens_.find(")", 3) : count();
    if (listEnd < count() && at(listEnd + 1) == statement_words::kValues) {
      std::vector<std::string_view> named;
      for (size_t p = 4; p < listEnd; ++p) {
        if (at(p) != ",") named.push_back(at(p));
      }
      std::vector<std::string_view> columns;
      for (const Attribute& a : target->columns()) columns.push_back(a.nameRef());
      addSpan(Severity::kError, 3, listEnd + 1,
              "INSERT takes no list of columns: the values follow in the order of the relation's "
              "columns; it prints " + printed(kSyntaxError2),
              "the columns of " + quoted(target->nameRef()) + " are " +
                  joinedNames(columns) + ", in that order",
              named == columns ? removing(3, listEnd + 1) : "");
      return;
    }
    if (problem(kSyntaxError2) && record_.rows == RowsFrom::kNone && !problem(kSyntaxError3)) {
      const size_t wrong = at(3) != statement_words::kValues ? 3 : 4;
      addSpan(Severity::kError, wrong, wrong + 1,
              "INSERT INTO " + std::string(record_.target) +
                  " needs VALUES FROM here; it prints " + printed(kSyntaxError2),
              "", keywordFix(wrong, wrong == 3 ? statement_words::kValues : statement_words::kFrom));
      return;
    }
    if (record_.rows == RowsFrom::kExpression) {
      const size_t from = indexOf(record_.expression.front());
      const ExpressionTree tree = expression(from);
      const std::optional<Relation>& value = schemas_[tree.root()];
      if (!value || value->getSize() == 0) return;
      // A value without rows adds nothing and says nothing.
      const std::optional<bool> rows = valueHasRows(tree, from);
      if (rows && !*rows) return;
      sizesMatch(*target, value->getSize(), true, from, rows ? Severity::kError : Severity::kWarning);
      return;
    }
    if (record_.rows == RowsFrom::kNone) {
      std::string printedText;
      for (const Problem& p : record_.problems) {
        printedText += (printedText.empty() ? "" : " and ") + printed(p.text);
      }
      addSpan(Severity::kError, 5, 6,
              "VALUES FROM takes \"(\" and the values, or RELATION and an expression" +
                  (printedText.empty() ? std::string("; nothing is inserted")
                                       : "; it prints " + printedText + ", and nothing is inserted"));
      return;
    }
    if (!values(*target)) return;
    sizesMatch(*target, target->getSize(), true, 2, Severity::kError);
    duplicateKey(*target, row_, 6);
  }

  // Whether the value of the expression read from token from has rows, from an evaluation of
  // it on a copy of the catalogue; unknown where that could cost much: the catalogue, or a
  // value on the way, could hold more than kMaxEvaluatedRows rows.
  std::optional<bool> valueHasRows(const ExpressionTree& tree, size_t from) const {
    size_t catalogued = 0;
    for (const Relation& r : engine_.catalogue()) catalogued += static_cast<size_t>(r.rowCount());
    if (catalogued > kMaxEvaluatedRows) return std::nullopt;
    // A bound on each node's rows, operands first: an infix operator has at most the product
    // of its operands' rows with one more each (a union the sum, a difference the left).
    std::vector<size_t> bound(tree.nodes().size(), 0);
    for (size_t i = tree.nodes().size(); i-- > 0;) {
      const ExpressionTree::Node& n = tree.node(i);
      const auto of = [&](size_t node) { return node == ExpressionTree::kNone ? 0 : bound[node]; };
      if (n.kind == ExpressionTree::Kind::kStored || n.kind == ExpressionTree::Kind::kLookup) {
        const Relation* r = stored(n.name);
        if (r == nullptr && !engine_.catalogue().empty()) r = &engine_.catalogue().front();
        bound[i] = r != nullptr ? static_cast<size_t>(r->rowCount()) : 0;
      } else if (n.second != ExpressionTree::kNone) {
        bound[i] = (of(n.first) + 1) * (of(n.second) + 1);
      } else {
        bound[i] = of(n.first);
      }
      if (bound[i] > kMaxEvaluatedRows) return std::nullopt;
    }
    if (bound[tree.root()] == 0) return false;
    DBEngine copy;
    copy.output().setBuffer(Output::nowhere());
    copy.setEndsProcess(false);
    for (const Relation& r : engine_.catalogue()) copy.createTable(Relation(r));
    try {
      const ExpressionTree again(tokens_.slice(from, count()), copy);
      return evaluateTree(again, copy).get().rowCount() > 0;
    } catch (const ProgramEnded&) {
      return std::nullopt;  // the line ends the program before it inserts
    } catch (const StatementInterrupted&) {
      return std::nullopt;  // Ctrl-C while checking: not known
    }
  }

  // Every relation of the target's name takes the row, column by column: one with another
  // number of columns prints the size message instead.
  void sizesMatch(const Relation& target, int columns, bool anyRows, size_t token,
                  Severity severity) {
    if (!anyRows) return;
    for (const Relation* r : engine_.relationsNamed(target.nameRef())) {
      if (r->getSize() == columns) continue;
      addSpan(severity, token, token + 1,
              "a relation named " + quoted(r->nameRef()) + " has " + std::to_string(r->getSize()) +
                  " columns, not " + std::to_string(columns) +
                  "; it prints " + printed(kSizesDoNotMatch));
      return;
    }
  }

  // The values of the record's row against the target's columns, as the statement read them:
  // one token a column, whatever it is, with a "," after it passed over, up to the value it
  // refused. Returns true when the row was read whole and goes to the relations of the name.
  bool values(const Relation& target) {
    std::vector<std::string_view> row;
    const std::vector<Attribute>& columns = target.columns();
    // The ")" or ";" an INTEGER column took as its value, and that column.
    size_t endTaken = 0;
    std::string endTakenBy;
    const auto describe = [](const Attribute& column) {
      return quoted(column.nameRef()) + " (" + column.typeText() + ")";
    };
    const auto ending = [](std::string_view value) { return value == ")" || value == ";"; };
    for (size_t c = 0; c < record_.values.size(); ++c) {
      const Attribute& column = columns[c];
      const std::string described = describe(column);
      const std::string_view value = record_.values[c];
      const size_t p = indexOf(value);
      if (column.isInteger()) {
        // The end of the row read as a value: the row has too few.
        if (ending(value)) {
          if (endTakenBy.empty()) {
            endTaken = p;
            endTakenBy = described;
          }
        } else if (!integerPrefix(value) || !isDecimalInteger(value)) {
          addSpan(Severity::kWarning, p, p + 1,
                  quoted(value) + " is not a whole number from -2147483648 to 2147483647, but " +
                      described + " stores it as it is; orderings take it as " +
                      (integerPrefix(value) ? "its leading digits" : "no number"));
        }
      } else {
        const std::string_view text = quotedLiteralView(value);
        if (column.getLength() > 0 && text.size() > static_cast<size_t>(column.getLength())) {
          addSpan(Severity::kWarning, p, p + 1,
                  "the text has " + std::to_string(text.size()) + " characters, more than the " +
                      std::to_string(column.getLength()) + " of " + described +
                      "; it is stored whole");
        }
      }
      row.push_back(column.isInteger() ? value : quotedLiteralView(value));
    }
    // The value the statement refused, for the column after the last one read.
    if (record_.values.size() < columns.size()) {
      const std::string described = describe(columns[record_.values.size()]);
      if (problem(kTooFewValues)) {
        const size_t p = unreadAt();
        addSpan(Severity::kError, p, p + 1,
                "too few values: no value for " + described + "; nothing is inserted");
      } else if (const Problem* number = problem(kTriedString)) {
        const size_t p = indexOf(number->token);
        std::string bare(quotedLiteralView(number->token));
        addSpan(Severity::kError, p, p + 1,
                described + " takes a number without quotes; on a pipe the program ends here",
                "write " + bare, replacing(p, bare));
      } else if (const Problem* text = problem(kTriedInteger)) {
        const size_t p = indexOf(text->token);
        const std::string_view value = text->token;
        if (ending(value)) {
          addSpan(Severity::kError, p, p + 1,
                  "too few values: " + quoted(value) + " is read as the value of " + described +
                      ", which takes text in double quotes; on a pipe the program ends here");
        } else {
          const std::string withQuotes = quoted(insideOtherQuotes(value));
          addSpan(Severity::kError, p, p + 1,
                  described + " takes text in double quotes; on a pipe the program ends here",
                  "write " + withQuotes, replacing(p, withQuotes));
        }
      }
      return false;
    }
    const std::string tooFew = endTakenBy.empty() ? ""
                               : "too few values: " + quoted(at(endTaken)) +
                                     " is read as the value of " + endTakenBy;
    if (const Problem* tooMany = problem(kTooManyValues)) {
      const size_t p = indexOf(tooMany->token);
      if (!tooFew.empty()) {
        addSpan(Severity::kError, endTaken, endTaken + 1,
                tooFew + ", and no \")\" is left to end the row; on a pipe the program ends here");
      } else {
        addSpan(Severity::kError, p, std::min(tokens_.find(")", p), count() - 1),
                "too many values: " + quoted(target.nameRef()) + " has " +
                    std::to_string(columns.size()) + " columns; on a pipe the program ends here");
      }
      return false;
    }
    if (!tooFew.empty()) addSpan(Severity::kWarning, endTaken, endTaken + 1, tooFew);
    row_ = std::move(row);
    return true;
  }

  // A row whose key columns hold the values of a stored row.
  void duplicateKey(const Relation& target, const std::vector<std::string_view>& row,
                    size_t first) {
    std::vector<size_t> keys;
    for (size_t c = 0; c < target.columns().size(); ++c) {
      if (target.columns()[c].isKey()) keys.push_back(c);
    }
    if (keys.empty()) return;
    if (keyIndex_ == nullptr && target.rowCount() > kMaxKeySearchRows) return;
    // A line that fails adds no row at a terminal, where it is abandoned.
    if (std::any_of(found_.begin(), found_.end(),
                    [](const Diagnostic& d) { return d.severity == Severity::kError; })) {
      return;
    }
    bool held = keyIndex_ != nullptr && keyIndex_->holds(engine_, target, keys, row);
    for (int r = 0; keyIndex_ == nullptr && !held && r < target.rowCount(); ++r) {
      held = std::all_of(keys.begin(), keys.end(), [&](size_t c) {
        return target.columns()[c].cell(r).view() == row[c];
      });
    }
    if (!held) return;
    std::string key;
    for (size_t c : keys) {
      key += (key.empty() ? "" : ", ") + target.columns()[c].nameRef() + " = " + std::string(row[c]);
    }
    addSpan(Severity::kWarning, first, count() - 1,
            quoted(target.nameRef()) + " has a row with the key " + key +
                " already; the row is added all the same");
  }

  void create() {
    if (problem(kSyntaxError1)) {
      keywordAt(1, statement_words::kTable, "CREATE", kSyntaxError1,
                "CREATE TABLE name ( column type , ... ) PRIMARY KEY ( column , ... ) ;");
      return;
    }
    if (problem(kSyntaxError2)) {
      std::string fix = splitFix(3);
      if (fix.empty()) {
        const size_t key = tokens_.find(statement_words::kPrimary, 3);
        fix = parenthesised(3, std::min(key, count() - 1));
      }
      addSpan(Severity::kError, 3, 4,
              "the columns must follow in \"(\" \")\"; it prints " + printed(kSyntaxError2),
              "CREATE TABLE " + std::string(record_.target) + " ( column type , ... ) ;", fix);
      return;
    }
    if (const Problem* bad = problem(kNoValidLength)) {
      const size_t at_ = indexOf(bad->token);
      const std::string_view type = bad->token;
      if (type == statement_words::kKey && at(at_ - 1) == statement_words::kPrimary) {
        inlineKey(at_ - 1, bad->text);
        return;
      }
      std::string help = "a type is INTEGER or VARCHAR(n), with no blank inside";
      std::string fix = splitFix(at_);
      if (fix.empty() && (sameIgnoringCase(type, kIntegerType) || sameIgnoringCase(type, "INT"))) {
        fix = replacing(at_, kIntegerType);
      }
      // The length written apart: VARCHAR ( 10 ).
      if (fix.empty() && at(at_ + 1) == "(" && at(at_ + 3) == ")" && integerPrefix(at(at_ + 2))) {
        help = "the length stands in the type's token, without blanks: " + std::string(type) +
               "(" + std::string(at(at_ + 2)) + ")";
        fix = replacingSpan(at_, at_ + 4,
                            std::string(type) + "(" + std::string(at(at_ + 2)) + ")");
      }
      addSpan(Severity::kError, at_, at_ + 1,
              quoted(type) + " is not a type; it prints " + printed(bad->text), help, fix);
      return;
    }
    // The reading ran out inside the column list, with the ";" left, or inside the key list,
    // which takes the ";" as a name.
    const Problem* unclosed = problem(kMissingParen);
    if (unclosed != nullptr && unreadAt() < count()) {
      addSpan(Severity::kError, unreadAt(), count(), "the column list is not closed by \")\"");
      return;
    }
    const std::vector<std::string_view>& keys = record_.keyNames;
    if (unclosed != nullptr) {
      // A "," before a name is passed over, so a ")" right after a "," is read as a name and
      // does not close the list.
      const auto closing = std::find(keys.begin(), keys.end(), ")");
      if (closing != keys.end()) {
        const size_t close = indexOf(*closing);
        const size_t comma = close - 1;
        addSpan(Severity::kError, comma, comma + 1,
                "\")\" after \",\" is read as a name, so the key list is not closed; it prints " +
                    printed(kMissingParen),
                "", line_.substr(0, offset(comma)) + std::string(line_.substr(offset(close))));
        return;
      }
      const size_t open = indexOf(keys.front());
      addSpan(Severity::kError, open, count(),
              "the key list is not closed by \")\"; it prints " + printed(kMissingParen), "",
              inserting(count() - 1, ") "));
      return;
    }
    if (stored(record_.target) != nullptr) {
      addSpan(Severity::kWarning, 2, 3,
              quoted(record_.target) +
                  " is stored already: the table is added as a second relation of that name; "
                  "look-ups find the first, and INSERT fills both",
              "CLOSE " + std::string(record_.target) + " ; first, or choose another name");
    }
    // PRIMARY KEY without "(" sets no key.
    const size_t rest = unreadAt();
    if (keys.empty() && rest >= 2 && rest + 1 < count() && at(rest - 2) == statement_words::kPrimary &&
        at(rest - 1) == statement_words::kKey && at(rest) != "(") {
      addSpan(Severity::kWarning, rest, count() - 1,
              "the key's columns must stand in \"(\" \")\" after PRIMARY KEY; without them no key "
              "is set",
              "", parenthesised(rest, count() - 1));
    }
    // The key list's "(" is read as a name too: the names after it are the key's.
    for (size_t k = 1; k < keys.size(); ++k) {
      const bool column = std::any_of(record_.columns.begin(), record_.columns.end(),
                                      [&](const ColumnDeclaration& c) { return c.name == keys[k]; });
      if (!column) {
        const size_t at_ = indexOf(keys[k]);
        addSpan(Severity::kWarning, at_, at_ + 1,
                quoted(keys[k]) + " is none of the columns; it is not part of the key");
      }
    }
  }

  // SQL's key in the column list: a INTEGER PRIMARY KEY, or , PRIMARY KEY ( a ) before the
  // list's ")". The key is declared after the list; the fix moves it there.
  void inlineKey(size_t primary, std::string_view printedText) {
    std::vector<std::string> words;
    for (size_t i = 0; i < count(); ++i) words.emplace_back(at(i));
    std::string keyList;
    size_t from = primary, to = primary + 2;  // the tokens taken out of the column list
    if (at(primary - 1) == "," && at(primary + 2) == "(") {
      const size_t close = tokens_.find(")", primary + 3);
      keyList = spanText(primary + 3, close);
      from = primary - 1;
      to = close + 1;
    } else if (primary >= 6) {
      keyList = std::string(at(primary - 2));
    }
    std::string fix;
    if (!keyList.empty() && tokens_.find(statement_words::kPrimary, to) >= count()) {
      words.erase(words.begin() + static_cast<std::ptrdiff_t>(from),
                  words.begin() + static_cast<std::ptrdiff_t>(to));
      // The column list's ")" is the last but the ";" now.
      words.insert(words.end() - 1, {std::string(statement_words::kPrimary),
                                     std::string(statement_words::kKey), "(", keyList, ")"});
      for (const std::string& w : words) fix += (fix.empty() ? "" : " ") + w;
    }
    addSpan(Severity::kError, primary, primary + 2,
            "the key is declared after the column list, as PRIMARY KEY ( column , ... ); it "
            "prints " + printed(printedText),
            "CREATE TABLE t ( a INTEGER , b VARCHAR(9) ) PRIMARY KEY ( a ) ;", fix);
  }

  void update() {
    if (!record_.targetStored) unknownRelation(1, Severity::kError, "nothing is updated");
    if (problem(kSyntaxError1)) {
      keywordAt(2, statement_words::kSet, "UPDATE", kSyntaxError1,
                "UPDATE name SET ( attribute = value , ... ) WHERE ( condition ) ;");
      return;
    }
    // SET without "(" reads no assignment; without WHERE, or with one not followed by "(",
    // there is no condition: either way nothing is updated, and nothing says so.
    if (at(3) != "(" && record_.problems.empty()) {
      // The statement reads no further: WHERE, if any, is where the assignments end.
      const size_t end = std::min(tokens_.find(statement_words::kWhere, 3), count() - 1);
      // Only with a condition does the line put right do what was meant.
      addSpan(Severity::kWarning, 3, std::max<size_t>(end, 4),
              "the assignments must stand in \"(\" \")\" after SET; without them nothing is "
              "updated",
              "", end < count() - 1 ? parenthesised(3, end) : "");
      // A WHERE right after SET is read all the same, and its condition may fail.
      if (!record_.hasCondition) return;
    }
    if (record_.targetStored && record_.where.empty() && record_.problems.empty()) {
      addSpan(Severity::kWarning, unreadAt(), count() - 1,
              "without WHERE ( condition ) nothing is updated",
              "UPDATE " + std::string(record_.target) + " SET ( ... ) WHERE ( condition ) ;");
      return;
    }
    if (record_.targetStored) bareWhere("nothing is updated");
    // The assignments as the statement reads them: an attribute, "=" and any token as its
    // value, commas optional; an attribute without "=" is a syntax error and reading goes on.
    const bool syntaxError = !record_.applies;
    for (const AssignmentRecord& a : record_.assignments) {
      if (!a.value.empty() || indexOf(a.attribute) >= count()) continue;
      const size_t after = indexOf(a.attribute) + 1;
      const bool comparison = at(after) == "==";
      const std::string_view before = at(after - 1);
      const bool arithmetic = before == "+" || before == "-" || before == "*" || before == "/";
      addSpan(Severity::kError, after, after + 1,
              "an assignment is attribute = value; it prints " + printed(kSyntaxError2),
              comparison   ? "\"=\" sets a value; \"==\" compares"
              : arithmetic ? "a value is one word: SET stores a number or a text, and computes "
                             "none"
                           : "",
              comparison ? replacing(after, "=") : "");
      break;
    }
    // Run out before the list's ")": all was read.
    if (!record_.hasCondition && record_.where.empty() && unreadAt() >= count() &&
        !record_.assignments.empty() && at(3) == "(") {
      if (!syntaxError) {
        addSpan(Severity::kError, 3, count(),
                "the assignments are not closed by \")\"; it prints " + printed(kMissingParen));
      }
      return;
    }
    // Without a relation of the name the condition is read against the one the look-up
    // returns in its place.
    std::vector<const Relation*> subjects = engine_.relationsNamed(record_.target);
    const Relation none(kTemp);
    if (subjects.empty()) {
      subjects.push_back(engine_.catalogue().empty() ? &none : &engine_.catalogue().front());
    }
    // After a syntax error only the first is read, and nothing is updated.
    if (syntaxError) subjects.resize(1);
    const bool read = where(subjects, !syntaxError);
    // An attribute that a relation of the name lacks is refused, once for each name, when the
    // condition has been read; without a condition, or after a syntax error, nothing is
    // updated, silently.
    if (syntaxError || !record_.targetStored) return;
    std::vector<std::string_view> told;
    for (const AssignmentRecord& a : record_.assignments) {
      if (std::find(told.begin(), told.end(), a.attribute) != told.end()) continue;
      for (const Relation* target : subjects) {
        if (target->isAttribute(a.attribute)) continue;
        unknownAttribute(indexOf(a.attribute), *target,
                         read ? Severity::kError : Severity::kWarning, "nothing is updated");
        told.push_back(a.attribute);
        break;
      }
    }
    // A value an INTEGER column takes as it is, though it is no whole number: the column then
    // holds a text that every ordering takes as no number.
    for (const AssignmentRecord& a : record_.assignments) {
      if (a.value.empty()) continue;
      const Relation* first = subjects.front();
      const int column = first->findColumn(a.attribute);
      // Text in other quotes is stored with them.
      const std::string_view inside = insideOtherQuotes(a.value);
      if (column >= 0 && inside.size() != a.value.size()) {
        const size_t at_ = indexOf(a.value);
        addSpan(Severity::kWarning, at_, at_ + 1,
                quoted(a.attribute) + " stores " + std::string(a.value) +
                    " with those quotes: text is written in double quotes",
                "", replacing(at_, quoted(inside)));
        continue;
      }
      if (column < 0 || !first->column(column).isInteger()) continue;
      const std::string stored = isQuoted(a.value) ? quotedLiteral(a.value) : std::string(a.value);
      if (isDecimalInteger(stored) && integerPrefix(stored)) continue;
      const size_t at_ = indexOf(a.value);
      addSpan(Severity::kWarning, at_, at_ + 1,
              quoted(a.attribute) + " (INTEGER) takes " + quoted(stored) +
                  " as it is, though it is no whole number: every ordering takes it as no number");
    }
  }

  void deleteFrom() {
    if (problem(kSyntaxError)) {
      keywordAt(1, statement_words::kFrom, "DELETE", kSyntaxError,
                "DELETE FROM name WHERE ( condition ) ;");
      return;
    }
    if (!record_.targetStored) {
      unknownRelation(2, Severity::kWarning, "nothing is deleted");
      return;
    }
    if (record_.where.empty()) {
      addSpan(Severity::kWarning, 3, count() - 1, "without WHERE ( condition ) nothing is deleted",
              "DELETE FROM " + std::string(record_.target) + " WHERE ( condition ) ;");
      return;
    }
    bareWhere("nothing is deleted");
    where(engine_.relationsNamed(record_.target), true);
  }

  // The record's WHERE ( condition ), read against each subject in turn, as the statement reads
  // it for every relation it changes; an unclosed one is reported when unclosed tells it.
  // Returns true when there is a condition.
  bool where(const std::vector<const Relation*>& subjects, bool unclosed) {
    const size_t p = indexOf(record_.where);
    if (p >= count() || at(p + 1) != "(") return false;
    if (!record_.hasCondition) {
      if (unclosed) addSpan(Severity::kError, p, count(), "the condition is not closed by \")\"");
      return false;
    }
    const size_t close = p + 2 + record_.condition.size();
    // Relations of the same columns read it alike: it is said once for them.
    const auto alike = [](const Relation& a, const Relation& b) {
      if (a.getSize() != b.getSize()) return false;
      for (int c = 0; c < a.getSize(); ++c) {
        if (a.column(c).nameRef() != b.column(c).nameRef() ||
            a.column(c).isInteger() != b.column(c).isInteger()) {
          return false;
        }
      }
      return true;
    };
    for (size_t i = 0; i < subjects.size(); ++i) {
      const bool said = std::any_of(subjects.begin(), subjects.begin() + static_cast<std::ptrdiff_t>(i),
                                    [&](const Relation* r) { return alike(*r, *subjects[i]); });
      if (!said) condition(p + 2, close, *subjects[i]);
    }
    return true;
  }

  void open() {
    if (problem(kSyntaxError)) {
      addSpan(Severity::kError, 2, count() - 1, "OPEN takes one name; it prints " + printed(kSyntaxError));
    }
    const std::string path = std::string(record_.target) + kScriptExtension;
    if (!scriptMissing(path)) return;
    // The name as it was probably meant: without quotes, or without the extension OPEN adds.
    const std::string meant = scriptNameMeant(record_.target);
    const bool found = !meant.empty() && !scriptMissing(meant + std::string(kScriptExtension));
    addSpan(Severity::kWarning, 1, 2,
            "there is no script " + path + " here; OPEN does nothing, silently",
            found ? "OPEN adds " + std::string(kScriptExtension) + " itself, and takes the name "
                    "without quotes"
                  : "SAVE " + (meant.empty() ? std::string(record_.target) : meant) +
                        " ; writes one",
            found ? replacing(1, meant) : "");
  }

  // A script's name without the quotes or the extension that SAVE and OPEN add themselves;
  // "" when it has neither.
  static std::string scriptNameMeant(std::string_view name) {
    std::string bare(insideOtherQuotes(name));
    if (bare.size() >= 2 && bare.front() == '"' && bare.back() == '"')
      bare = bare.substr(1, bare.size() - 2);
    const std::string_view extension = kScriptExtension;
    if (bare.size() > extension.size() && bare.ends_with(extension))
      bare.resize(bare.size() - extension.size());
    return bare == name || bare.empty() ? "" : bare;
  }

  void save() {
    const std::string_view name = record_.target;
    const std::string bare = scriptNameMeant(name);
    if (!bare.empty()) {
      const bool extension = name.ends_with(kScriptExtension);
      addSpan(Severity::kWarning, 1, 2,
              std::string(extension ? "SAVE adds " + std::string(kScriptExtension) + " itself"
                                    : "the quotes are part of the name") +
                  ": this writes " + std::string(name) + std::string(kScriptExtension),
              "", replacing(1, bare));
    }
    if (problem(kSyntaxError)) {
      addSpan(Severity::kError, 2, count() - 1,
              "SAVE takes one name; it prints " + printed(kSyntaxError) +
                  " (and saves all the same)");
    }
    const std::string path = std::string(record_.target) + kScriptExtension;
    struct stat info;
    if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      addSpan(Severity::kError, 1, 2,
              "there is a folder " + path + " here, where SAVE would write its script; the " +
                  "script is not saved");
      return;
    }
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return;
    const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    if (std::FILE* probe = std::fopen((folder + "/.").c_str(), "r")) {
      std::fclose(probe);
      return;
    }
    addSpan(Severity::kError, 1, 2,
            "there is no folder " + folder + " to write " + path + " in; the script is not saved");
  }

  void close() {
    if (problem(kSyntaxError)) {
      addSpan(Severity::kError, 2, count() - 1, "CLOSE takes one name; it prints " + printed(kSyntaxError));
    }
    if (stored(record_.target) == nullptr) unknownRelation(1, Severity::kWarning, "nothing is closed");
  }

  // The keyword the statement needs at token; without it, the error the statement prints
  // (printed: the message with its line break) and the statement's form.
  bool keywordAt(size_t token, std::string_view keyword, std::string_view statement,
                 std::string_view printed, std::string_view form) {
    if (at(token) == keyword) return true;
    // The message is quoted inside another one, so its line break is cut off. This shortens the
    // local view and not the constant behind it.
    if (!printed.empty() && printed.back() == '\n') printed.remove_suffix(1);
    addSpan(Severity::kError, token, token + 1,
            std::string(statement) + " needs " + std::string(keyword) + " here; it prints " +
                quoted(printed),
            std::string(form), keywordFix(token, keyword));
    return false;
  }

  // A keyword written in another case or a letter or two off where the grammar needs it, or
  // left out: the line with it put right, or put in. An offered fix is checked whole, so a
  // keyword put in front of a word that was meant for it comes to nothing.
  std::string keywordFix(size_t token, std::string_view keyword) const {
    const std::string_view word = at(token);
    if (sameIgnoringCase(word, keyword)) return replacing(token, keyword);
    if (word.size() >= 3 && nearest(word, {std::string(keyword)}) == keyword)
      return replacing(token, keyword);
    if (token + 1 >= count()) return "";
    // A word too many before it (DELETE * FROM r): the line without that word.
    if (at(token + 1) == keyword) return replacingSpan(token, token + 2, keyword);
    return inserting(token, std::string(keyword) + " ");
  }

  // A token with "(", ")" or "," glued to a word: the line with them apart.
  std::string splitFix(size_t token) const {
    if (!mayBeGlued(at(token))) return "";
    const std::string split = respacedWord(at(token));
    return split == at(token) ? "" : replacing(token, split);
  }

  // ------------------------------------------------------------------------------------------
  // Expressions and conditions

  // The expression from token `from` to the final ";"; returns its tree, whose nodes'
  // columns are in schemas_ until the next expression is checked.
  ExpressionTree expression(size_t from) {
    ExpressionTree tree(tokens_.slice(from, count()), engine_);
    inferSchemas(tree, from);
    explained_ = false;
    for (size_t i = 0; i < tree.nodes().size(); ++i) node(tree, i, from);
    // What follows the expression's last token, up to the ";", is never read.
    const size_t end = from + tree.rootNode().span.end;
    const size_t semicolon = count() - 1;
    if (end < semicolon && !endsEarly(tree) && !explained_) {
      const bool operation = findOperator(at(end), OperatorForm::kInfix) != nullptr;
      std::string infix;
      for (const OperatorRow& row : operatorTable()) {
        if (!row.isPrefix()) infix += (infix.empty() ? "" : " ") + std::string(row.token);
      }
      std::string help = operation ? "one operator a level: nest the rest to the right in "
                                     "parentheses, as in a + ( b - c )"
                                   : "the operators between two relations are " + infix;
      std::string fix;
      if (operation && end + 1 < semicolon && end > from && at(end - 1) != ")") {
        fix = nestRight(end, semicolon);
      }
      std::string message = "not read: the expression ends before this";
      // The operators' names in words, as other languages write them.
      const std::string_view word = at(end);
      const bool name = stored(word) != nullptr;
      const std::string_view meant =
          name ? ""
          : sameIgnoringCase(word, "union") || word == "\u222a" ? "+"
          : sameIgnoringCase(word, "minus") || sameIgnoringCase(word, "except") ||
                  word == "\u2212" || word == "\\" || word == "\u2216"
              ? "-"
          : sameIgnoringCase(word, "times") || sameIgnoringCase(word, "x") || word == "\u00d7"
              ? "*"
              : "";
      if (!meant.empty() && end + 1 < semicolon) {
        message = quoted(word) + " is no operator: it is written " + std::string(meant) +
                  "; the expression ends before it";
        help = "the operators between two relations are " + infix;
        fix = replacing(end, meant);
      } else if (sameIgnoringCase(word, "join") && end + 1 < semicolon) {
        message = "\"join\" is no operator; the expression ends before it";
        help = "a join is a select over a product: select ( a == b ) ( r * s )";
      }
      addSpan(Severity::kWarning, end, semicolon, message, help, fix);
    }
    operatorsInCapitals(from);
    return tree;
  }

  // Select, project or rename written in capitals (SELECT, Project): names, where nothing is
  // stored under them, and the reading goes astray there.
  void operatorsInCapitals(size_t from) {
    size_t first = count();
    std::string_view meant;
    std::string fixed;
    size_t copied = 0;
    for (size_t p = from; p + 1 < count(); ++p) {
      const std::string_view word = at(p);
      if (findOperator(word, OperatorForm::kPrefix) != nullptr || stored(word) != nullptr) continue;
      for (const OperatorRow& row : operatorTable()) {
        if (!row.isPrefix() || !sameIgnoringCase(row.token, word)) continue;
        if (first == count()) {
          first = p;
          meant = row.token;
        }
        fixed += line_.substr(copied, offset(p) - copied);
        fixed += row.token;
        copied = offset(p) + length(p);
      }
    }
    if (first == count()) return;
    fixed += line_.substr(copied);
    const std::string what = quoted(at(first)) + " is no operator: the operators are written in " +
                             "lower case, as " + std::string(meant);
    if (!replaceFrom(first, first + 1, what, "", fixed)) {
      addSpan(Severity::kWarning, first, first + 1, what, "", fixed);
    }
  }

  // The tokens between a prefix operator without its "(" and the stored relation that ends the
  // line, put in parentheses as its list: project id name r -> project ( id , name ) r.
  std::string listInParentheses(const OperatorRow& op, size_t at_) {
    const size_t semicolon = count() - 1;
    if (semicolon < at_ + 3 || stored(at(semicolon - 1)) == nullptr) return "";
    std::string list;
    bool commas = false;
    for (size_t p = at_ + 1; p + 1 < semicolon; ++p) {
      const std::string_view word = at(p);
      if (word.find_first_of("()") != std::string_view::npos) return "";
      commas |= word == ",";
    }
    for (size_t p = at_ + 1; p + 1 < semicolon; ++p) {
      if (p > at_ + 1) list += op.offers == ListOffers::kConditionTerms || commas ? " " : " , ";
      list += at(p);
    }
    explained_ = true;
    return replacingSpan(at_ + 1, semicolon - 1, "( " + list + " )");
  }

  // An operator where the grammar takes an operand: select ( ... ) select ( ... ) r, a + (
  // select ...). Store the step first; a select of a select is one select of both conditions.
  void operatorAsOperand(const ExpressionTree& tree, size_t index, size_t at_, Severity severity,
                         const std::string& message) {
    explained_ = true;
    std::string fix;
    for (const ExpressionTree::Node& outer : tree.nodes()) {
      const bool nested = outer.first == index || (outer.first != ExpressionTree::kNone &&
                                                   tree.node(outer.first).first == index);
      if (!nested || outer.op == nullptr || outer.op->offers != ListOffers::kConditionTerms ||
          at(at_) != outer.op->token || at(at_ + 1) != "(") {
        continue;
      }
      // The outer list ends at the ")" just before the inner select, or before the "(" that
      // opens it, whose ")" then ends the line.
      const size_t semicolon = count() - 1;
      const bool wrapped = at(at_ - 1) == "(";
      const size_t outerClose = wrapped ? at_ - 2 : at_ - 1;
      size_t outerOpen = outerClose;
      while (outerOpen > 0 && at(outerOpen) != "(") --outerOpen;
      bool disjunction = false;
      for (size_t p = outerOpen + 1; p < outerClose; ++p) disjunction |= at(p) == kOrConnective;
      const size_t innerClose = tokens_.find(")", at_ + 2);
      const size_t operandEnd = wrapped ? semicolon - 1 : semicolon;
      if (disjunction || at(outerClose) != ")" || innerClose + 1 >= operandEnd ||
          innerClose == at_ + 2 || (wrapped && at(semicolon - 1) != ")")) {
        break;
      }
      fix = std::string(line_.substr(0, offset(outerClose))) + std::string(kAndConnective) + " " +
            spanText(at_ + 2, innerClose) + " ) " + spanText(innerClose + 1, operandEnd) + " " +
            std::string(line_.substr(offset(semicolon)));
      break;
    }
    addSpan(severity, at_, at_ + 1, message,
            fix.empty() ? "store that step first, as in y <- " + std::string(at(at_)) +
                              " ( ... ) r ; and use y here"
                        : "a select of a select keeps the rows that meet both conditions: join "
                          "them with &&",
            fix);
  }

  // a + b - c ;  ->  a + ( b - c ) ;  (the right operand of the last operator read, nested)
  std::string nestRight(size_t end, size_t semicolon) const {
    // end is the operator left unread and end - 1 the operand to be drawn into the parentheses. In
    // a + b - c ; end is 3 and the ";" is 5, so the text from b at 2 to c at 4 is enclosed.
    std::string fixed(line_.substr(0, offset(end - 1)));
    fixed += "( ";
    fixed += line_.substr(offset(end - 1),
                          offset(semicolon - 1) + length(semicolon - 1) - offset(end - 1));
    fixed += " ) ";
    fixed += line_.substr(offset(semicolon));
    return fixed;
  }

  // The columns of each node's value, as far as they are known without evaluating anything:
  // a relation without rows named after what it stands for, or nothing where evaluation would
  // end the program first. Operands come after their operator in the tree, so the nodes are
  // taken from the last.
  void inferSchemas(const ExpressionTree& tree, size_t from) {
    using Kind = ExpressionTree::Kind;
    // There is one slot for each node, under the node's own index. An empty slot means that the
    // columns are unknown.
    schemas_.assign(tree.nodes().size(), std::nullopt);
    // Testing and then decreasing lets the unsigned index run down to 0 without wrapping around.
    for (size_t i = tree.nodes().size(); i-- > 0;) {
      const ExpressionTree::Node& n = tree.node(i);
      const std::string text = spanText(from + n.span.begin, from + n.span.end);
      switch (n.kind) {
        case Kind::kStored:
        case Kind::kLookup: {
          const Relation* r = stored(n.name);
          // An unknown name takes the columns of the first stored relation, as the message for
          // such a look-up says. With an empty catalogue there is none, and a relation without
          // columns is used.
          if (r == nullptr && !engine_.catalogue().empty()) r = &engine_.catalogue().front();
          schemas_[i] = r != nullptr ? r->emptyCopy(r->nameRef()) : Relation(kTemp);
          break;
        }
        case Kind::kEmpty:
          schemas_[i] = Relation(kTemp);
          break;
        // These two leave their slot empty, and applied() passes that on to the operators above
        // them.
        case Kind::kNoParen:
        case Kind::kTooDeep:
          break;
        case Kind::kOperator:
          schemas_[i] = applied(n, text);
          break;
      }
    }
  }

  // The columns an operator's value has, from its operands'.
  std::optional<Relation> applied(const ExpressionTree::Node& n, const std::string& text) {
    const std::optional<Relation>& first = schemas_[n.first];
    if (!first) return std::nullopt;
    if (n.op->isPrefix()) {
      if (n.op->offers == ListOffers::kConditionTerms) return first->emptyCopy(text);
      if (n.op->list == ListReading::kSkippingCommas) {
        if (n.entries.size() != first->columns().size()) return std::nullopt;
        Relation renamed = first->emptyCopy(text);
        const std::vector<std::string> old = renamed.getAttributeNames();
        Output dropped;  // every old name is there: nothing is reported
        dropped.setBuffer(Output::nowhere());
        for (size_t c = 0; c < old.size(); ++c)
          renamed.renameAttribute(old[c], std::string(n.entries[c]), dropped);
        return renamed;
      }
      std::vector<Attribute> columns;
      for (std::string_view name : n.entries) {
        for (const Attribute& a : first->columns()) {
          if (a.nameRef() == name) columns.push_back(a.emptyCopy());
        }
      }
      return Relation(text, std::move(columns));
    }
    const std::optional<Relation>& second = schemas_[n.second];
    if (!second) return std::nullopt;
    if (n.op->token != "*") return first->emptyCopy(text);  // a failed union keeps the first
    std::vector<Attribute> columns;
    for (const Relation* r : {&*first, &*second}) {
      for (const Attribute& a : r->columns()) columns.push_back(a.emptyCopy());
    }
    return Relation(text, std::move(columns));
  }

  std::string spanText(size_t from, size_t to) const {
    if (to <= from || from >= count()) return "";
    // The end is limited to the last word, and the text is cut from the line itself, so its blanks
    // are kept as they were written.
    const size_t last = std::min(to, count()) - 1;
    return std::string(line_.substr(offset(from), offset(last) + length(last) - offset(from)));
  }

  // Refused, or ending the program, before its reading could say where it ends.
  static bool endsEarly(const ExpressionTree& tree) {
    for (const ExpressionTree::Node& n : tree.nodes()) {
      if (n.kind == ExpressionTree::Kind::kTooDeep || n.kind == ExpressionTree::Kind::kNoParen)
        return true;
    }
    return false;
  }

  void node(const ExpressionTree& tree, size_t index, size_t from) {
    using Kind = ExpressionTree::Kind;
    const ExpressionTree::Node& n = tree.node(index);
    const size_t begin = from + n.span.begin;
    switch (n.kind) {
      case Kind::kTooDeep:
        addSpan(Severity::kError, begin, count() - 1,
                "the expression is nested too deeply here; its value is an empty TEMP");
        return;
      case Kind::kNoParen:
        addSpan(Severity::kError, begin + 1, begin + 2,
                std::string(n.op->token) + " needs \"(\" and its list here; on a pipe the " +
                    "program ends",
                std::string(n.op->example), listInParentheses(*n.op, begin));
        return;
      case Kind::kLookup:
        if (!engine_.isRelation(n.name) && findOperator(n.name, OperatorForm::kPrefix) != nullptr) {
          operatorAsOperand(tree, index, begin + 1, Severity::kError,
                            "a parenthesised operand begins with a relation's name, and " +
                                quoted(n.name) + " names none; " +
                                (engine_.catalogue().empty() ? "its value is an empty TEMP"
                                                             : "the first stored relation stands in"));
          return;
        }
        if (!engine_.isRelation(n.name)) {
          unknownRelation(begin + 1, Severity::kError,
                          engine_.catalogue().empty() ? "its value is an empty TEMP"
                                                      : "the first stored relation stands in");
        }
        return;
      case Kind::kStored:
        return;
      case Kind::kEmpty:
        emptyNode(tree, index, from);
        return;
      case Kind::kOperator:
        operatorNode(tree, n, from);
        return;
    }
  }

  void emptyNode(const ExpressionTree& tree, size_t index, size_t from) {
    const ExpressionTree::Node& n = tree.node(index);
    const size_t begin = from + n.span.begin;
    if (n.op == nullptr) {
      if (n.name.empty()) {
        if (n.level != ExpressionTree::kNone) {
          addSpan(Severity::kWarning, begin, begin + 1,
                  "a relation or an expression was expected here; the value is an empty TEMP");
        }
        return;
      }
      if (findOperator(n.name, OperatorForm::kPrefix) != nullptr && begin > from) {
        operatorAsOperand(tree, index, begin, Severity::kWarning,
                          quoted(n.name) + " cannot begin an operand: an operand is a relation's "
                          "name, or \"(\" and an operation that begins with one; the value is "
                          "an empty TEMP");
        return;
      }
      // A name that no stored relation has: its own node, or an operand left as a word.
      unknownRelation(begin, Severity::kWarning, "the value is an empty TEMP, without columns");
      return;
    }
    if (n.op->isPrefix()) {
      if (n.list.begin == 0) {
        addSpan(Severity::kWarning, begin + 1, begin + 2,
                std::string(n.op->token) + " needs \"(\" and its list here; the value is an " +
                    "empty TEMP",
                std::string(n.op->example), listInParentheses(*n.op, begin));
      } else if (n.list.end >= tree.tokens().size()) {
        addSpan(Severity::kWarning, begin, count() - 1,
                "the list of " + std::string(n.op->token) +
                    " is not closed by \")\"; the value is an empty TEMP");
      } else if (n.first == ExpressionTree::kNone) {
        addSpan(Severity::kWarning, from + n.list.end + 1, from + n.list.end + 2,
                std::string(n.op->token) + " needs a relation or \"(\" here; the value is an " +
                    "empty TEMP");
      }
      return;
    }
    if (n.second == ExpressionTree::kNone) {
      addSpan(Severity::kWarning, begin, from + n.span.end + 1,
              quoted(n.op->token) +
                  " needs a right operand: a relation or \"(\"; the value is "
                  "an empty TEMP");
    }
  }

  void operatorNode(const ExpressionTree& tree, const ExpressionTree::Node& n, size_t from) {
    if (!n.op->isPrefix()) {
      infixNode(tree, n, from);
      return;
    }
    if (!schemas_[n.first]) return;  // evaluation ends before this operator
    const Relation* relation = &*schemas_[n.first];
    const size_t listBegin = from + n.list.begin;
    const size_t listEnd = from + n.list.end;
    if (n.op->list == ListReading::kSkippingCommas) {
      if (n.entries.size() != relation->columns().size()) {
        addSpan(Severity::kError, listBegin, listEnd,
                std::to_string(n.entries.size()) + " names for the " +
                    std::to_string(relation->columns().size()) + " columns of " +
                    quoted(relation->nameRef()) + "; on a pipe the program ends here");
      }
      return;
    }
    if (n.op->offers == ListOffers::kConditionTerms) {
      condition(listBegin, listEnd, *relation);
      return;
    }
    for (size_t p = listBegin; p < listEnd; ++p) {
      if (at(p) == "," || relation->isAttribute(at(p))) continue;
      const std::string bare = isQuoted(at(p)) ? quotedLiteral(at(p)) : "";
      if (!bare.empty() && relation->isAttribute(bare)) {
        addSpan(Severity::kWarning, p, p + 1,
                "names are written without quotes, and " + std::string(at(p)) +
                    " names no attribute of " + quoted(relation->nameRef()) +
                    "; the projection leaves it out",
                "", replacing(p, bare));
        continue;
      }
      // SQL's SELECT *: all the columns are the operand itself.
      if (at(p) == "*" && listEnd == listBegin + 1) {
        const size_t begin = from + n.span.begin;
        addSpan(Severity::kWarning, p, p + 1,
                "\"*\" names no attribute, and the projection has no columns",
                "every column of a relation is the relation itself", removing(begin, listEnd + 1));
        continue;
      }
      unknownAttribute(p, *relation, Severity::kWarning, "the projection leaves it out");
    }
  }

  // A union or difference of two relations whose columns differ.
  void infixNode(const ExpressionTree& tree, const ExpressionTree::Node& n, size_t from) {
    if (n.op->token != "+" && n.op->token != "-") return;
    const ExpressionTree::Node& l = tree.node(n.first);
    // A name that stands for the first stored relation has been reported already.
    if (l.kind == ExpressionTree::Kind::kLookup && !engine_.isRelation(l.name)) return;
    if (!schemas_[n.first] || !schemas_[n.second]) return;
    const Relation* left = &*schemas_[n.first];
    const Relation* right = &*schemas_[n.second];
    bool compatible = left->getSize() == right->getSize();
    for (int c = 0; compatible && c < left->getSize(); ++c) {
      compatible = left->column(c).nameRef() == right->column(c).nameRef();
    }
    if (compatible) return;
    const auto columns = [](const Relation& rel) {
      return "(" + joinedNames(columnNames(rel)) + ")";
    };
    addSpan(Severity::kError, from + n.span.begin, from + n.span.end,
            quoted(left->nameRef()) + " " + columns(*left) + " and " + quoted(right->nameRef()) +
                " " + columns(*right) +
                " are not union-compatible: the same attribute names in the same order are "
                "needed; the value is the first relation",
            "rename ( ... ) one of them, or project both on the same attributes");
  }

  // The comparisons of a condition in tokens [begin, end), over relation: what the condition
  // reader meets there, each said of the tokens it concerns.
  void condition(size_t begin, size_t end, const Relation& relation) {
    using Kind = ConditionProblem::Kind;
    static const std::vector<std::string_view> comparisons = comparisonOperators();
    const auto isComparison = [](std::string_view t) {
      return std::find(comparisons.begin(), comparisons.end(), t) != comparisons.end();
    };
    const ConditionReading reading = readConditionProblems(tokens_.slice(begin, end), relation);
    const std::vector<ConditionProblem>& problems = reading.problems;
    // A comparison glued into one word is said once; what the reader makes of the tokens it
    // then takes as operator and operand is not, unless it ends the program.
    size_t gluedUntil = 0;
    for (size_t k = 0; k < problems.size(); ++k) {
      const size_t p = begin + problems[k].position;
      if (p < gluedUntil && !problems[k].endsProgram()) continue;
      switch (problems[k].kind) {
        case Kind::kIncomplete: {
          const std::string glued = p < end ? gluedComparison(at(p), isComparison) : "";
          if (!glued.empty()) {
            addSpan(Severity::kError, p, p + 1,
                    "the comparison must stand apart from its operands; " + quoted(at(p)) +
                        " is read as one word",
                    "write " + quoted(glued), replacing(p, glued));
            return;
          }
          addSpan(Severity::kError, p, std::max(end, p + 1),
                  "the comparison is incomplete: it is attribute, operator and value",
                  "for example " +
                      std::string(relation.columns().empty() ? "k"
                                                             : relation.columns()[0].nameRef()) +
                      " == \"x\"");
          return;
        }
        case Kind::kNoSuchColumn: {
          const std::string glued = gluedComparison(at(p), isComparison);
          if (!glued.empty()) {
            addSpan(Severity::kError, p, p + 1,
                    "the comparison must stand apart from its operands", "write " + quoted(glued),
                    replacing(p, glued));
            gluedUntil = p + 3;
            break;
          }
          // An ordering on it is a type error, which the reader meets next.
          const bool ends = k + 1 < problems.size() && problems[k + 1].endsProgram() &&
                            problems[k + 1].position == problems[k].position + 1;
          if (invertedComparison(p, end, relation, ends)) return;
          unknownAttribute(p, relation, Severity::kError,
                           ends ? "an ordering on it ends the program on a pipe"
                                : "the comparison removes no row");
          if (ends) return;
          break;
        }
        case Kind::kBadOperator: {
          const std::string_view op = at(p);
          // The operators of other languages that mean one of these.
          const std::string_view meant = op == "=" ? "=="
                                         : op == "<>" || op == "\u2260" ? "!="
                                         : op == "=>" || op == "\u2265" ? ">="
                                         : op == "=<" || op == "\u2264" ? "<="
                                                                          : "";
          addSpan(Severity::kError, p, p + 1,
                  quoted(op) + " is not a comparison operator; the comparison removes no row",
                  meant.empty() ? std::string("the operators are == != < > <= >=")
                  : op == "="   ? std::string("\"==\" compares")
                                : "write " + std::string(meant) + " for " + quoted(op),
                  meant.empty() ? "" : replacing(p, meant));
          break;
        }
        case Kind::kBadOperand: {
          const std::string_view right = at(p);
          const std::string suggestion = nearest(right, columnNames(relation));
          // Text in single quotes means the text inside them.
          const std::string literal = quoted(insideOtherQuotes(right));
          addSpan(Severity::kError, p, p + 1,
                  quoted(right) + " is neither an attribute of " + quoted(relation.nameRef()) +
                      " nor a literal; the condition ends here",
                  suggestion.empty() ? "text is written in double quotes: " + literal
                                     : "did you mean " + quoted(suggestion) + "?",
                  suggestion.empty() ? replacing(p, literal) : replacing(p, suggestion));
          break;
        }
        case Kind::kNotInteger:
          notInteger(p - 1, relation);
          return;
        case Kind::kBadIntegerLiteral:
          addSpan(Severity::kError, p, p + 1,
                  quoted(at(p)) + " is not an integer; the comparison removes no row");
          break;
      }
    }
    // A right operand left unread ends the condition, as its error says.
    const size_t stop = begin + reading.read;
    const bool operandLeft = !problems.empty() && problems.back().kind == Kind::kBadOperand &&
                             begin + problems.back().position == stop;
    if (stop < end && !operandLeft) {
      // SQL's AND and OR, where the connectives stand.
      const std::string_view word = at(stop);
      const std::string_view connective = sameIgnoringCase(word, "AND") ? kAndConnective
                                          : sameIgnoringCase(word, "OR")  ? kOrConnective
                                                                          : std::string_view();
      addSpan(Severity::kWarning, stop, end,
              "not read: comparisons are joined by && or ||; the condition ends before this",
              connective.empty() ? "" : "write " + std::string(connective) + " for " + quoted(word),
              connective.empty() ? "" : replacing(stop, connective));
    }
  }

  // A comparison written as other languages allow, where the reader takes its first word for
  // an attribute: the literal first ("Ann" == name, 1 < id), or a "not" in front. Said with the
  // comparison written the way round the reader takes it.
  bool invertedComparison(size_t p, size_t end, const Relation& relation, bool ends) {
    static const std::pair<std::string_view, std::string_view> mirrored[] = {
        {"==", "=="}, {"!=", "!="}, {"<", ">"}, {">", "<"}, {"<=", ">="}, {">=", "<="}};
    static const std::pair<std::string_view, std::string_view> negated[] = {
        {"==", "!="}, {"!=", "=="}, {"<", ">="}, {">", "<="}, {"<=", ">"}, {">=", "<"}};
    const auto lookUp = [](const auto& table, std::string_view op) {
      for (const auto& [from, to] : table) {
        if (from == op) return to;
      }
      return std::string_view();
    };
    const std::string consequence =
        ends ? "an ordering on it ends the program on a pipe" : "the comparison removes no row";
    const std::string_view first = at(p);
    const bool literal = isQuoted(first) || isDecimalInteger(first);
    if (literal && p + 2 < end && relation.isAttribute(at(p + 2))) {
      const std::string_view op = lookUp(mirrored, at(p + 1));
      if (op.empty()) return false;
      addSpan(Severity::kError, p, p + 3,
              "a comparison begins with the attribute, and the value " +
                  (isQuoted(first) ? std::string(first) : quoted(first)) + " comes first; " +
                  consequence,
              "write the attribute first",
              replacingSpan(p, p + 3,
                            std::string(at(p + 2)) + " " + std::string(op) + " " +
                                std::string(first)));
      return true;
    }
    if ((sameIgnoringCase(first, "not") || first == "!") && p + 3 < end + 1 &&
        relation.isAttribute(at(p + 1))) {
      const std::string_view op = lookUp(negated, at(p + 2));
      if (op.empty()) return false;
      addSpan(Severity::kError, p, p + 4,
              quoted(first) + " is no part of a condition, and names no attribute; " + consequence,
              "a comparison is negated by its operator: == and !=, < and >=, > and <=",
              replacingSpan(p, p + 4,
                            std::string(at(p + 1)) + " " + std::string(op) + " " +
                                std::string(at(p + 3))));
      return true;
    }
    return false;
  }

  // The ordering at tokens p, p + 1, p + 2 over relation, one of whose operands is an attribute
  // that is not INTEGER.
  void notInteger(size_t p, const Relation& relation) {
    int column = relation.findColumn(at(p));
    size_t operand = p;
    if (column >= 0 && relation.column(column).isInteger()) {
      operand = p + 2;
      column = relation.findColumn(at(operand));
    }
    if (column < 0) {
      addSpan(Severity::kError, p, p + 3,
              "an ordering on " + quoted(at(p)) + ", which names no attribute of " +
                  quoted(relation.nameRef()) + "; on a pipe the program ends here");
      return;
    }
    addSpan(Severity::kError, p, p + 3,
            "an ordering compares INTEGER attributes, and " + quoted(at(operand)) + " of " +
                quoted(relation.nameRef()) + " is " + relation.column(column).typeText() +
                "; on a pipe the program ends here",
            "== and != compare text");
  }

  // id>1 -> id > 1, id>= -> id >=
  template <typename IsComparison>
  static std::string gluedComparison(std::string_view word, IsComparison isComparison) {
    // The operator may end the word (nr<= 1): its right operand is the next token then.
    for (size_t i = 1; i < word.size(); ++i) {
      for (size_t n : {2, 1}) {
        if (i + n <= word.size() && isComparison(word.substr(i, n))) {
          std::string split = std::string(word.substr(0, i)) + " " + std::string(word.substr(i, n));
          if (i + n < word.size()) split += " " + std::string(word.substr(i + n));
          return split;
        }
      }
    }
    return "";
  }


  // ------------------------------------------------------------------------------------------
  // Mistakes of the whole line, said where the statement's reading went astray

  // What a diagnostic says happens ("on a pipe the program ends", "the value is ..."): the part
  // of its message after the first "; ", or "" when it says none.
  static std::string consequenceOf(std::string_view message) {
    const size_t semicolon = message.find("; ");
    return semicolon == std::string_view::npos ? "" : std::string(message.substr(semicolon + 2));
  }
  static bool saysEnds(std::string_view message) {
    return message.find("program ends") != std::string_view::npos ||
           message.find("ends the program") != std::string_view::npos;
  }

  // The diagnostics from token `from` on, the reading having gone astray there, as one
  // diagnostic over tokens [from, to): the most severe of them, and what the first of that
  // severity says happens. False when there are none.
  bool replaceFrom(size_t from, size_t to, const std::string& what, const std::string& help,
                   const std::string& fix) {
    const size_t begin = offset(from);
    Severity severity = Severity::kWarning;
    std::string consequence;
    bool any = false;
    bool ends = false;
    for (const Diagnostic& d : found_) {
      if (d.column < begin) continue;
      if (!any || (severity == Severity::kWarning && d.severity == Severity::kError)) {
        consequence = consequenceOf(d.message);
      }
      if (d.severity == Severity::kError) severity = Severity::kError;
      ends |= saysEnds(d.message);
      any = true;
    }
    if (!any) return false;
    if (ends && !saysEnds(consequence)) consequence = "on a pipe the program ends here";
    found_.erase(std::remove_if(found_.begin(), found_.end(),
                                [begin](const Diagnostic& d) { return d.column >= begin; }),
                 found_.end());
    addSpan(severity, from, to, what + (consequence.empty() ? "" : "; " + consequence), help, fix);
    return true;
  }

  // A word with "(", ")" and "," apart, as the tokens they stand for: "(4," -> "( 4 ,". A text
  // in quotes keeps what is inside them and a type its length ("Di"), -> "Di" ) , and
  // VARCHAR(20)) -> VARCHAR(20) ); a quoted text without its closing quote stays as it is.
  static std::string respacedWord(std::string_view word) {
    const auto punctuation = [](char c) { return c == '(' || c == ')' || c == ','; };
    std::string split;
    const auto put = [&split](char c) {
      if (!split.empty() && split.back() != ' ') split += ' ';
      split += c;
      split += ' ';
    };
    size_t i = 0;
    while (i < word.size() && (word[i] == '(' || word[i] == ',')) put(word[i++]);
    const std::string_view rest = word.substr(i);
    size_t kept = 0;  // of rest, the part kept whole
    if (isQuoted(rest)) {
      kept = rest.rfind('"') + 1;
      if (kept == 1) kept = rest.size();
    } else if (const size_t open = rest.find('('); open != std::string_view::npos && open > 0) {
      // A type, or what was meant as one: VARCHAR(20), VARCHAR(x), CHAR(5).
      const size_t close = rest.find(')', open);
      kept = close == std::string_view::npos ? rest.size() : close + 1;
    }
    const std::string_view tail = rest.substr(kept);
    if (kept > 0 && !std::all_of(tail.begin(), tail.end(), punctuation)) return std::string(word);
    split += rest.substr(0, kept);
    for (char c : tail) {
      if (punctuation(c)) {
        put(c);
      } else {
        split += c;
      }
    }
    while (!split.empty() && split.back() == ' ') split.pop_back();
    return split;
  }

  // Whether a word may have punctuation glued to it: a word of its own has none.
  static bool mayBeGlued(std::string_view word) {
    return word.size() > 1 && word.find_first_of("(),") != std::string_view::npos;
  }

  // The first token before the ";" with punctuation glued to it, or count().
  size_t firstGlued() const {
    for (size_t i = 0; i + 1 < count(); ++i) {
      if (mayBeGlued(at(i)) && respacedWord(at(i)) != at(i)) return i;
    }
    return count();
  }

  // The line with every glued "(", ")" and "," apart.
  std::string respacedLine() const {
    std::string fixed;
    size_t copied = 0;
    for (size_t i = 0; i + 1 < count(); ++i) {
      if (!mayBeGlued(at(i))) continue;
      const std::string split = respacedWord(at(i));
      if (split == at(i)) continue;
      fixed += line_.substr(copied, offset(i) - copied);
      fixed += split;
      copied = offset(i) + length(i);
    }
    fixed += line_.substr(copied);
    return fixed;
  }

  // A text in quotes with a blank inside: "Di Lee" is two tokens, "Di and Lee". Said where the
  // first half begins, of whatever the reading made of the halves.
  void blankInText() {
    for (size_t i = 0; i + 2 < count(); ++i) {
      const std::string_view first = at(i);
      if (!isQuoted(first) || first.find('"', 1) != std::string_view::npos) continue;
      size_t last = i + 1;
      while (last + 1 < count() && at(last).find('"') == std::string_view::npos) ++last;
      const std::string_view end = at(last);
      if (end.find('"') == std::string_view::npos || end.front() == '"') continue;
      const std::string text(line_.substr(offset(i), offset(last) + end.rfind('"') + 1 - offset(i)));
      const std::string what = "a text in quotes cannot hold a blank: " + text +
                               " is split at the blank into the text " + quoted(first.substr(1)) +
                               (last > i + 1 ? " and the words " : " and the word ") +
                               spanText(i + 1, last + 1);
      const std::string help = "a value is one word; write the text without blanks";
      if (!replaceFrom(i, last + 1, what, help, "")) {
        addSpan(Severity::kWarning, i, last + 1, what, help);
      }
      return;
    }
  }

  // Parentheses inside a condition, after select or WHERE: the condition's first ")" ends it.
  // Where each inner "(" opens the rest of the condition, they mean what && and || grouped to
  // the right mean without them, and the line without them is the fix.
  void parenthesesInCondition() {
    for (size_t i = 0; i + 2 < count(); ++i) {
      if ((at(i) != "select" && at(i) != statement_words::kWhere) || at(i + 1) != "(") continue;
      size_t depth = 0, firstInner = count(), close = count();
      std::vector<size_t> inner;  // the inner parentheses' tokens
      bool restOnly = true;       // each inner "(" opens the rest of the condition
      for (size_t p = i + 2; p + 1 < count(); ++p) {
        if (at(p) == "(") {
          if (firstInner == count()) firstInner = p;
          restOnly &= p == i + 2 || at(p - 1) == kAndConnective || at(p - 1) == kOrConnective ||
                      at(p - 1) == "(";
          inner.push_back(p);
          ++depth;
        } else if (at(p) == ")") {
          if (depth == 0) {
            close = p;
            break;
          }
          restOnly &= at(p + 1) == ")";
          inner.push_back(p);
          --depth;
        }
      }
      if (firstInner == count() || close == count()) return;
      std::string fix;
      if (restOnly) {
        size_t copied = 0;
        for (size_t p : inner) {
          fix += line_.substr(copied, offset(p) - copied);
          copied = offset(p) + length(p);
          while (copied < line_.size() && isSeparator(line_[copied])) ++copied;
        }
        fix += line_.substr(copied);
      }
      const std::string what =
          "a condition holds no parentheses: its first \")\" ends it, and && and || group to "
          "the right";
      const std::string help = "a && b || c keeps the rows where a holds and b or c does";
      if (!replaceFrom(firstInner, firstInner + 1, what, help, fix)) {
        addSpan(Severity::kWarning, firstInner, firstInner + 1, what, help, fix);
      }
      return;
    }
  }

  // Rows after the first of an INSERT, as SQL writes them: ( ... ) , ( ... ).
  void secondRow() {
    if (record_.form == nullptr || record_.form->kind != StatementKind::kInsert ||
        record_.rows != RowsFrom::kValues) {
      return;
    }
    for (size_t i = 5; i + 2 < count(); ++i) {
      const std::string_view word = at(i);
      const bool glued = word.size() >= 2 && word.ends_with("),");
      if (!glued && !(word.ends_with(")") && at(i + 1).starts_with(","))) continue;
      const size_t second = i + 1;
      if (at(second).find('(') == std::string_view::npos &&
          at(second + 1).find('(') == std::string_view::npos) {
        continue;
      }
      const std::string help = "an INSERT adds one row: write an INSERT for each row";
      for (Diagnostic& d : found_) d.fix.clear();
      // What the reading made of the second row is said as that.
      for (Diagnostic& d : found_) {
        if (d.column < offset(i)) continue;
        const std::string consequence = consequenceOf(d.message);
        d.message = "a second row" + (consequence.empty() ? "" : "; " + consequence);
        d.help = help;
        return;
      }
      addSpan(Severity::kWarning, second, count() - 1, "not read: a second row", help);
      return;
    }
  }

  // Two statements on one line: the line is one statement, up to its last ";".
  void secondStatement() {
    for (size_t i = 1; i + 2 < count(); ++i) {
      if (at(i) != ";") continue;
      // What follows begins a statement as the dispatcher routes one.
      if (statementFor(tokens_.slice(i + 1, count())) == nullptr) continue;
      const std::string second = spanText(i + 1, count());
      const std::string help = "a line holds one statement: put " + quoted(second) +
                               " on a line of its own";
      for (Diagnostic& d : found_) {
        if (d.column + std::max<size_t>(d.length, 1) > offset(i)) {
          d.help = help;
          d.fix.clear();
          return;
        }
      }
      addSpan(Severity::kWarning, i + 1, count(), "not read: a second statement on the line",
              help);
      return;
    }
  }

  // ------------------------------------------------------------------------------------------
  // Punctuation glued to a word. Where the statement's reading went wrong from there on, that
  // is the problem; elsewhere a warning, unless a diagnostic has spoken of the word. The line
  // with the punctuation apart is the fix.

  void gluedPunctuation() {
    const size_t glued = firstGlued();
    if (glued >= count()) return;
    const std::string what = "parentheses and commas must stand apart from the words beside "
                             "them: " + quoted(at(glued)) + " is read as one word";
    const std::string fix = respacedLine();
    if (!replaceFrom(glued, glued + 1, what, "", fix) && !covered(glued)) {
      addSpan(Severity::kWarning, glued, glued + 1, what, "", fix);
    }
  }

  std::string_view line_;
  const DBEngine& engine_;
  KeyIndex* keyIndex_;  // may be null
  std::vector<std::string_view> words_;
  TokenList tokens_;
  StatementRecord record_;  // the line as its statement reads it
  std::vector<std::string_view> row_;  // an INSERT's row as the relations would take it
  std::vector<Diagnostic> found_;
  std::vector<std::optional<Relation>> schemas_;  // of the expression being checked
  bool explained_ = false;  // what the expression leaves unread is explained already
};

}  // namespace

namespace {

// The line's diagnostics, their fixes as the line's checks offer them.
std::vector<Diagnostic> checkOnly(std::string_view line, const DBEngine& engine, KeyIndex* keys) {
  return LineCheck(line, engine, keys).run();
}

// The fix taken further while the line it gives gets a fix of its own (eight rounds at most:
// show staf ; -> SHOW staf ; -> SHOW staff ;), and whether the line it ends in checks without
// an error.
struct Finished {
  std::string line;
  bool clean = false;
};
Finished finished(std::string line, const DBEngine& engine) {
  for (int round = 0;; ++round) {
    const std::vector<Diagnostic> found = checkOnly(line, engine, nullptr);
    std::string further;
    for (const Diagnostic& d : found) {
      if (!d.fix.empty()) {
        further = d.fix;
        break;
      }
    }
    if (round == 8 || further.empty() || further == line) {
      const bool clean = std::none_of(found.begin(), found.end(), [](const Diagnostic& d) {
        return d.severity == Severity::kError;
      });
      return Finished{std::move(line), clean};
    }
    line = std::move(further);
  }
}

}  // namespace

std::vector<Diagnostic> checkLine(std::string_view line, const DBEngine& engine,
                                  KeyIndex* keys) {
  std::vector<Diagnostic> found = checkOnly(line, engine, keys);
  // A fix is the whole line put right, and only one that then checks without an error is
  // offered: a fix that fails again is no fix.
  for (Diagnostic& d : found) {
    if (d.fix.empty()) continue;
    Finished fixed = finished(std::move(d.fix), engine);
    d.fix = fixed.clean ? std::move(fixed.line) : std::string();
  }
  return found;
}

namespace {

// A key value as part of a joined key, its length before it, so that no two keys join alike.
void appendKeyPart(std::string& joined, std::string_view value) {
  joined += std::to_string(value.size());
  joined += ':';
  joined += value;
}

}  // namespace

void KeyIndex::add(const Relation& target, int row) {
  std::string joined;
  for (size_t c : keys_) {
    const CellText cell = target.columns()[c].cell(row);  // its view lives as long as it
    appendKeyPart(joined, cell.view());
  }
  held_.insert(std::move(joined));
}

bool KeyIndex::holds(const DBEngine& engine, const Relation& target,
                     const std::vector<size_t>& keys, const std::vector<std::string_view>& values) {
  const size_t logged = engine.commandLog().size();
  const int rows = target.rowCount();
  const bool same = relation_ == &target && name_ == target.nameRef() && keys_ == keys;
  if (same && logged == logged_ + 1 && rows == rows_ + 1) {
    // One line ran and the relation has one row more: the line appended it (a line that
    // changes rows in place, or removes them, leaves the count as it was or lowers it).
    add(target, rows_);
  } else if (!same || logged != logged_ || rows != rows_) {
    // Built again; a build that runs out of memory leaves an index that matches nothing.
    relation_ = nullptr;
    held_.clear();
    keys_ = keys;
    for (int r = 0; r < rows; ++r) add(target, r);
    relation_ = &target;
    name_ = target.nameRef();
  }
  logged_ = logged;
  rows_ = rows;
  std::string joined;
  for (size_t c : keys) appendKeyPart(joined, values[c]);
  return held_.count(joined) > 0;
}

std::string furtherCorrected(std::string line, const DBEngine& engine) {
  return finished(std::move(line), engine).line;
}

// Starts from the first finding that has a fix, so the order of found decides which one is
// applied. The result is empty when none of them has one.
std::string correctedLine(const std::vector<Diagnostic>& found, const DBEngine& engine) {
  for (const Diagnostic& d : found) {
    if (!d.fix.empty()) return furtherCorrected(d.fix, engine);
  }
  return "";
}

std::string_view severityName(Severity severity) {
  return severity == Severity::kError ? "error" : "warning";
}
