/*
 * Turns the relations a run left behind into verdicts, and verdicts into reports. takeRelations
 * gets the graded relations out of a session, FieldWriter and FieldReader carry them as
 * length-prefixed text, and grade looks up each expected relation by name and lets compare judge
 * it. compare goes from the coarsest difference to the finest: no such relation, other columns,
 * other rows, other order. The report writers work from finished verdicts alone and share the
 * helpers for row lists, stop texts and escaping.
 */
#include "grade/Grade.h"

#include <algorithm>
#include <map>
#include <set>

#include "language/Parser.h"
#include "session/ScriptCheck.h"
#include "session/Session.h"

namespace {

// The count is part of the text: 1 gives "1 row missing", 3 gives "3 rows missing".
std::string plural(size_t count, const char* one, const char* many) {
  return std::to_string(count) + ' ' + (count == 1 ? one : many);
}

std::string joined(const std::vector<std::string>& parts, std::string_view between) {
  std::string text;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) text += between;
    text += parts[i];
  }
  return text;
}

std::string rowText(const Row& row) { return joined(row, " | "); }

std::string columnsText(const std::vector<std::string>& columns) {
  return "(" + joined(columns, ", ") + ")";
}

// The rows of from that other lacks, in from's order: as often as from holds them more than
// other does, or, with once, each distinct row once.
std::vector<Row> rowsNotIn(const std::vector<Row>& from, const std::vector<Row>& other, bool once) {
  // left holds how many copies in other are still unmatched. Without once, {a, a, b} against {a}
  // goes like this: the first a uses up the one copy, the second finds 0 left and is reported, and
  // b, which has no entry, is reported too.
  std::map<Row, size_t> left;
  for (const Row& row : other) ++left[row];
  std::set<Row> reported;
  std::vector<Row> found;
  for (const Row& row : from) {
    auto it = left.find(row);
    if (once) {
      // For a set the counts play no part: a row is reported only if other lacks it altogether,
      // and reported keeps its repeats out of the result. {b, b, a} against {a} gives one b.
      if (it == left.end() && reported.insert(row).second) found.push_back(row);
    } else if (it == left.end() || it->second == 0) {
      found.push_back(row);
    } else {
      --it->second;
    }
  }
  return found;
}

// "at line N", or where no line ran, "before its first line".
std::string stopPlace(const Stop& stop) {
  return stop.line > 0 ? "at line " + std::to_string(stop.line) : "before its first line";
}

// Returns at the first kind of difference found, so later steps can rely on the earlier ones: rows
// are compared only under equal columns, and order only between equal bags. The verdict starts as
// kPass and keeps that status and its empty message when nothing differs.
RelationVerdict compare(const GradedRelation& expected, const GradedRelation* got,
                        const std::optional<Stop>& stopped, RowMatch match) {
  RelationVerdict verdict;
  verdict.name = expected.name;
  verdict.expectedColumns = expected.columns;
  if (got == nullptr) {
    verdict.status = RelationVerdict::Status::kMissing;
    verdict.message = "no relation named " + expected.name + " was stored";
    // An early stop may be why the relation is absent, so the message names the place as well.
    if (stopped) verdict.message += " (the run stopped " + stopPlace(*stopped) + ")";
    return verdict;
  }
  verdict.columns = got->columns;
  // Names and their order both count: (a, b) against (b, a) fails here, and the row lists stay
  // empty because cells of different columns cannot be matched up.
  if (got->columns != expected.columns) {
    verdict.status = RelationVerdict::Status::kFail;
    verdict.message = "other columns: expected " + columnsText(expected.columns) + ", got " +
                      columnsText(got->columns);
    return verdict;
  }
  const bool once = match == RowMatch::kSet;
  // The same search run both ways. As bags, expected {a, a, b} and stored {a, c} leave a and b
  // missing and c extra, which reads "2 rows missing, 1 row extra".
  verdict.missingRows = rowsNotIn(expected.rows, got->rows, once);
  verdict.extraRows = rowsNotIn(got->rows, expected.rows, once);
  std::vector<std::string> told;
  if (!verdict.missingRows.empty()) told.push_back(plural(verdict.missingRows.size(), "row missing", "rows missing"));
  if (!verdict.extraRows.empty()) told.push_back(plural(verdict.extraRows.size(), "row extra", "rows extra"));
  if (!told.empty()) {
    verdict.status = RelationVerdict::Status::kFail;
    verdict.message = joined(told, ", ");
    if (once) verdict.message += " (rows compared as a set)";
    return verdict;
  }
  if (match == RowMatch::kOrder && got->rows != expected.rows) {
    // The search needs no bound: nothing was missing or extra, so both lists have the same length,
    // and as they are not equal some position must differ. For expected a, b, c and stored a, c, b
    // it stops at 1 and the message speaks of row 2.
    size_t at = 0;
    while (got->rows[at] == expected.rows[at]) ++at;
    verdict.status = RelationVerdict::Status::kFail;
    verdict.message = "the right rows in another order: row " + std::to_string(at + 1) + " is " +
                      rowText(got->rows[at]) + ", expected " + rowText(expected.rows[at]);
  }
  return verdict;
}

