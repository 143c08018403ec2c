#pragma once
// The database engine: the catalogue of named relations, the command log and the script files
// written from it, and the relational operators. The statements and evaluators that use it
// live in language/.
//
// A failed statement changes nothing: build aside, then move in. Whatever a statement changes
// (a new relation, the rows to append, the new cells of a column) is built beside the
// catalogue first and moved in only once it is complete, by steps that cannot fail; so a
// statement stopped part-way (out of memory, an interrupt, an error that abandons it at a
// terminal) leaves every relation as it was.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/Output.h"
#include "storage/CommandLog.h"
#include "storage/Relation.h"

// Identity of a script file being replayed, so that a script that opens itself is noticed
// whatever path names it, and also when it was saved over (a new file) since it was opened.
struct ScriptId {
  dev_t device;
  ino_t inode;
  std::string path;  // the file's canonical path
};

// The wall times of the latest statements, kept in a ring without allocating and appended to
// the file that the benchmark's setting names (base/Hooks.h) when the engine ends, or earlier
// when its owner calls write (a program that ends by exit destroys no engine, so it writes them
// as it exits), so that recording costs two clock reads a statement.
class StatementTimes {
 public:
  StatementTimes();
  ~StatementTimes();
  StatementTimes(const StatementTimes&) = delete;
  StatementTimes& operator=(const StatementTimes&) = delete;
  bool on() const { return on_; }
  void add(int depth, int64_t nanoseconds);
  // Appends the ring to the file and empties it.
  void write();

 private:
  static constexpr size_t kKept = 256;
  struct Entry {
    int depth;
    int64_t nanoseconds;
  };
  bool on_;
  Entry entries_[kKept] = {};
  size_t count_ = 0;
};

// A line of a script: its file, its number (from 1) and its text.
struct ScriptLine {
  std::string path;
  size_t number = 0;
  std::string text;
};

// Follows the lines an engine runs, for tools that translate a script as it runs: before is
// called with each line parse is given (typed, piped or replayed by OPEN) before it runs, and
// after once it has run without ending the program, so the lines an OPEN replays come between
// the OPEN's before and after.
struct LineWatch {
  virtual ~LineWatch() = default;
  virtual void before(std::string_view line) = 0;
  virtual void after() = 0;
};

// What the statements an engine runs keep from one statement to the next. It belongs to the
// engine, so that two engines in one process (the tests', the page's) never share it; a copy
// of an engine starts with a state of its own.
struct StatementState {
  // The words of the lines being run, one list per nesting depth (OPEN runs lines inside a
  // statement), each reused from line to line so that splitting a line allocates nothing once
  // the lists have grown; a deque keeps the outer lists in place when a deeper one is added.
  std::deque<std::vector<std::string_view>> words;
  size_t lineDepth = 0;  // lines being run, the outermost included
  // INSERT's row: views into the statement's line, reused from row to row.
  std::vector<std::string_view> row;
  // What the typed OPEN under way has replayed and saved so far; spent once it reached one of
  // its bounds (language/Statements.cpp), which stops every replay under way.
  uint64_t replayed = 0;
  uint64_t savedBytes = 0;  // what the SAVEs it replayed wrote
  bool replaySpent = false;
  // The line a replayed script stopped at, innermost script first, when a statement of it was
  // stopped; empty path otherwise. Whoever reports the stop clears it.
  ScriptLine stoppedAt;
  // At a terminal, while a typed statement runs: a statement that has reported a failure
  // (DBEngine::statementFailed) stops there. A query or an INSERT then stores nothing of what
  // it evaluated, an INSERT into relations of one name but other widths inserts into none of
  // them, and SAVE, OPEN and CLOSE stop at their syntax error. Unset on a pipe, where a
  // statement goes on past its failures.
  bool stopsAtFailure = false;
  // False while scripts are checked: SAVE then writes no file (OPEN still reads the scripts
  // it names, to follow them).
  bool writesFiles = true;
  // Told of each line parse runs (typed, piped or replayed by OPEN); null for none.
  LineWatch* lineWatch = nullptr;
  // The SAVEs that wrote no file for it.
  uint64_t unwrittenSaves = 0;
  // Statements running, the outermost included, and the times of those that ended.
  int statementDepth = 0;
  std::unique_ptr<StatementTimes> times = std::make_unique<StatementTimes>();

