// The functions the page's worker calls in the WebAssembly build: one session per module
// instance, answers handed back as bytes (output) or JSON texts (everything else). Strings
// from the engine are passed through as bytes; the worker decodes them.

#include <emscripten/emscripten.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/Messages.h"
#include "base/TextForms.h"
#include "data/Csv.h"
#include "grade/Grade.h"
#include "language/Checker.h"
#include "language/Completion.h"
#include "language/Conditions.h"
#include "language/Expression.h"
#include "language/Parser.h"
#include "session/ScriptCheck.h"
#include "session/Session.h"
#include "sql/SqlWriter.h"

// The bytes a run prints go to the output the worker collects (Module.dbmsOutput, set for the
// run), as they are printed: megabytes of output are neither gathered here nor copied out again.
EM_JS(void, dbms_output_write, (const char* data, int length), {
  Module.dbmsOutput.write(HEAPU8.subarray(data, data + length));
});

namespace {

class WorkerOutput : public OutputSink {
 public:
  void write(std::string_view bytes) override {
    dbms_output_write(bytes.data(), static_cast<int>(bytes.size()));
  }
};

Session* gSession = nullptr;
WorkerOutput gOutput;
std::string gResult;  // the last answer, valid until the next call

Session& session() {
  if (gSession == nullptr) {
    // The runtime starts with a mask that leaves new files unreadable; a shell's usual one
    // gives scripts the permissions they get on the command line.
    ::umask(022);
    gSession = new Session();
    gSession->setOutputSink(&gOutput);
  }
  return *gSession;
}

void appendColumns(std::string& out, const std::vector<ColumnInfo>& columns) {
  out += '[';
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) out += ',';
    out += "{\"name\":";
    appendJsonString(out, columns[i].name);
    out += ",\"type\":";
    appendJsonString(out, columns[i].type);
    out += ",\"length\":" + std::to_string(columns[i].length);
    out += columns[i].key ? ",\"key\":true}" : ",\"key\":false}";
  }
  out += ']';
}

void appendPage(std::string& out, const std::optional<RowPage>& page) {
  if (!page) {
    out += "null";
    return;
  }
  out += "{\"name\":";
  appendJsonString(out, page->name);
  out += ",\"columns\":";
  appendColumns(out, page->columns);
  out += ",\"total\":" + std::to_string(page->totalRows);
  out += ",\"offset\":" + std::to_string(page->offset);
  out += ",\"rows\":[";
  for (size_t r = 0; r < page->rows.size(); ++r) {
    if (r > 0) out += ',';
    out += '[';
    for (size_t c = 0; c < page->rows[r].size(); ++c) {
      if (c > 0) out += ',';
      appendJsonString(out, page->rows[r][c]);
    }
    out += ']';
  }
  out += "]}";
}

void appendNode(std::string& out, const ExpressionNode& node) {
  out += "{\"label\":";
  appendJsonString(out, node.label);
  out += ",\"text\":";
  appendJsonString(out, node.text);
  out += ",\"shown\":";
  appendJsonString(out, node.shown);
  out += ",\"missing\":";
  appendJsonString(out, node.missing);
  out += ",\"rows\":" + std::to_string(node.rows);
  out += ",\"children\":[";
  for (size_t i = 0; i < node.children.size(); ++i) {
    if (i > 0) out += ',';
    appendNode(out, node.children[i]);
  }
  out += "]}";
}

}  // namespace

