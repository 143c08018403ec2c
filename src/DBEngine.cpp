#include "DBEngine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <utility>

#include "Condition.h"
#include "Process.h"
#include "RowSet.h"
#include "TokenList.h"

namespace {

const char kNotFound[] = "FAILURE TO FIND: could not locate a Relation with this name.";
const char kSizesDoNotMatch[] = "Failure to insert: the sizes do not match.";
const char kRenameCount[] = "FAILURE TO RENAME: number of attributes do not match.\n";
const char kUnionIncompatible[] =
    "Failure to union: the relations are not union-compatible.\nreturning the first relation.\n";
const char kDiffIncompatible[] =
    "Failure to diff: the relations are not union-compatible.\nreturning the first relation.\n";
const char kTemp[] = "TEMP";
const size_t kLogChunk = 1 << 20;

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

bool writeAll(int fd, const char* data, size_t length) {
  while (length > 0) {
    ssize_t wrote = ::write(fd, data, length);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += wrote;
    length -= static_cast<size_t>(wrote);
  }
  return true;
}

// Writes the chosen log lines to path: into a temporary file in the same folder, synced and
// renamed over the target only when complete, so that a failure at any point leaves what was
// there before. On failure sets *error and returns false.
bool writeScript(const std::string& path, const CommandLog& log, size_t count, bool filter,
                 std::string* error) {
  // A name with a NUL byte names no file; cut at the NUL it would name another one.
  if (path.find('\0') != std::string::npos) {
    if (error != nullptr) *error = std::strerror(EINVAL);
    return false;
  }
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string temp = folder + "/." + base + ".XXXXXX";
  int fd = ::mkstemp(temp.data());
  auto fail = [&](bool removeTemp) {
    if (error != nullptr) *error = std::strerror(errno);
    if (removeTemp) ::unlink(temp.c_str());
    return false;
  };
  if (fd < 0) return fail(false);

  std::string block;
  block.reserve(kLogChunk);
  bool ok = true;
  for (size_t i = 0; i < count && ok; ++i) {
    std::string_view line = log[i];
    if (filter && leftOutOfScripts(line)) continue;
    block.append(line.data(), line.size());
    block.push_back('\n');
    if (block.size() >= kLogChunk) {
      ok = writeAll(fd, block.data(), block.size());
      block.clear();
    }
  }
  if (ok) ok = writeAll(fd, block.data(), block.size());
  if (ok) {
    // A replaced script keeps its permissions; a new one gets the usual ones.
    struct stat target;
    mode_t mode;
    if (::stat(path.c_str(), &target) == 0 && S_ISREG(target.st_mode)) {
      mode = target.st_mode & 07777;
    } else {
      mode_t mask = ::umask(0);
      ::umask(mask);
      mode = 0666 & ~mask;
    }
    ok = ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
  }
  if (!ok) {
    int saved = errno;
    ::close(fd);
    errno = saved;
    return fail(true);
  }
  if (::close(fd) != 0) return fail(true);
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail(true);
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

}  // namespace

// ----------------------------------------------------------------------------------------------
// Command log

std::string_view CommandLog::append(std::string_view line) {
  if (chunks_.empty() || chunks_.back().capacity() - chunks_.back().size() < line.size()) {
    chunks_.emplace_back();
    chunks_.back().reserve(line.size() > kLogChunk / 4 ? line.size() : kLogChunk);
  }
  std::string& chunk = chunks_.back();
  entries_.push_back(Entry{static_cast<uint32_t>(chunks_.size() - 1),
                           static_cast<uint32_t>(chunk.size()), line.size()});
  chunk.append(line.data(), line.size());
  return std::string_view(chunk.data() + chunk.size() - line.size(), line.size());
}

void CommandLog::dropLast() {
  if (entries_.empty()) return;
  const Entry& last = entries_.back();
  std::string& chunk = chunks_[last.chunk];
  if (last.offset + last.length == chunk.size()) chunk.resize(last.offset);
  entries_.pop_back();
}

std::string_view CommandLog::operator[](size_t i) const {
  const Entry& e = entries_[i];
  return std::string_view(chunks_[e.chunk].data() + e.offset, e.length);
}

// ----------------------------------------------------------------------------------------------
// Catalogue

DBEngine::DBEngine() : relationCount(0), missing(kTemp) {}

void DBEngine::createTable(std::string name, std::vector<Attribute> attributes) {
  relations.emplace_back(std::move(name), std::move(attributes));
  ++relationCount;
}

void DBEngine::createTable(Relation relation) {
  relations.push_back(std::move(relation));
  ++relationCount;
}

void DBEngine::createTable(std::string name) {
  relations.emplace_back(std::move(name));
  ++relationCount;
}

void DBEngine::insertValues(const std::string& name, std::vector<std::string> values) {
  Relation* last = nullptr;
  size_t count = 0;
  for (Relation& r : relations) {
    if (!TokenList::same(r.nameRef(), name)) continue;
    last = &r;
    ++count;
  }
  if (last == nullptr) return;
  if (count > 1) {
    // Everything that allocates happens before the first row goes in, so running out of
    // memory leaves every relation of the name as it was: room for one more row in each that
    // will take it, and a copy of the row for each but the last.
    std::vector<std::vector<std::string>> copies(count - 1, values);
    for (Relation& r : relations) {
      if (TokenList::same(r.nameRef(), name) && static_cast<size_t>(r.getSize()) == values.size()) {
        r.makeRoomForRow();
      }
    }
    size_t next = 0;
    for (Relation& r : relations) {
      if (&r != last && TokenList::same(r.nameRef(), name)) r.insertTuple(std::move(copies[next++]));
    }
  }
  last->insertTuple(std::move(values));
}

void DBEngine::insertRelation(const std::string& name, Relation rows) {
  if (rows.getSize() == 0) return;
  const int count = rows.rowCount();
  std::vector<Relation*> targets;
  for (Relation* t : relationsNamed(name)) {
    if (t->getSize() == rows.getSize()) {
      targets.push_back(t);
    } else {
      for (int r = 0; r < count; ++r) std::cout << kSizesDoNotMatch;
    }
  }
  // Every target's rows are built aside before any is taken in; the last target takes the
  // rows themselves.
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

bool DBEngine::isRelation(std::string_view name) const {
  for (const Relation& r : relations) {
    if (TokenList::same(r.nameRef(), name)) return true;
  }
  return false;
}

Relation& DBEngine::getTableFromName(std::string_view name) {
  for (Relation& r : relations) {
    if (TokenList::same(r.nameRef(), name)) return r;
  }
  std::cout << kNotFound;
  if (!relations.empty()) return relations.front();
  missing = Relation(kTemp);
  return missing;
}

std::vector<Relation*> DBEngine::relationsNamed(std::string_view name) {
  std::vector<Relation*> found;
  for (Relation& r : relations) {
    if (r.nameRef() == name) found.push_back(&r);
  }
  return found;
}

void DBEngine::deleteRelation(std::string_view name) {
  std::vector<Relation> kept;
  size_t keep = 0;
  for (const Relation& r : relations) keep += r.nameRef() != name;
  if (keep == relations.size()) return;
  kept.reserve(keep);
  for (Relation& r : relations) {
    if (r.nameRef() != name) kept.push_back(std::move(r));
  }
  relations.swap(kept);
}

std::vector<Relation> DBEngine::getRelations() const { return relations; }

bool DBEngine::save() {
  return writeScript("savefile.txt", commands, commands.size(), false, nullptr);
}

bool DBEngine::save(const std::string& name, std::string* error) {
  size_t count = commands.empty() ? 0 : commands.size() - 1;
  return writeScript(name + ".txt", commands, count, true, error);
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
  return Relation(relation.nameRef() + " Projection", std::move(columns));
}

Relation DBEngine::rename(const std::vector<std::string>& names, Relation& relation) {
  renameInPlace(names, relation);
  return relation;
}

void DBEngine::renameInPlace(const std::vector<std::string>& names, Relation& relation) {
  if (static_cast<size_t>(relation.getSize()) != names.size()) {
    std::cout << kRenameCount;
    endProcess(1);
  }
  // Each step finds its column by the current names, so a new name that equals a later old
  // name is renamed again by that later step.
  std::vector<std::string> oldNames = relation.getAttributeNames();
  for (size_t i = 0; i < names.size(); ++i) relation.renameAttribute(oldNames[i], names[i]);
}

Relation DBEngine::setUnion(Relation first, const Relation& second) {
  if (!unionCompatible(first, second)) {
    std::cout << kUnionIncompatible;
    return first;
  }
  // The rows of second that a union adds after the rows of first: those equal to no row of
  // first and to no earlier row of second.
  std::vector<int> added;
  {
    RowSet held(first, second, static_cast<size_t>(first.rowCount() + second.rowCount()));
    held.addRows(0);
    held.addRows(1, &added);
  }
  first.setTableName(kTemp);
  first.appendRows(second, added);
  return first;
}

namespace {

// One flag per row of first: set when no row of second equals it.
std::vector<char> rowsNotIn(const Relation& first, const Relation& second) {
  RowSet removed(second, first, static_cast<size_t>(second.rowCount()));
  removed.addRows(0);
  std::vector<char> keep = removed.holds(1);
  for (char& flag : keep) flag = !flag;
  return keep;
}

}  // namespace

Relation DBEngine::setDiff(const Relation& first, const Relation& second) {
  if (!unionCompatible(first, second)) {
    std::cout << kDiffIncompatible;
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
    std::cout << kDiffIncompatible;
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
  // Row counts are 32-bit; a larger product could never be held.
  if (m * n > 0x7FFFFFFFu) throw std::bad_alloc();
  std::vector<Attribute> columns;
  columns.reserve(first.columns().size() + second.columns().size());
  for (const Attribute& column : first.columns()) {
    Attribute out = column.emptyCopy();
    out.reserveCells(m * n);
    for (size_t i = 0; i < m; ++i) {
      checkInterrupt();
      const std::string& cell = column.cell(static_cast<int>(i));
      for (size_t j = 0; j < n; ++j) out.appendCell(cell);
    }
    columns.push_back(std::move(out));
  }
  for (const Attribute& column : second.columns()) {
    Attribute out = column.emptyCopy();
    out.reserveCells(m * n);
    for (size_t i = 0; i < m; ++i) {
      checkInterrupt();
      for (size_t j = 0; j < n; ++j) out.appendCell(column.cell(static_cast<int>(j)));
    }
    columns.push_back(std::move(out));
  }
  return Relation(kTemp, std::move(columns));
}

Relation DBEngine::selection(const std::string& attribute, const std::string& value,
                             const Relation& relation) {
  return equality(attribute, value, relation);
}

namespace {

// The times of the latest statements, kept in a ring without allocating and written to the
// file when the process ends, so that recording costs two clock reads a statement.
class StatementTimes {
 public:
  StatementTimes() {
    const char* path = std::getenv("DBMS_STATEMENT_TIMES");
    if (path != nullptr && *path != '\0') path_ = path;
  }
  ~StatementTimes() {
    if (path_.empty()) return;
    std::FILE* file = std::fopen(path_.c_str(), "a");
    if (file == nullptr) return;
    size_t first = count_ > kKept ? count_ - kKept : 0;
    for (size_t i = first; i < count_; ++i) {
      const Entry& e = entries_[i % kKept];
      std::fprintf(file, "%d %.6f\n", e.depth, static_cast<double>(e.nanoseconds) / 1e9);
    }
    std::fclose(file);
  }
  bool on() const { return !path_.empty(); }
  void add(int depth, int64_t nanoseconds) { entries_[count_++ % kKept] = Entry{depth, nanoseconds}; }

 private:
  static constexpr size_t kKept = 256;
  struct Entry {
    int depth;
    int64_t nanoseconds;
  };
  std::string path_;
  Entry entries_[kKept] = {};
  size_t count_ = 0;
};

StatementTimes gStatementTimes;
int gStatementDepth = 0;  // statements running, outermost included

int64_t steadyNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

StatementScope::StatementScope(const DBEngine& engine)
    : engine_(engine), start_(gStatementTimes.on() ? steadyNanoseconds() : -1) {
  ++gStatementDepth;
}

StatementScope::~StatementScope() {
  --gStatementDepth;
  engine_.checkInvariants();
  if (start_ >= 0) gStatementTimes.add(gStatementDepth, steadyNanoseconds() - start_);
}

void DBEngine::checkInvariants() const {
#ifndef NDEBUG
  for (const Relation& r : relations) assert(r.columnsInStep());
#endif
}
