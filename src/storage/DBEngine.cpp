#include "storage/DBEngine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <memory>
#include <new>
#include <utility>

#include "base/AsideFile.h"
#include "base/Hooks.h"
#include "base/Messages.h"
#include "base/Process.h"
#include "base/TokenList.h"
#include "storage/DistinctRows.h"
#include "storage/EqualitySelection.h"

namespace {

// Same column names in the same order; types, keys and lengths are not compared.
bool unionCompatible(const Relation& a, const Relation& b) {
  if (a.getSize() != b.getSize()) return false;
  for (int c = 0; c < a.getSize(); ++c) {
    if (a.column(c).nameRef() != b.column(c).nameRef()) return false;
  }
  return true;
}

// True for a logged line that a script never holds: the lines that show or manage scripts.
bool leftOutOfScripts(std::string_view line) {
  return line.substr(0, 4) == "SAVE" || line.substr(0, 4) == "SHOW" ||
         line.substr(0, 4) == "OPEN" || line.substr(0, 5) == "CLOSE";
}

// Writes the first count lines of the log (less those a script leaves out, with filter), each
// with its line break, and adds the bytes written to written. Lines are gathered in a block on
// the stack and a line longer than the block goes out on its own: nothing is allocated here, so
// a session that fits in memory can be saved. Each line is used only while the log hands it over.
bool writeLog(int fd, const CommandLog& log, size_t count, bool filter, uint64_t& written) {
  char block[32 << 10];
  size_t used = 0;
  size_t visited = 0;
  bool ok = true;
  log.forEach([&](std::string_view line) {
    if (visited++ >= count || !ok) return;
    if (filter && leftOutOfScripts(line)) return;
    written += line.size() + 1;
    if (used + line.size() + 1 > sizeof block) {
      ok = writeAll(fd, block, used);
      used = 0;
      if (!ok) return;
    }
    if (line.size() + 1 > sizeof block) {
      ok = writeAll(fd, line.data(), line.size()) && writeAll(fd, "\n", 1);
      return;
    }
    std::memcpy(block + used, line.data(), line.size());
    used += line.size();
    block[used++] = '\n';
  });
  return ok && writeAll(fd, block, used);
}

// Writes the chosen log lines to path as a file written aside and put in place (AsideFile).
// On failure sets *error and returns false. Adds the bytes it wrote to *written, when given.
bool writeScript(const std::string& path, const CommandLog& log, size_t count, bool filter,
                 std::string* error, uint64_t* written = nullptr) {
  AsideFile file;
  uint64_t bytes = 0;
  const bool ok =
      file.open(path) && writeLog(file.fd(), log, count, filter, bytes) && file.commit();
  if (written != nullptr) *written += bytes;
  if (!ok) {
    if (error != nullptr) *error = file.reason();
    return false;
  }
  return true;
}

}  // namespace

// ----------------------------------------------------------------------------------------------
// Catalogue

DBEngine::DBEngine() : relationCount(0), missing(kTemp) {}

const std::vector<uint32_t>* DBEngine::positionsOf(std::string_view name) const {
  // A statement looks its name up several times: the last name found is kept.
  const std::vector<uint32_t>* last = lastFound_.positions;
  if (last != nullptr && TokenList::same(lastFound_.name, name)) return last->empty() ? nullptr : last;
  auto found = byName.find(name);
  if (found == byName.end()) return nullptr;
  lastFound_.name = found->first;  // the map's own key, which stays in place until it is erased
  lastFound_.positions = &found->second;
  return found->second.empty() ? nullptr : &found->second;
}

void DBEngine::addToCatalogue(Relation relation) {
  // The index entry is made first: if that runs out of memory, the catalogue is unchanged.
  std::vector<uint32_t>& positions = byName[relation.nameRef()];
  if (positions.size() == positions.capacity()) positions.reserve(2 * positions.size() + 1);
  relations.push_back(std::move(relation));
  positions.push_back(static_cast<uint32_t>(relations.size() - 1));
  ++relationCount;
}

void DBEngine::createTable(std::string name, std::vector<Attribute> attributes) {
  addToCatalogue(Relation(std::move(name), std::move(attributes)));
}

void DBEngine::createTable(Relation relation) { addToCatalogue(std::move(relation)); }

void DBEngine::createTable(std::string name) { addToCatalogue(Relation(std::move(name))); }

void DBEngine::insertValues(const std::string& name, std::vector<std::string> values) {
  insertRow(name, std::vector<std::string_view>(values.begin(), values.end()));
}