const char* statusName(RelationVerdict::Status status) {
  switch (status) {
    case RelationVerdict::Status::kPass:
      return "pass";
    case RelationVerdict::Status::kFail:
      return "fail";
    case RelationVerdict::Status::kMissing:
      return "missing";
  }
  // Reached only with a value outside the enumerators.
  return "";
}

void appendJsonList(std::string& out, const std::vector<std::string>& texts) {
  out += '[';
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += ',';
    out += jsonString(texts[i]);
  }
  out += ']';
}

void appendJsonRows(std::string& out, const std::vector<Row>& rows) {
  out += '[';
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) out += ',';
    appendJsonList(out, rows[i]);
  }
  out += ']';
}

// Text for XML: markup characters as entities, valid UTF-8 kept, and the bytes XML cannot hold
// (control bytes, bytes outside valid UTF-8) written as \xNN.
std::string xmlText(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  while (!bytes.empty()) {
    const unsigned char byte = static_cast<unsigned char>(bytes.front());
    // Measured on all the remaining bytes, since one character can take several. A length of 0 is
    // treated below as no valid sequence starting here, and then only the first byte is consumed.
    const size_t length = utf8Length(bytes);
    switch (byte) {
      case '&': text += "&amp;"; break;
      case '<': text += "&lt;"; break;
      case '>': text += "&gt;"; break;
      case '"': text += "&quot;"; break;
      case '\'': text += "&apos;"; break;
      default:
        // Line feed and tab pass through, other control bytes do not: a carriage return becomes
        // the four characters \x0d. The two hex digits are the high and the low half of the byte.
        if (length == 0 || (byte < 0x20 && byte != '\n' && byte != '\t') || byte == 0x7F) {
          text += "\\x";
          text += kHex[byte >> 4];
          text += kHex[byte & 0xF];
        } else {
          // A valid character is copied whole and skipped by its full length; the continue avoids
          // the one-byte step below, which would drop one byte too many.
          text += bytes.substr(0, length);
          bytes.remove_prefix(length);
          continue;
        }
    }
    bytes.remove_prefix(1);
  }
  return text;
}

// The rows of a kind under a relation, each on a line of its own after the label; at most
// limit of them, and a line saying how many more there are.
void appendRows(std::string& out, const char* label, const std::vector<Row>& rows,
                std::string_view indent, size_t limit) {
  // The first row carries the label and the later ones as many spaces, so the rows line up. With 7
  // rows and a limit of 5, five are written and then "... and 2 more"; a limit equal to the row
  // count gives no such line.
  for (size_t i = 0; i < rows.size() && i < limit; ++i) {
    out += indent;
    out += i == 0 ? label : std::string(std::string_view(label).size(), ' ');
    out += rowText(rows[i]) + '\n';
  }
  if (rows.size() > limit) {
    out += indent + std::string(std::string_view(label).size(), ' ') + "... and " +
           std::to_string(rows.size() - limit) + " more\n";
  }
}

