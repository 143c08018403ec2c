#pragma once
// A session of the statement language driven by a program instead of a console: it feeds lines
// to the line entry with standard output collected, turns the end of the process into a state
// the caller can read, and answers what a graphical front end asks between statements (the
// relations and their rows, the value of an expression, the operator tree of a query). Every
// statement runs through parse; the session adds no statement logic of its own.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "language/Checker.h"
#include "language/Expression.h"
#include "language/HeldToRun.h"
#include "language/Parser.h"
#include "storage/DBEngine.h"

struct ColumnInfo {
  std::string name;
  std::string type;  // as declared, without the length
  int length;        // the declared length of a VARCHAR column
  bool key;
};

struct RelationInfo {
  std::string name;
  std::vector<ColumnInfo> columns;
  int rows;
};

// Some consecutive rows of a relation, cells in column order.
struct RowPage {
  std::string name;
  std::vector<ColumnInfo> columns;
  int totalRows;
  int offset;  // the row number of rows[0]
  std::vector<std::vector<std::string>> rows;
};

// One operator or operand of an expression as it is written: a relation name, or an operator
// ("select ( cond )", "project ( names )", "rename ( names )", "+", "-", "*") over its operands.
struct ExpressionNode {
  std::string label;
  std::string text;  // the tokens that make up this part, joined by blanks
  // The text as the part is shown: without the parentheses at its ends that belong to the
  // part around it (the "(" before a first operand, the ")" after a last one).
  std::string shown;
  int64_t rows;  // the row count of its value (a product joined without building it may exceed a relation's)
  // For a name that no stored relation has: the message the evaluator prints for it; empty
  // for every other node.
  std::string missing;
  std::vector<ExpressionNode> children;
};

// Where a session's printed bytes can go instead of into the strings its runs return.
class OutputSink {
 public:
  virtual ~OutputSink() = default;
  // The next bytes printed.
  virtual void write(std::string_view bytes) = 0;
};

class Session {
 public:
  Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Runs one line through parse and returns exactly the bytes it printed. A line that ends the
  // program (EXIT, an invalid line, a fatal statement error) ends the session instead; once
  // ended, a session runs nothing and returns "".
  std::string runLine(std::string_view line);
  // Runs work on the engine as runLine runs a line: the bytes it printed are the result, and
  // ending the program ends the session. For a front end's commands that are not statements
  // but run statements of their own through parse (a CSV import).
  std::string runCommand(const std::function<void(DBEngine&)>& work);
  // Runs one line as a person typed it, forgiven as the terminal forgives it (see
  // runTypedStatement in language/Parser.h): a failure changes nothing and an error that would
  // end the program abandons the statement, and a line says so; only EXIT ends the session.
  // Returns the bytes printed.
  std::string runTypedLine(std::string_view line);
  // Reads the descriptor to its end as the console reads a pipe (the prompt before every read,
  // each line through parse) and returns every byte printed. The session has ended afterwards,
  // with status 0 at end of input.
  std::string runPipe(int fd);

  // With a sink (nullptr for none), the runs above hand the bytes they print to it as they are
  // printed and return "": a front end takes megabytes of output without a copy of them here.
  void setOutputSink(OutputSink* sink) { sink_ = sink; }

  bool ended() const { return ended_; }
  // The exit status once ended: 0 or 1.
  int exitStatus() const { return status_; }
  // Once ended with status 1: the failure message the ending line printed last (the one that
  // ended it), trimmed; empty when it printed none.
  const std::string& endingFailure() const { return endingFailure_; }
  // The failure the line run last (by runLine or runTypedLine) reported, outside the scripts
  // it replayed; nothing when it reported none.
  std::optional<Failure> lineFailure() const {
    return lastRan_ ? lastFailure_ : std::optional<Failure>();
  }

  // Every stored relation in catalogue order, duplicates of a name included.
  std::vector<RelationInfo> relations() const;
  // Rows [offset, offset + count) of the relation at a catalogue position (clamped to its
  // rows), or nothing when there is no relation there.
  std::optional<RowPage> relationRows(size_t index, int offset, int count) const;
  // The same for the value of an expression (written as after "<-", with or without the final
  // ";"). Nothing when evaluating it would end the program; what it prints is dropped and the
  // catalogue is never changed.
  std::optional<RowPage> expressionRows(std::string_view text, int offset, int count);
  // The operator tree of the expression in a query line (name <- expression ;) or a SHOW line,
  // each node with the row count of its value now, from one evaluation of the expression: the
  // one the last line ran, when it was this expression and its value cannot have changed since
  // (nothing evaluated it again), else one of its own. Nothing for other lines.
  std::optional<ExpressionNode> expressionTree(std::string_view line);
  // The expression nodes evaluated so far to draw trees: a tree of n nodes costs n.
  size_t nodesEvaluated() const { return nodesEvaluated_; }

  // The relation at a catalogue position, or the value of an expression (evaluated as for
  // expressionRows), as the bytes \export writes to its file. Nothing when there is no
  // relation there, when evaluating would end the program, or when the value has no columns
  // (which \export refuses).
  std::optional<std::string> relationCsv(size_t index) const;
  std::optional<std::string> expressionCsv(std::string_view text);

  // What is wrong in a line, or likely not meant, against the catalogue as it stands: asked
  // before the line runs, so that the diagnostics speak of what the line met. Prints nothing
  // and changes nothing.
  std::vector<Diagnostic> check(std::string_view line) const;
  // The diagnostics check gave for a line before it ran, held to what its run did (see
  // language/HeldToRun.h), when it is the line runLine or runTypedLine ran last; found as it
  // is for any other line.
  std::vector<Diagnostic> heldToRun(std::string_view line, std::vector<Diagnostic> found) const;

  const DBEngine& engine() const { return engine_; }

 private:
  // The row counts of the last evaluation of an expression that the line running, or the line
  // that ran last, made.
  class LastEvaluation : public EvaluationWatch {
   public:
    // Forgets the counts; line: the line whose evaluations come next ("" for other work).
    void clear(std::string_view line);
    // The row count of each node of the tree of tokens, when the last evaluation was of those
    // tokens, made by the line that ran last, reached its end and gave every node it reached
    // a count of its own.
    const std::vector<int64_t>* rowsOf(std::string_view line, const TokenList& tokens) const;

    void begin(const ExpressionTree& tree) override;
    void value(size_t node, const Relation* value) override;
    void rows(size_t node, uint64_t count) override;
    void end(bool refused) override;

   private:
    std::string line_;
    std::vector<std::string> tokens_;
    std::vector<int64_t> rows_;
    bool usable_ = false;
  };
  // Runs work, for the line (or "" for other work), with the evaluations it makes watched by
  // lastEvaluation_.
  template <typename Work>
  void watched(std::string_view line, Work work);
  // Ends the session when the outcome ended the program.
  void endIfEnded(const Outcome& outcome);
  // Keeps what the line's run did, for heldToRun.
  void keepRun(std::string_view line, const LineRun& run);

  std::optional<Relation> evaluateQuietly(std::string_view text);
  // failure: the message that ended it, for endingFailure.
  void end(int status, std::string failure);

  DBEngine engine_;
  bool ended_;
  int status_;
  std::string endingFailure_;
  size_t nodesEvaluated_;
  LastEvaluation lastEvaluation_;
  OutputSink* sink_;
  // What the line run last did.
  std::string lastLine_;
  LineRun::Kind lastKind_ = LineRun::Kind::kClean;
  std::optional<Failure> lastFailure_;
  bool lastRan_ = false;
};