void DBEngine::endProgram(int status) const {
  if (!endsProcess_) {
    output_.stream().flush();
    throw ProgramEnded{status};
  }
  endProcess(status);
}

bool DBEngine::refusesMixedWidths(const std::vector<uint32_t>& positions, size_t width) const {
  if (!state_.stopsAtFailure) return false;
  bool fits = false;
  bool misfits = false;
  for (uint32_t p : positions) {
    (static_cast<size_t>(relations[p].getSize()) == width ? fits : misfits) = true;
  }
  if (!fits || !misfits) return false;
  output_.fail(kSizesDoNotMatch);
  return true;
}

void DBEngine::insertRow(std::string_view name, const std::vector<std::string_view>& values) {
  const std::vector<uint32_t>* positions = positionsOf(name);
  if (positions == nullptr) return;
  // A name of one relation, the common case: it takes the row or prints its size message.
  if (positions->size() == 1) {
    relations[positions->front()].insertRow(values, output_);
    return;
  }
  if (refusesMixedWidths(*positions, values.size())) return;
  // Room is made in every relation of the name before the first row goes in, so running out
  // of memory leaves all of them as they were.
  for (uint32_t p : *positions) {
    if (static_cast<size_t>(relations[p].getSize()) == values.size()) relations[p].makeRoomForRow(values);
  }
  for (uint32_t p : *positions) {
    if (static_cast<size_t>(relations[p].getSize()) == values.size()) {
      relations[p].appendRow(values);
    } else {
      relations[p].insertRow(values, output_);  // for its size message
    }
  }
}

void DBEngine::insertRelation(const std::string& name, Relation rows) {
  const int count = rows.rowCount();
  // No rows: nothing to add and no message to print, however many relations bear the name.
  if (rows.getSize() == 0 || count == 0) return;
  const std::vector<uint32_t>* positions = positionsOf(name);
  if (positions == nullptr || refusesMixedWidths(*positions, rows.getSize())) return;
  std::vector<Relation*> targets;
  for (Relation* t : relationsNamed(name)) {
    if (t->getSize() == rows.getSize()) {
      targets.push_back(t);
    } else {
      for (int r = 0; r < count; ++r) {
        checkInterrupt();  // millions of lines of output can be stopped too
        output_.fail(kSizesDoNotMatch);
      }
    }
  }
  // Every target's rows are made before any is taken in; the last target takes the rows
  // themselves.
  std::vector<Relation::PendingRows> pending;
  pending.reserve(targets.size());
  for (size_t t = 0; t < targets.size(); ++t) {
    checkInterrupt();
    pending.push_back(t + 1 < targets.size() ? targets[t]->prepareRows(rows)
                                             : targets[t]->prepareRows(std::move(rows)));
  }
  for (size_t t = 0; t < targets.size(); ++t) targets[t]->takeRows(std::move(pending[t]));
}

std::string_view DBEngine::storeCommands(std::string_view line) { return commands.append(line); }

bool DBEngine::isRelation(std::string_view name) const { return positionsOf(name) != nullptr; }

Relation& DBEngine::getTableFromName(std::string_view name) {
  if (const std::vector<uint32_t>* positions = positionsOf(name)) return relations[positions->front()];
  output_.fail(kNotFound, name);
  if (!relations.empty()) return relations.front();
  missing = Relation(kTemp);
  return missing;
}

std::vector<const Relation*> DBEngine::relationsNamed(std::string_view name) const {
  std::vector<const Relation*> found;
  if (const std::vector<uint32_t>* positions = positionsOf(name)) {
    for (uint32_t p : *positions) found.push_back(&relations[p]);
  }
  return found;
}

const Relation* DBEngine::firstNamed(std::string_view name) const {
  const std::vector<uint32_t>* positions = positionsOf(name);
  return positions != nullptr ? &relations[positions->front()] : nullptr;
}

std::vector<Relation*> DBEngine::relationsNamed(std::string_view name) {
  std::vector<Relation*> found;
  if (const std::vector<uint32_t>* positions = positionsOf(name)) {
    for (uint32_t p : *positions) found.push_back(&relations[p]);
  }
  return found;
}