std::string stopText(const Stop& stop) {
  return "stopped " + stopPlace(stop) + (stop.text.empty() ? "" : ": " + stop.text);
}

}  // namespace

// "Cy" becomes 2:Cy and an empty text 0: . Because the length comes first, the bytes may hold
// colons, digits or line breaks without any escaping.
void FieldWriter::field(std::string_view bytes) {
  out_ += std::to_string(bytes.size());
  out_ += ':';
  out_ += bytes;
}

// The reader must take the fields in exactly this order. Rows carry no cell count of their own, so
// each row must have as many cells as there are columns; a shorter or longer one would shift every
// field after it.
void FieldWriter::relations(const std::vector<GradedRelation>& relations) {
  number(relations.size());
  for (const GradedRelation& r : relations) {
    field(r.name);
    number(r.columns.size());
    for (const std::string& c : r.columns) field(c);
    number(r.rows.size());
    for (const Row& row : r.rows) {
      for (const std::string& cell : row) field(cell);
    }
  }
}

bool FieldReader::field(std::string& bytes) {
  const size_t colon = in_.find(':');
  // Up to 18 digits are accepted, so the length computed below stays under 10^18 and cannot
  // overflow a 64-bit size_t.
  if (colon == std::string_view::npos || colon == 0 || colon > 18) return false;
  size_t length = 0;
  for (char c : in_.substr(0, colon)) {
    if (c < '0' || c > '9') return false;
    length = length * 10 + static_cast<size_t>(c - '0');
  }
  // The length is compared with what remains after the colon, not added to the position, so a huge
  // length cannot wrap around. in_ moves on only after this check, which leaves it untouched on
  // failure.
  if (in_.size() - colon - 1 < length) return false;
  bytes.assign(in_.substr(colon + 1, length));
  in_.remove_prefix(colon + 1 + length);
  return true;
}

