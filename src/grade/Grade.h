#pragma once
// Grading a submission against a key: the relations a run stored under the graded names, their
// comparison with the key's, and the reports of the verdicts (for a person, one JSON object a
// line, JUnit XML). Nothing here runs a process or reads a file: the console runs the key and
// the submissions (grade/GradeRun.h), the page runs them in its own session, and both hand the
// relations they took to grade().

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class Session;

using Row = std::vector<std::string>;

// A relation as graded: its column names in order and its rows, cells as text.
struct GradedRelation {
  std::string name;
  std::vector<std::string> columns;
  std::vector<Row> rows;
};

// Where and why a run stopped before its end: a line that ends the program on a pipe, or a
// limit it went past.
struct Stop {
  int line = 0;  // counting from 1
  std::string text;
  std::string reason;
};

// What a run left to grade: the first relation of each graded name that it stored (a name it
// did not store has none), and where it stopped, if it did.
struct RunResult {
  std::vector<GradedRelation> relations;
  std::optional<Stop> stopped;
};

// How rows compare: as a bag (each row as often as in the key, any order), in the key's order,
// or as a set (repeats ignored).
enum class RowMatch { kBag, kOrder, kSet };

struct RelationVerdict {
  enum class Status { kPass, kFail, kMissing };
  std::string name;
  Status status = Status::kPass;
  std::string message;  // empty for a pass
  std::vector<Row> missingRows;
  std::vector<Row> extraRows;
  std::vector<std::string> expectedColumns;
  std::vector<std::string> columns;  // empty when the relation is missing
};

struct Verdict {
  std::string submission;
  int passed = 0;
  int total = 0;
  std::vector<RelationVerdict> relations;
  std::optional<Stop> stopped;
  bool allPassed() const { return passed == total; }
};

// The names a key stores with "name <- ...", in the order of their first query, each once.
std::vector<std::string> storedNames(std::string_view keyText);
// Names given as "q1,q2": split at commas, blanks trimmed, empty ones and repeats dropped.
std::vector<std::string> namedRelations(std::string_view list);

// The first relation of each of the names that the session stores, as look-ups find it.
std::vector<GradedRelation> takeRelations(const Session& session,
                                          const std::vector<std::string>& names);
// The relation of that name in a list taken by takeRelations, or nullptr.
const GradedRelation* findRelation(const std::vector<GradedRelation>& relations,
                                   std::string_view name);

// Relations as one text of fields, each its length in bytes in decimal, a colon and its bytes:
// the relation count, then for each its name, column count, columns, row count and cells, row
// by row. How the console's runs hand their relations to the grading process and the page its
// expected relations to the comparison.
class FieldWriter {
 public:
  void field(std::string_view bytes);
  void number(size_t n) { field(std::to_string(n)); }
  void relations(const std::vector<GradedRelation>& relations);
  const std::string& text() const { return out_; }

 private:
  std::string out_;
};

class FieldReader {
 public:
  explicit FieldReader(std::string_view in) : in_(in) {}
  // False, with nothing read, when the text does not go on with a whole field.
  bool field(std::string& bytes);
  bool number(size_t& n);
  bool relations(std::vector<GradedRelation>& relations);

 private:
  std::string_view in_;
};

// Relations as JSON: [{"name", "columns": [names], "rows": [[cells]...]}].
std::string relationsJson(const std::vector<GradedRelation>& relations);

// The verdict of one submission: each expected relation against the submission's relation of
// its name.
Verdict grade(std::string_view submission, const std::vector<GradedRelation>& expected,
              const RunResult& got, RowMatch match);

// How many rows of each kind the readable report shows under a relation; JSON and JUnit carry
// them all.
inline constexpr size_t kRowsShown = 5;

// The readable report of a verdict:
//   FILE: k of n
//     pass     q1
//     fail     q2: 1 row missing, 1 row extra
//                missing: 3 | Cy
//                extra:   4 | Di
//     missing  q3: ...
//     stopped at line 7: the line
//                why
std::string readableReport(const Verdict& verdict);
// The verdict as one JSON object on one line, with the line break.
std::string jsonReport(const Verdict& verdict);
// JUnit XML for all verdicts: a testsuite a submission, a testcase a relation.
std::string junitReport(const std::vector<Verdict>& verdicts);