void DBEngine::deleteRelation(std::string_view name) {
  const std::vector<uint32_t>* positions = positionsOf(name);
  if (positions == nullptr) return;
  std::vector<Relation> kept;
  kept.reserve(relations.size() - positions->size());
  for (Relation& r : relations) {
    if (r.nameRef() != name) kept.push_back(std::move(r));
  }
  // Everything that allocates is done; from here on nothing can fail.
  relations.swap(kept);
  lastFound_.positions = nullptr;
  byName.erase(byName.find(name));
  for (auto& entry : byName) entry.second.clear();
  for (size_t i = 0; i < relations.size(); ++i) {
    byName.find(relations[i].nameRef())->second.push_back(static_cast<uint32_t>(i));
  }
}

std::vector<Relation> DBEngine::getRelations() const { return relations; }

bool DBEngine::save() {
  return writeScript(kSaveFile, commands, commands.size(), false, nullptr);
}

bool DBEngine::save(const std::string& name, std::string* error, uint64_t* written) {
  size_t count = commands.empty() ? 0 : commands.size() - 1;
  return writeScript(name + kScriptExtension, commands, count, true, error, written);
}

bool DBEngine::isReplaying(const ScriptId& id) const {
  for (const ScriptId& open : openScripts) {
    if (open.device == id.device && open.inode == id.inode) return true;
    if (!id.path.empty() && open.path == id.path) return true;
  }
  return false;
}

// ----------------------------------------------------------------------------------------------
// Relational operators

Relation DBEngine::projection(const std::vector<std::string>& names, const Relation& relation) {
  std::vector<Attribute> columns;
  for (const std::string& name : names) {
    for (const Attribute& column : relation.columns()) {
      if (column.nameRef() == name) columns.push_back(column);
    }
  }
  return Relation(relation.nameRef() + kProjectionSuffix, std::move(columns));
}

Relation DBEngine::rename(const std::vector<std::string>& names, Relation& relation) {
  renameInPlace(names, relation);
  return relation;
}

void DBEngine::renameInPlace(const std::vector<std::string>& names, Relation& relation) {
  if (static_cast<size_t>(relation.getSize()) != names.size()) {
    output_.fail(kRenameCount);
    endProgram(1);
  }
  // Each step finds its column by the current names, so a new name that equals a later old
  // name is renamed again by that later step.
  std::vector<std::string> oldNames = relation.getAttributeNames();
  for (size_t i = 0; i < names.size(); ++i) relation.renameAttribute(oldNames[i], names[i], output_);
}

Relation DBEngine::setUnion(Relation first, const Relation& second) {
  if (!unionCompatible(first, second)) {
    output_.fail(kUnionIncompatible);
    return first;
  }
  // The rows of second that a union adds after the rows of first: those equal to no row of
  // first and to no earlier row of second.
  std::vector<int> added;
  {
    DistinctRows held({&first, &second});
    held.addRows(0);
    held.addRows(1, &added);
  }
  first.setTableName(kTemp);
  first.appendRows(second, added);
  return first;
}

Relation DBEngine::unionChain(const std::vector<const Relation*>& operands) {
  assert(operands.size() >= 2);
  // Each level unites its operand with the value of the levels inside it, which has the columns
  // of the next operand; a level that fails prints its message, the innermost first, and its
  // value is its own operand. So the chain unites the operands up to the first failing level.
  size_t united = operands.size();
  for (size_t i = operands.size() - 1; i-- > 0;) {
    if (!unionCompatible(*operands[i], *operands[i + 1])) {
      output_.fail(kUnionIncompatible);
      united = i + 1;
    }
  }
  const Relation& first = *operands[0];
  if (united == 1) return first;
  std::vector<const Relation*> sources;
  for (size_t i = 0; i < united; ++i) {
    if (std::find(sources.begin(), sources.end(), operands[i]) == sources.end()) {
      sources.push_back(operands[i]);
    }
  }
  // The rows each operand adds are found first and the table is gone before the result is
  // built, so that the two are never held at once.
  std::vector<std::vector<int>> added(sources.size());
  if (sources.size() > 1) {
    DistinctRows held(sources);
    held.addRows(0);
    for (size_t s = 1; s < sources.size(); ++s) held.addRows(s, &added[s]);
  }
  size_t rows = static_cast<size_t>(first.rowCount());
  for (const std::vector<int>& rowsAdded : added) rows += rowsAdded.size();
  Relation::checkRowCount(rows);
  // Column by column: the cells each operand adds are gathered, and the copy of the first
  // operand's column is made with room for all of them, so that no column grows while it is
  // filled.
  std::vector<Attribute> columns;
  columns.reserve(first.columns().size());
  for (int c = 0; c < first.getSize(); ++c) {
    std::vector<Attribute> tails;
    size_t tailRows = 0;
    size_t tailBytes = 0;
    // Only a column that keeps texts makes room for bytes; a coded or numeric one that cannot
    // take the tails as they are switches form and makes its own room.
    const bool keepsTexts = !first.column(c).coded() && !first.column(c).numeric();
    for (size_t s = 1; s < sources.size(); ++s) {
      if (added[s].empty()) continue;
      const Attribute& tail = tails.emplace_back(sources[s]->column(c).gather(added[s]));
      tailRows += added[s].size();
      if (!keepsTexts) continue;
      if (!tail.coded()) {
        tailBytes += tail.textBytes();
        continue;
      }
      for (int row = 0; row < tail.getSize(); ++row) tailBytes += tail.entry(tail.code(row)).size();
    }
    Attribute& column = columns.emplace_back(first.column(c).copyWithRoom(tailRows, tailBytes));
    for (Attribute& tail : tails) {
      column.makeRoomFor(tail);
      column.appendTail(std::move(tail));
    }
  }
  return Relation(kTemp, std::move(columns));
}