  StatementState() = default;
  StatementState(const StatementState&) : StatementState() {}
  StatementState& operator=(const StatementState&) { return *this; }
};

class DBEngine {
 public:
  DBEngine();

  // Appends a relation with no rows; relation names need not be unique.
  void createTable(std::string name, std::vector<Attribute> attributes);
  void createTable(Relation relation);
  void createTable(std::string name);
  // Appends the row to every relation of that name (each may print its size message).
  // [unused: kept as the design names it; no statement calls it]
  void insertValues(const std::string& name, std::vector<std::string> values);
  // insertValues with the values viewed where they are (in the statement's line).
  void insertRow(std::string_view name, const std::vector<std::string_view>& values);
  // Appends every row of rows to every relation of that name, matching columns by position.
  // A relation whose column count differs prints the size message once per row instead. If
  // the statement stops halfway (out of memory, interrupt), every relation is left as it was.
  void insertRelation(const std::string& name, Relation rows);
  // Logs the line. Returns the logged copy, valid until the next line is logged or dropped.
  std::string_view storeCommands(std::string_view line);
  // Forgets the newest logged line, so that a statement stopped by the user is neither saved
  // nor replayed later.
  void dropLastCommand() { commands.dropLast(); }
  bool isRelation(std::string_view name) const;
  // The first relation with exactly that name. On a miss it prints "FAILURE TO FIND: could not
  // locate a Relation with this name." (no line break) and returns the catalogue's first
  // relation, or, when the catalogue is empty, an empty relation "TEMP" that is in no catalogue.
  // The reference is valid until the catalogue next changes.
  Relation& getTableFromName(std::string_view name);
  // Every relation of that name, in catalogue order; valid until the catalogue next changes.
  std::vector<Relation*> relationsNamed(std::string_view name);
  std::vector<const Relation*> relationsNamed(std::string_view name) const;
  // The first relation with exactly that name, or null; prints nothing. Valid until the
  // catalogue next changes.
  const Relation* firstNamed(std::string_view name) const;
  // Removes every relation of that name; silent when there is none.
  void deleteRelation(std::string_view name);
  // A copy of the catalogue. [unused: kept as the design names it; no statement calls it]
  std::vector<Relation> getRelations() const;
  const std::vector<Relation>& catalogue() const { return relations; }
  const CommandLog& commandLog() const { return commands; }
  StatementState& statementState() { return state_; }
  const StatementState& statementState() const { return state_; }
  // The channel every statement prints through and reports its failures to.
  Output& output() const { return output_; }
  std::ostream& out() const { return output_.stream(); }
  // True when the running statement must stop: it runs where a failure stops a statement
  // (StatementState::stopsAtFailure) and has reported one outside the scripts it replays.
  bool statementFailed() const {
    return state_.stopsAtFailure && output_.ownFailure() != nullptr;
  }
  // Ends the program with the status: the process itself (endProcess), or, where the engine
  // is told not to end the process, the running line, by throwing ProgramEnded.
  [[noreturn]] void endProgram(int status) const;
  void setEndsProcess(bool ends) { endsProcess_ = ends; }
  bool endsProcess() const { return endsProcess_; }
  // Debug builds assert that every column of every relation has the same number of cells.
  // Does nothing in a release build.
#ifdef NDEBUG
  void checkInvariants() const {}
#else
  void checkInvariants() const;
#endif

  // Writes the whole log to "savefile.txt". Returns false when the file could not be written.
  // [unused: kept as the design names it; no statement calls it]
  bool save();
  // Writes the script NAME.txt from the log: every line but the last (the SAVE line itself) and
  // those that begin with "SAVE", "SHOW", "OPEN" or "CLOSE". The file is written aside and put in
  // place only when complete, so a failure leaves an earlier script intact; then it returns false
  // and sets *error to the reason. Adds the bytes it wrote to *written, when given.
  bool save(const std::string& name, std::string* error = nullptr, uint64_t* written = nullptr);