// The digits and the size are checked before std::stoull, so it has no reason to throw. A field
// that is whole but not a number has already been consumed when this returns false.
bool FieldReader::number(size_t& n) {
  std::string text;
  if (!field(text) || text.empty() || text.size() > 18 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  n = std::stoull(text);
  return true;
}

// Appends to the caller's list as it goes, so after false the list may already hold the relations
// read before the break; decodeReport then drops its whole report.
bool FieldReader::relations(std::vector<GradedRelation>& relations) {
  size_t count = 0;
  if (!number(count)) return false;
  for (size_t i = 0; i < count; ++i) {
    GradedRelation relation;
    size_t columns = 0, rows = 0;
    // A field takes at least two bytes ("0:"), so a column count above the bytes left cannot be
    // true. Refusing it here keeps a damaged count from causing a huge resize.
    if (!field(relation.name) || !number(columns) || columns > in_.size()) return false;
    relation.columns.resize(columns);
    for (std::string& c : relation.columns) {
      if (!field(c)) return false;
    }
    // The same bound for the cells, written as a division because rows * columns could overflow;
    // the test for columns > 0 avoids dividing by zero.
    if (!number(rows) || (columns > 0 && rows > in_.size() / columns)) return false;
    for (size_t r = 0; r < rows; ++r) {
      Row row(columns);
      for (std::string& cell : row) {
        if (!field(cell)) return false;
      }
      relation.rows.push_back(std::move(row));
    }
    relations.push_back(std::move(relation));
  }
  return true;
}

// Works on the text alone, without running it: a line counts when its second token is <- . A name
// whose query later fails is therefore listed too, which is why gradeCommand checks the names
// again after the key has run.
std::vector<std::string> storedNames(std::string_view keyText) {
  std::vector<std::string> names;
  while (!keyText.empty()) {
    const size_t end = keyText.find('\n');
    const TokenList tokens = tokenize(keyText.substr(0, end));
    if (tokens.size() >= 2 && tokens[1] == "<-") {
      std::string name(tokens[0]);
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    if (end == std::string_view::npos) break;
    keyText.remove_prefix(end + 1);
  }
  return names;
}

std::vector<std::string> namedRelations(std::string_view list) {
  std::vector<std::string> names;
  while (true) {
    const size_t comma = list.find(',');
    std::string_view name = list.substr(0, comma);
    const size_t first = name.find_first_not_of(" \t");
    // Once a non-blank character is found, the search from the end finds one too, so the length is
    // at least 1. The list " q1, ,q2,q1" gives q1 and q2.
    name = first == std::string_view::npos ? "" : name.substr(first, name.find_last_not_of(" \t") - first + 1);
    if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end())
      names.emplace_back(name);
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return names;
}

// Keeps the order of names and leaves out those without a stored relation, so the result can be
// shorter than names and must be searched by name, not by position.
std::vector<GradedRelation> takeRelations(const Session& session,
                                          const std::vector<std::string>& names) {
  const std::vector<RelationInfo> stored = session.relations();
  std::vector<GradedRelation> taken;
  for (const std::string& name : names) {
    const auto it = std::find_if(stored.begin(), stored.end(),
                                 [&](const RelationInfo& r) { return r.name == name; });
    if (it == stored.end()) continue;
    // The position in stored serves as the session's index for the relation, so the session must
    // not change between the two calls. The whole relation is asked for as a single page.
    const std::optional<RowPage> page =
        session.relationRows(static_cast<size_t>(it - stored.begin()), 0, it->rows);
    if (!page) continue;
    GradedRelation relation{name, {}, page->rows};
    for (const ColumnInfo& column : page->columns) relation.columns.push_back(column.name);
    taken.push_back(std::move(relation));
  }
  return taken;
}

// The pointer leads into the caller's vector and holds only until that vector changes or goes
// away.
const GradedRelation* findRelation(const std::vector<GradedRelation>& relations,
                                   std::string_view name) {
  for (const GradedRelation& r : relations) {
    if (r.name == name) return &r;
  }
  return nullptr;
}

// Each expected relation gets one verdict, in the key's order, so total equals the number of
// entries. A stop does not fail anything by itself: a run that stored every relation correctly
// before it stopped still passes them all.
Verdict grade(std::string_view submission, const std::vector<GradedRelation>& expected,
              const RunResult& got, RowMatch match) {
  Verdict verdict;
  verdict.submission = submission;
  verdict.stopped = got.stopped;
  verdict.total = static_cast<int>(expected.size());
  for (const GradedRelation& relation : expected) {
    verdict.relations.push_back(
        compare(relation, findRelation(got.relations, relation.name), got.stopped, match));
    if (verdict.relations.back().status == RelationVerdict::Status::kPass) ++verdict.passed;
  }
  return verdict;
}

std::string relationsJson(const std::vector<GradedRelation>& relations) {
  std::string out = "[";
  for (size_t i = 0; i < relations.size(); ++i) {
    out += (i > 0 ? ",{\"name\":" : "{\"name\":") + jsonString(relations[i].name) + ",\"columns\":";
    appendJsonList(out, relations[i].columns);
    out += ",\"rows\":";
    appendJsonRows(out, relations[i].rows);
    out += '}';
  }
  return out + ']';
}

std::string readableReport(const Verdict& verdict) {
  std::string out = verdict.submission + ": " + std::to_string(verdict.passed) + " of " +
                    std::to_string(verdict.total) + '\n';
  // 13 spaces set the row lists and the reason of a stop deeper than the relation names, which
  // start at column 11 after the two-space indent and the status padded to 9.
  const std::string under(13, ' ');
  for (const RelationVerdict& r : verdict.relations) {
    std::string status = statusName(r.status);
    status.resize(9, ' ');
    out += "  " + status + r.name;
    if (!r.message.empty()) out += ": " + r.message;
    out += '\n';
    appendRows(out, "missing: ", r.missingRows, under, kRowsShown);
    appendRows(out, "extra:   ", r.extraRows, under, kRowsShown);
  }
  if (verdict.stopped) {
    out += "  " + stopText(*verdict.stopped) + '\n' + under + verdict.stopped->reason + '\n';
  }
  return out;
}

// Each key is written in every case, with empty lists for a pass and null when the run did not
// stop, so a reader need not test whether a key is there.
std::string jsonReport(const Verdict& verdict) {
  std::string out = "{\"submission\":" + jsonString(verdict.submission) +
                    ",\"passed\":" + std::to_string(verdict.passed) +
                    ",\"total\":" + std::to_string(verdict.total) + ",\"relations\":[";
  for (size_t i = 0; i < verdict.relations.size(); ++i) {
    const RelationVerdict& r = verdict.relations[i];
    if (i > 0) out += ',';
    out += "{\"name\":" + jsonString(r.name) + ",\"status\":" + jsonString(statusName(r.status)) +
           ",\"message\":" + jsonString(r.message) + ",\"missing_rows\":";
    appendJsonRows(out, r.missingRows);
    out += ",\"extra_rows\":";
    appendJsonRows(out, r.extraRows);
    out += ",\"expected_columns\":";
    appendJsonList(out, r.expectedColumns);
    out += ",\"columns\":";
    appendJsonList(out, r.columns);
    out += '}';
  }
  out += "],\"stopped\":";
  if (verdict.stopped) {
    out += "{\"line\":" + std::to_string(verdict.stopped->line) +
           ",\"text\":" + jsonString(verdict.stopped->text) +
           ",\"reason\":" + jsonString(verdict.stopped->reason) + '}';
  } else {
    out += "null";
  }
  return out + "}\n";
}

// The totals are summed in a pass of their own because they stand in the opening tag, ahead of the
// suites. A missing relation counts as a failure like a wrong one; only the type attribute tells
// them apart.
std::string junitReport(const std::vector<Verdict>& verdicts) {
  int tests = 0;
  int failures = 0;
  for (const Verdict& v : verdicts) {
    tests += v.total;
    failures += v.total - v.passed;
  }
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"dbms --grade\" tests=\"" +
                    std::to_string(tests) + "\" failures=\"" + std::to_string(failures) + "\">\n";
  for (const Verdict& v : verdicts) {
    const std::string suite = xmlText(v.submission);
    out += "  <testsuite name=\"" + suite + "\" tests=\"" + std::to_string(v.total) +
           "\" failures=\"" + std::to_string(v.total - v.passed) + "\" errors=\"0\">\n";
    for (const RelationVerdict& r : v.relations) {
      out += "    <testcase classname=\"" + suite + "\" name=\"" + xmlText(r.name) + "\"";
      if (r.status == RelationVerdict::Status::kPass) {
        out += "/>\n";
        continue;
      }
      // Built as plain text and escaped once as a whole below; escaping the rows here as well
      // would turn & into &amp;amp;. Passing the row count as the limit lists every row.
      std::string detail = r.message + '\n';
      appendRows(detail, "missing: ", r.missingRows, "", r.missingRows.size());
      appendRows(detail, "extra:   ", r.extraRows, "", r.extraRows.size());
      out += ">\n      <failure type=\"" + std::string(statusName(r.status)) + "\" message=\"" +
             xmlText(r.message) + "\">" + xmlText(detail) + "</failure>\n    </testcase>\n";
    }
    // A stop goes into system-err and adds nothing to the counts, in line with grade, where it
    // fails no relation by itself.
    if (v.stopped) {
      out += "    <system-err>" + xmlText(stopText(*v.stopped) + '\n' + v.stopped->reason + '\n') +
             "</system-err>\n";
    }
    out += "  </testsuite>\n";
  }
  return out + "</testsuites>\n";
}
