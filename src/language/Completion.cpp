// Tab completion: follows the grammar of the statement that the line's first word names (its
// row in the statement table says which) up to the cursor, and offers what may stand there.
// Reads the catalogue and the current folder; changes nothing. Readline is the console's.

#include "language/Completion.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "base/Messages.h"
#include "language/Conditions.h"
#include "language/Expression.h"
#include "language/Parser.h"

namespace {

using Words = std::vector<std::string>;
using namespace statement_words;

const Words kColumnTypes = {kIntegerType, std::string(kVarcharType) + "("};
const size_t kNone = static_cast<size_t>(-1);

// What may stand at the cursor: keywords, matched ignoring case, and names, matched exactly.
struct Offer {
  Words keywords;
  Words names;
};

// The typed line around the word being completed.
struct Line {
  Words before;        // the tokens in front of the word
  Words operands;      // every token of the line but the word and the target
  std::string target;  // the name a query or INSERT ... RELATION stores into; empty for none
  const DBEngine& engine;
};

bool contains(const Words& words, const std::string& word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

void addOnce(Words& words, const std::string& word) {
  if (!contains(words, word)) words.push_back(word);
}

// Position of the first ")" after position open, or kNone while the parenthesis is still open.
size_t closing(const Words& tokens, size_t open) {
  for (size_t i = open + 1; i < tokens.size(); ++i) {
    if (tokens[i] == ")") return i;
  }
  return kNone;
}

Words relationNames(const Line& line) {
  Words names;
  for (const Relation& r : line.engine.catalogue()) addOnce(names, r.nameRef());
  return names;
}

// The attribute names of the relations named on the line as operands, or of every relation but
// the target when the line names none yet (a selection names its relation after the condition).
// The target's columns are not the expression's: they are what the result replaces or joins.
Words attributeNames(const Line& line) {
  const std::vector<Relation>& catalogue = line.engine.catalogue();
  std::vector<const Relation*> named;
  for (const std::string& token : line.operands) {
    for (const Relation& r : catalogue) {
      if (r.nameRef() != token) continue;
      if (std::find(named.begin(), named.end(), &r) == named.end()) named.push_back(&r);
      break;  // a name stands for the first relation that bears it
    }
  }
  if (named.empty()) {
    for (const Relation& r : catalogue) {
      if (r.nameRef() != line.target) named.push_back(&r);
    }
  }
  Words names;
  for (const Relation* r : named) {
    for (const Attribute& a : r->columns()) addOnce(names, a.nameRef());
  }
  return names;
}

// The scripts OPEN can run: the .txt files of the current folder, without the extension.
Words scriptNames() {
  Words names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(".", error)) {
    const std::filesystem::path& path = entry.path();
    if (path.extension() != kScriptExtension || !entry.is_regular_file(error)) continue;
    addOnce(names, path.stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

Offer keywords(Words words) { return Offer{std::move(words), {}}; }
Offer keyword(std::string_view word) { return Offer{{std::string(word)}, {}}; }
Offer names(Words words) { return Offer{{}, std::move(words)}; }

// Inside the parentheses of a condition: an attribute begins it and may follow an operator or a
// connective (as the right operand, or the next comparison's left one).
Offer inCondition(const Line& line) {
  const std::string& previous = line.before.back();
  static const std::vector<std::string_view> comparisons = comparisonOperators();
  const bool afterComparison =
      std::find(comparisons.begin(), comparisons.end(), previous) != comparisons.end();
  if (previous == "(" || previous == kAndConnective || previous == kOrConnective ||
      afterComparison) {
    return names(attributeNames(line));
  }
  return {};
}

// The tokens before the cursor from position from on form the start of an expression: the
// expression's reader says what it would read at the cursor.
Offer inExpression(const Line& line, size_t from) {
  const ExpressionTree tree(TokenList(Words(line.before.begin() + from, line.before.end())),
                            line.engine);
  switch (tree.expectationAtEnd()) {
    case Expectation::kLevel: {
      Words prefixes;
      for (const OperatorRow& op : operatorTable()) {
        if (op.isPrefix()) prefixes.emplace_back(op.token);
      }
      return Offer{std::move(prefixes), relationNames(line)};
    }
    case Expectation::kList:
      return tree.operatorAtEnd()->offers == ListOffers::kConditionTerms
                 ? inCondition(line)
                 : names(attributeNames(line));
    case Expectation::kOperand:
    case Expectation::kLookupName:
    case Expectation::kRight:
      return names(relationNames(line));
    default:
      return {};
  }
}

// CREATE TABLE name ( column type , column type ... ) PRIMARY KEY ( column , column ... ) ;
Offer inCreate(const Line& line) {
  const Words& t = line.before;
  if (t.size() == 1) return keyword(kTable);
  if (t[1] != kTable || t.size() < 4 || t[3] != "(") return {};
  // The column list holds names and types by turns; commas between them are optional.
  Words columns;
  size_t read = 0;
  size_t close = closing(t, 3);
  for (size_t i = 4; i < t.size() && i != close; ++i) {
    if (t[i] == ",") continue;
    if (read % 2 == 0) columns.push_back(t[i]);
    ++read;
  }
  if (close == kNone) return read % 2 == 1 ? keywords(kColumnTypes) : Offer{};
  size_t rest = close + 1;
  if (t.size() == rest) return keyword(kPrimary);
  if (t[rest] != kPrimary) return {};
  if (t.size() == rest + 1) return keyword(kKey);
  if (t[rest + 1] != kKey || t.size() < rest + 3 || t[rest + 2] != "(") return {};
  if (closing(t, rest + 2) != kNone) return {};
  return names(columns);
}

// INSERT INTO name VALUES FROM ( value , ... ) ;  INSERT INTO name VALUES FROM RELATION expr ;
Offer inInsert(const Line& line) {
  const Words& t = line.before;
  // After the keyword: a word, or the relation's name where the step is empty.
  const std::string_view steps[] = {{}, kInto, {}, kValues, kFrom, kRelation};
  for (size_t i = 1; i < 6; ++i) {
    if (t.size() == i) return !steps[i].empty() ? keyword(steps[i]) : names(relationNames(line));
    if (!steps[i].empty() && t[i] != steps[i]) return {};
  }
  return inExpression(line, 6);
}

// DELETE FROM name WHERE ( condition ) ;
Offer inDelete(const Line& line) {
  const Words& t = line.before;
  if (t.size() == 1) return keyword(kFrom);
  if (t[1] != kFrom) return {};
  if (t.size() == 2) return names(relationNames(line));
  if (t.size() == 3) return keyword(kWhere);
  if (t[3] == kWhere && t.size() > 4 && t[4] == "(" && closing(t, 4) == kNone) {
    return inCondition(line);
  }
  return {};
}

// UPDATE name SET ( attribute = value , ... ) WHERE ( condition ) ;
Offer inUpdate(const Line& line) {
  const Words& t = line.before;
  if (t.size() == 1) return names(relationNames(line));
  if (t.size() == 2) return keyword(kSet);
  if (t[2] != kSet || t.size() == 3) return {};
  size_t where = 3;
  if (t[3] == "(") {
    size_t close = closing(t, 3);
    if (close == kNone) {
      // An attribute opens each assignment: after "(", a comma or a value.
      const std::string& previous = t.back();
      bool afterValue = t.size() >= 2 && t[t.size() - 2] == "=" && t.size() - 2 > 3;
      if (previous == "(" || previous == "," || afterValue) return names(attributeNames(line));
      return {};
    }
    where = close + 1;
  }
  if (t.size() == where) return keyword(kWhere);
  if (t[where] == kWhere && t.size() > where + 1 && t[where + 1] == "(" &&
      closing(t, where + 1) == kNone) {
    return inCondition(line);
  }
  return {};
}

Words statementKeywords() {
  Words words;
  for (const StatementForm& statement : statementTable()) {
    if (!statement.isQuery()) words.emplace_back(statement.keyword);
  }
  return words;
}

// The statement whose keyword the word is, exactly as typed; nullptr for none.
const StatementForm* statementNamed(const std::string& word) {
  const StatementForm* statement = nullptr;
  for (const StatementForm& row : statementTable()) {
    if (!row.isQuery() && row.keyword == word) statement = &row;
  }
  return statement;
}

Offer offerAt(const Line& line) {
  const Words& t = line.before;
  if (t.empty()) return keywords(statementKeywords());
  const StatementForm* statement = statementNamed(t[0]);
  // A keyword decides the statement before a "<-" can make the line a query.
  if (statement == nullptr) {
    if (t.size() >= 2 && t[1] == StatementForm::kQueryArrow) return inExpression(line, 2);
    return {};
  }
  switch (statement->follows) {
    case Follows::kCreate:
      return inCreate(line);
    case Follows::kInsert:
      return inInsert(line);
    case Follows::kDelete:
      return inDelete(line);
    case Follows::kUpdate:
      return inUpdate(line);
    case Follows::kExpression:
      return inExpression(line, 1);
    case Follows::kRelationName:
      return t.size() == 1 ? names(relationNames(line)) : Offer{};
    case Follows::kScriptName:
      return t.size() == 1 ? names(scriptNames()) : Offer{};
    case Follows::kNothing:
      break;
  }
  return {};
}

// Where the line names the relation a result is stored in: the target of a query, or of
// INSERT ... RELATION. Its columns are not those of the expression being typed.
size_t targetPosition(const Words& before) {
  if (before.size() >= 2 && before[1] == StatementForm::kQueryArrow) return 0;
  if (before.size() >= 6 && before[5] == kRelation) {
    const StatementForm* statement = statementNamed(before[0]);
    if (statement != nullptr && statement->follows == Follows::kInsert) return 2;
  }
  return kNone;
}

bool startsWith(const std::string& word, const std::string& prefix, bool ignoreCase) {
  if (prefix.size() > word.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    unsigned char a = static_cast<unsigned char>(word[i]);
    unsigned char b = static_cast<unsigned char>(prefix[i]);
    if (ignoreCase ? std::tolower(a) != std::tolower(b) : a != b) return false;
  }
  return true;
}

Words tokensOf(const std::string& text) { return tokenize(text).toVector(); }

}  // namespace

std::vector<Completion> completeWord(const std::string& line, size_t wordStart, size_t wordEnd,
                                     const DBEngine& engine,
                                     const std::vector<std::string_view>& commandNames) {
  wordStart = std::min(wordStart, line.size());
  wordEnd = std::min(std::max(wordEnd, wordStart), line.size());
  Words before = tokensOf(line.substr(0, wordStart));
  const std::string typed = line.substr(wordStart, wordEnd - wordStart);

  Offer offer;
  if (before.empty() && !typed.empty() && typed[0] == '\\') {
    for (std::string_view name : commandNames) offer.names.emplace_back(name);
  } else {
    Words operands;
    const size_t target = targetPosition(before);
    for (size_t i = 0; i < before.size(); ++i) {
      if (i != target) operands.push_back(before[i]);
    }
    for (std::string& token : tokensOf(line.substr(wordEnd))) operands.push_back(std::move(token));
    std::string targetName = target == kNone ? std::string() : before[target];
    offer = offerAt(Line{std::move(before), std::move(operands), std::move(targetName), engine});
  }
  Words chosen;
  for (const std::string& word : offer.keywords) {
    if (startsWith(word, typed, true)) addOnce(chosen, word);
  }
  for (const std::string& word : offer.names) {
    if (startsWith(word, typed, false)) addOnce(chosen, word);
  }
  std::vector<Completion> found;
  for (std::string& word : chosen) {
    bool ends = word.empty() || word.back() != '(';
    found.push_back(Completion{std::move(word), ends});
  }
  return found;
}