namespace {

// One flag per row of first: set when no row of second equals it.
std::vector<char> rowsNotIn(const Relation& first, const Relation& second) {
  // Every row of a relation is one of its own.
  if (&first == &second) return std::vector<char>(static_cast<size_t>(first.rowCount()), 0);
  DistinctRows removed({&second, &first}, 1);
  removed.addRows(0);
  std::vector<char> keep = removed.holds(1);
  for (char& flag : keep) flag = !flag;
  return keep;
}

}  // namespace

Relation DBEngine::setDiff(const Relation& first, const Relation& second) {
  if (!unionCompatible(first, second)) {
    output_.fail(kDiffIncompatible);
    return first;
  }
  std::vector<char> keep = rowsNotIn(first, second);
  std::vector<int> rows;
  for (size_t i = 0; i < keep.size(); ++i) {
    if (keep[i]) rows.push_back(static_cast<int>(i));
  }
  return first.gatherRows(rows, kTemp);
}

Relation DBEngine::setDiff(Relation&& first, const Relation& second) {
  if (!unionCompatible(first, second)) {
    output_.fail(kDiffIncompatible);
    return std::move(first);
  }
  std::vector<char> keep = rowsNotIn(first, second);
  first.setTableName(kTemp);
  first.keepRows(keep);
  return std::move(first);
}

Relation DBEngine::crossProduct(const Relation& first, const Relation& second) {
  size_t m = static_cast<size_t>(first.rowCount());
  size_t n = static_cast<size_t>(second.rowCount());
  // Both are below 2^31, so the product cannot overflow.
  Relation::checkRowCount(m * n);
  std::vector<Attribute> columns;
  columns.reserve(first.columns().size() + second.columns().size());
  for (const Attribute& column : first.columns()) columns.push_back(column.repeatCells(n));
  for (const Attribute& column : second.columns()) columns.push_back(column.repeatColumn(m));
  return Relation(kTemp, std::move(columns));
}

Relation DBEngine::selection(const std::string& attribute, const std::string& value,
                             const Relation& relation) {
  return equality(attribute, value, relation, output_);
}

namespace {

int64_t steadyNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

StatementTimes::StatementTimes() : on_(!hooks().statementTimesPath.empty()) {}

StatementTimes::~StatementTimes() { write(); }

void StatementTimes::add(int depth, int64_t nanoseconds) {
  entries_[count_++ % kKept] = Entry{depth, nanoseconds};
}

void StatementTimes::write() {
  if (!on_ || count_ == 0) return;
  std::FILE* file = std::fopen(hooks().statementTimesPath.c_str(), "a");
  if (file == nullptr) return;
  size_t first = count_ > kKept ? count_ - kKept : 0;
  for (size_t i = first; i < count_; ++i) {
    const Entry& e = entries_[i % kKept];
    std::fprintf(file, "%d %.6f\n", e.depth, static_cast<double>(e.nanoseconds) / 1e9);
  }
  std::fclose(file);
  count_ = 0;
}

int64_t StatementScope::now() { return steadyNanoseconds(); }

void StatementScope::record() {
  StatementState& state = engine_.statementState();
  state.times->add(state.statementDepth, steadyNanoseconds() - start_);
}

#ifndef NDEBUG
void DBEngine::checkInvariants() const {
  for (const Relation& r : relations) assert(r.columnsInStep());
}
#endif