extern "C" {

// Runs one line; the bytes it prints go to the output.
EMSCRIPTEN_KEEPALIVE void dbms_run_line(const char* data, int length) {
  session().runLine(std::string_view(data, static_cast<size_t>(length)));
}

// Runs one line as typed, forgiven as at the terminal: a mistake changes nothing and only EXIT
// ends the session; the bytes it prints go to the output.
EMSCRIPTEN_KEEPALIVE void dbms_run_typed_line(const char* data, int length) {
  session().runTypedLine(std::string_view(data, static_cast<size_t>(length)));
}

// Feeds the file at path as standard input, as a pipe would; the bytes printed go to the output.
EMSCRIPTEN_KEEPALIVE void dbms_run_pipe(const char* path) {
  const int fd = ::open(path, O_RDONLY);
  session().runPipe(fd);
  if (fd >= 0) ::close(fd);
}

// Runs a line of the console's \import command as the terminal runs it: split into words as the
// terminal splits it and imported as the command imports them, logging and running the
// statements the file stands for. The bytes it prints (its one line) go to the output; 0 and no
// output for a line of another command.
EMSCRIPTEN_KEEPALIVE int dbms_import(const char* data, int length) {
  const std::vector<std::string> words =
      tokenize(std::string_view(data, static_cast<size_t>(length))).toVector();
  if (words.empty() || words[0] != "\\import") return 0;
  session().runCommand(
      [&words](DBEngine& engine) { engine.out() << importWords(words, 1, engine).message; });
  return 1;
}

// -1 while the session runs, else its exit status.
EMSCRIPTEN_KEEPALIVE int dbms_status() { return session().ended() ? session().exitStatus() : -1; }

// Once the session has ended with status 1: the failure message that ended it, as the result
// (empty when it printed none).
EMSCRIPTEN_KEEPALIVE void dbms_ending_failure() { gResult = session().endingFailure(); }

// What the console prints before it reads a line.
EMSCRIPTEN_KEEPALIVE const char* dbms_prompt() { return kPrompt; }

EMSCRIPTEN_KEEPALIVE const char* dbms_result_data() { return gResult.data(); }
EMSCRIPTEN_KEEPALIVE int dbms_result_size() { return static_cast<int>(gResult.size()); }

EMSCRIPTEN_KEEPALIVE void dbms_relations() {
  gResult = "[";
  const std::vector<RelationInfo> relations = session().relations();
  for (size_t i = 0; i < relations.size(); ++i) {
    if (i > 0) gResult += ',';
    gResult += "{\"name\":";
    appendJsonString(gResult, relations[i].name);
    gResult += ",\"columns\":";
    appendColumns(gResult, relations[i].columns);
    gResult += ",\"rows\":" + std::to_string(relations[i].rows) + "}";
  }
  gResult += ']';
}

EMSCRIPTEN_KEEPALIVE void dbms_relation_rows(int index, int offset, int count) {
  gResult.clear();
  appendPage(gResult, index < 0
                          ? std::nullopt
                          : session().relationRows(static_cast<size_t>(index), offset, count));
}

EMSCRIPTEN_KEEPALIVE void dbms_expression_rows(const char* text, int offset, int count) {
  gResult.clear();
  appendPage(gResult, session().expressionRows(text, offset, count));
}

// The SQL of the line that ran last, in a dialect (0 PostgreSQL, 1 SQLite, 2 DuckDB): its
// statements, or why it is refused.
EMSCRIPTEN_KEEPALIVE void dbms_sql_latest(int dialect) {
  const SqlDialect dialects[] = {SqlDialect::kPostgres, SqlDialect::kSqlite, SqlDialect::kDuckdb};
  gResult = sqlOfLatestLine(session().engine(), dialects[dialect >= 0 && dialect < 3 ? dialect : 0]);
}

EMSCRIPTEN_KEEPALIVE void dbms_expression_tree(const char* line) {
  gResult.clear();
  std::optional<ExpressionNode> tree = session().expressionTree(line);
  if (tree) {
    appendNode(gResult, *tree);
  } else {
    gResult = "null";
  }
}

// The bytes \export writes for the relation at a catalogue position, or for the value of an
// expression, as the result: 1, or 0 (and an empty result) when there is none to write.
EMSCRIPTEN_KEEPALIVE int dbms_relation_csv(int index) {
  std::optional<std::string> text =
      index < 0 ? std::nullopt : session().relationCsv(static_cast<size_t>(index));
  gResult = text ? std::move(*text) : std::string();
  return text.has_value();
}

EMSCRIPTEN_KEEPALIVE int dbms_expression_csv(const char* text) {
  std::optional<std::string> csv = session().expressionCsv(text);
  gResult = csv ? std::move(*csv) : std::string();
  return csv.has_value();
}

// The completions of line[start, end): [{"text":..., "wordEnds":...}, ...].
EMSCRIPTEN_KEEPALIVE void dbms_complete(const char* line, int start, int end) {
  const std::vector<Completion> found =
      completeWord(line, static_cast<size_t>(start), static_cast<size_t>(end), session().engine(),
                   {});  // the page has no console commands
  gResult = "[";
  for (size_t i = 0; i < found.size(); ++i) {
    if (i > 0) gResult += ',';
    gResult += "{\"text\":";
    appendJsonString(gResult, found[i].text);
    gResult += found[i].wordEnds ? ",\"wordEnds\":true}" : ",\"wordEnds\":false}";
  }
  gResult += ']';
}

// The words of the language, from the statement and operator tables, for the page's worker and
// its editor's highlighting: {"statements": the statements' keywords, "scripts": those of the
// statements that name a script (they read or write files), "following": the words statements
// read after their keyword, "prefix": the prefix operators, "operators": the query's arrow, the
// infix operators, the comparisons and the connectives}.
EMSCRIPTEN_KEEPALIVE void dbms_words() {
  std::vector<std::string_view> statements, scripts, prefix, operators;
  for (const StatementForm& statement : statementTable()) {
    if (statement.isQuery()) {
      operators.push_back(statement.keyword);
      continue;
    }
    statements.push_back(statement.keyword);
    if (statement.follows == Follows::kScriptName) scripts.push_back(statement.keyword);
  }
  for (const OperatorRow& op : operatorTable()) {
    (op.isPrefix() ? prefix : operators).push_back(op.token);
  }
  for (std::string_view comparison : comparisonOperators()) operators.push_back(comparison);
  operators.push_back(kAndConnective);
  operators.push_back(kOrConnective);
  const std::vector<std::string_view> following(std::begin(statement_words::kAll),
                                                std::end(statement_words::kAll));
  gResult = "{";
  const auto append = [](const char* name, const std::vector<std::string_view>& words) {
    if (gResult.size() > 1) gResult += ',';
    appendJsonString(gResult, name);
    gResult += ":[";
    for (size_t i = 0; i < words.size(); ++i) {
      if (i > 0) gResult += ',';
      appendJsonString(gResult, words[i]);
    }
    gResult += ']';
  };
  append("statements", statements);
  append("scripts", scripts);
  append("following", following);
  append("prefix", prefix);
  append("operators", operators);
  gResult += '}';
}

// A corrected line taken further while it gets a fix of its own, against the catalogue now.
EMSCRIPTEN_KEEPALIVE void dbms_further_corrected(const char* line) {
  gResult = furtherCorrected(line, session().engine());
}

namespace {

// Diagnostics as [{"severity", "column", "length", "message", "help", "fix"}, ...], column and
// length in bytes of the line.
void setDiagnosticsResult(const std::vector<Diagnostic>& found) {
  gResult = "[";
  for (size_t i = 0; i < found.size(); ++i) {
    const Diagnostic& d = found[i];
    if (i > 0) gResult += ',';
    gResult += "{\"severity\":" + jsonString(severityName(d.severity));
    gResult += ",\"column\":" + std::to_string(d.column);
    gResult += ",\"length\":" + std::to_string(d.length);
    gResult += ",\"message\":" + jsonString(d.message);
    gResult += ",\"help\":" + jsonString(d.help);
    gResult += ",\"fix\":" + jsonString(d.fix) + "}";
  }
  gResult += ']';
}

// The line checked last and what the check said, for dbms_held_to_run once it has run.
std::string gCheckedLine;
std::vector<Diagnostic> gChecked;

}  // namespace

// The diagnostics of a line against the catalogue before it runs.
EMSCRIPTEN_KEEPALIVE void dbms_check(const char* line) {
  gCheckedLine = line;
  gChecked = session().check(line);
  setDiagnosticsResult(gChecked);
}

// After the line checked last has run: its diagnostics held to what the run did (a failure
// the check missed shown as an error, an error the run did not meet left out).
EMSCRIPTEN_KEEPALIVE void dbms_held_to_run() {
  setDiagnosticsResult(session().heldToRun(gCheckedLine, gChecked));
}

// The diagnostics of a script of lines (split at line feeds) that would run one after another
// in the session: each line is checked against the catalogue the session and the lines before
// it made, on a copy of the session's engine, so that nothing of the session changes. Blank
// lines are passed over, as the page's editor passes them over when it runs lines. The result:
// [{"line", "column", "length", "severity", "message", "help", "fix"}, ...], line and column
// counting from 1, column and length in bytes of the line.
EMSCRIPTEN_KEEPALIVE void dbms_check_script(const char* text) {
  ScriptCheck script(session().engine());
  std::string_view rest(text);
  gResult = "[";
  for (size_t number = 1; !script.ended(); ++number) {
    const size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    if (line.find_first_not_of(" \t\r\v\f") != std::string_view::npos) {
      for (const Diagnostic& d : script.check(line)) {
        if (gResult.size() > 1) gResult += ',';
        std::string object = diagnosticJson("", number, d);
        object.pop_back();  // its line break
        gResult += object;
      }
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  gResult += ']';
}

// The first relation of each of the names (separated by commas) that the session stores, as an
// assignment's expected relations: [{"name", "columns": [names], "rows": [[cells]...]}].
EMSCRIPTEN_KEEPALIVE void dbms_graded_relations(const char* names) {
  gResult = relationsJson(takeRelations(session(), namedRelations(names)));
}

// The session's relations graded against expected ones, written as FieldWriter writes them
// (match: 0 rows as a bag, 1 in order, 2 as a set), as the console grades a submission:
// {"report": the readable report, "verdict": the JSON verdict}, or null when the expected
// relations cannot be read. A session that has ended is graded as a run stopped there.
EMSCRIPTEN_KEEPALIVE void dbms_grade(const char* data, int length, int match, const char* title) {
  std::vector<GradedRelation> expected;
  FieldReader reader(std::string_view(data, static_cast<size_t>(length)));
  if (!reader.relations(expected) || match < 0 || match > 2) {
    gResult = "null";
    return;
  }
  std::vector<std::string> names;
  for (const GradedRelation& r : expected) names.push_back(r.name);
  RunResult got{takeRelations(session(), names), std::nullopt};
  if (session().ended() && session().exitStatus() != 0) {
    got.stopped = Stop{0, "", "the session has ended: " + session().endingFailure()};
  }
  const Verdict verdict = grade(title, expected, got, static_cast<RowMatch>(match));
  std::string json = jsonReport(verdict);
  json.pop_back();  // its line break
  gResult = "{\"report\":" + jsonString(readableReport(verdict)) + ",\"verdict\":" + json + "}";
}

}  // extern "C"