  // Scripts being replayed by OPEN, innermost last.
  bool isReplaying(const ScriptId& id) const;
  size_t replayDepth() const { return openScripts.size(); }
  void beginReplay(const ScriptId& id) {
    openScripts.push_back(id);
    output_.setReplayDepth(openScripts.size());
  }
  void endReplay() {
    openScripts.pop_back();
    output_.setReplayDepth(openScripts.size());
  }

  // Relational operators. Operands are never changed, except the relation given to rename;
  // an operand passed as a temporary is reused for the result.
  Relation projection(const std::vector<std::string>& names, const Relation& relation);
  // Renames r's columns in place, one by one by their current names; prints a message and ends
  // the program with status 1 when the counts differ. Returns a copy of r.
  // [unused: kept as the design names it; no statement calls it]
  Relation rename(const std::vector<std::string>& names, Relation& relation);
  // rename without the copy: the relation itself is the result.
  void renameInPlace(const std::vector<std::string>& names, Relation& relation);
  Relation setUnion(Relation first, const Relation& second);
  // The value of operands[0] + ( operands[1] + ( ... + operands.back() ) ), evaluated as the
  // nested setUnion calls would, messages included, but in one pass over the operands with one
  // hash table and no relation built in between: all rows of the first operand, then each row of
  // the others, in order, that equals no row held so far. An operand met earlier in the chain
  // adds nothing. Needs two operands at least.
  Relation unionChain(const std::vector<const Relation*>& operands);
  Relation setDiff(const Relation& first, const Relation& second);
  Relation setDiff(Relation&& first, const Relation& second);
  Relation crossProduct(const Relation& first, const Relation& second);
  // The equality selection. [unused: kept as the design names it; no statement calls it]
  Relation selection(const std::string& attribute, const std::string& value,
                     const Relation& relation);

 private:
  // Hashes names given as any string type, so that a look-up by string_view copies nothing.
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
  };
  // Where a failure stops the statement (StatementState::stopsAtFailure), rows go into every
  // relation of the name or into none: with some of the relations at positions of this width
  // and some not, the size message is printed once and true returned. Elsewhere, and where no
  // relation has the width (nothing is inserted anyway), rows go where they fit and the others
  // print their messages, as always.
  bool refusesMixedWidths(const std::vector<uint32_t>& positions, size_t width) const;
  // Catalogue positions of the relations of a name, ascending; null when none has it.
  const std::vector<uint32_t>* positionsOf(std::string_view name) const;
  void addToCatalogue(Relation relation);

  std::vector<Relation> relations;
  // Every name of the catalogue to the positions of its relations; kept in step with relations.
  std::unordered_map<std::string, std::vector<uint32_t>, NameHash, std::equal_to<>> byName;
  // The name positionsOf found last and its entry of byName. A copy of the engine starts
  // without it, since the entry belongs to the other engine's map.
  struct LastFound {
    std::string_view name;
    const std::vector<uint32_t>* positions = nullptr;
    LastFound() = default;
    LastFound(const LastFound&) {}
    LastFound& operator=(const LastFound&) {
      positions = nullptr;
      return *this;
    }
  };
  mutable LastFound lastFound_;
  CommandLog commands;
  int relationCount;
  Relation missing;  // stands in for a missing name while the catalogue is empty
  std::vector<ScriptId> openScripts;
  StatementState state_;
  mutable Output output_;
  bool endsProcess_ = true;
};

// Spans one statement. When it ends, however it ends, debug builds check the engine's
// invariants, and its wall time is recorded when the benchmark asks for it (base/Hooks.h).
class StatementScope {
 public:
  // Inline, as every line runs one; the clock is read only when times are recorded.
  explicit StatementScope(DBEngine& engine)
      : engine_(engine), start_(engine.statementState().times->on() ? now() : -1) {
    ++engine_.statementState().statementDepth;
  }
  ~StatementScope() {
    --engine_.statementState().statementDepth;
    engine_.checkInvariants();
    if (start_ >= 0) record();
  }
  StatementScope(const StatementScope&) = delete;
  StatementScope& operator=(const StatementScope&) = delete;

 private:
  static int64_t now();
  // Adds the statement's wall time to the engine's times.
  void record();
  DBEngine& engine_;
  int64_t start_;  // steady-clock nanoseconds, or -1 when times are not recorded
};
