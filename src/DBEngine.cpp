#include "DBEngine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <new>
#include <utility>

#include "Condition.h"
#include "Messages.h"
#include "Process.h"
#include "RowSet.h"
#include "TokenList.h"

namespace {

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

// Writes the first count lines of the log (less those a script leaves out, with filter), each
// with its line break. Lines are gathered in a block on the stack and a line longer than the
// block goes out on its own: nothing is allocated here, so a session that fits in memory can
// be saved. Each line is used only while the log hands it over.
bool writeLog(int fd, const CommandLog& log, size_t count, bool filter) {
  char block[32 << 10];
  size_t used = 0;
  size_t visited = 0;
  bool ok = true;
  log.forEach([&](std::string_view line) {
    if (visited++ >= count || !ok) return;
    if (filter && leftOutOfScripts(line)) return;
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

// A short name for a temporary file, unlikely to be taken: ".dbms-" and ten letters or digits.
// Short, so that it fits beside a target whose name is as long as the system allows.
void temporaryName(char (&name)[32]) {
  static uint64_t counter = 0;
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  uint64_t x = (static_cast<uint64_t>(now.tv_nsec) << 20) ^ static_cast<uint64_t>(now.tv_sec) ^
               (static_cast<uint64_t>(::getpid()) << 40) ^ (++counter * 0x9E3779B97F4A7C15ull);
  static const char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::memcpy(name, ".dbms-", 6);
  for (int i = 0; i < 10; ++i) {
    x ^= x >> 31;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 29;
    name[6 + i] = kLetters[x % 62];
  }
  name[16] = '\0';
}

// The file a script is written to: while it is being written, an unnamed file in the target's
// folder where the file system has them, else a file with a temporary name that a SIGTERM,
// SIGHUP or SIGINT removes. Whatever happens, the destructor closes what is open and removes
// the temporary name if it still exists.
class ScriptFile {
 public:
  ~ScriptFile() {
    if (fd_ >= 0) ::close(fd_);
    if (named_) ::unlinkat(dir_, name_, 0);
    if (guarded_) releaseTemporaryFile();
    if (dir_ >= 0) ::close(dir_);
  }

  // Opens the folder and a new file in it with the given mode; false with errno set on failure.
  bool create(const std::string& folder, mode_t mode) {
    dir_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_ < 0) return false;
    // Linking an unnamed file into place goes through /proc; without it, use a named file.
    if (::access("/proc/self/fd", X_OK) == 0) {
      fd_ = ::openat(dir_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
      if (fd_ >= 0) return true;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
      temporaryName(name_);
      guard();
      fd_ = ::openat(dir_, name_, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, mode);
      if (fd_ >= 0) {
        named_ = true;
        return true;
      }
      if (errno != EEXIST) return false;
    }
    return false;
  }

  int fd() const { return fd_; }

  // Closes the written file and renames it over target; false with errno set on failure.
  bool commit(const std::string& target) {
    if (!named_) {
      // The unnamed file gets a temporary name first: a link cannot replace an existing file.
      char path[64];
      std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd_);
      for (int attempt = 0;; ++attempt) {
        temporaryName(name_);
        guard();
        if (::linkat(AT_FDCWD, path, dir_, name_, AT_SYMLINK_FOLLOW) == 0) break;
        if (errno != EEXIST || attempt == 100) return false;
      }
      named_ = true;
    }
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return false;
    if (::renameat(dir_, name_, AT_FDCWD, target.c_str()) != 0) return false;
    named_ = false;
    ::fsync(dir_);
    return true;
  }

 private:
  // Signals remove the file under the name it is about to take.
  void guard() {
    guardTemporaryFile(dir_, name_);
    guarded_ = true;
  }

  int dir_ = -1;
  int fd_ = -1;
  char name_[32] = "";
  bool named_ = false;    // the file has the temporary name name_ in the folder
  bool guarded_ = false;  // signals remove name_
};

// Follows symbolic links in the last part of path, as opening it would: path becomes the name
// of the file they lead to, which need not exist (a dangling link leads to the file it names).
// False with errno set when a link cannot be read or there are more than 40 in a row.
bool followLinks(std::string& path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return true;
    std::vector<char> text(info.st_size > 0 ? static_cast<size_t>(info.st_size) + 1 : 4096);
    ssize_t length = ::readlink(path.c_str(), text.data(), text.size());
    if (length <= 0) return false;
    std::string link(text.data(), static_cast<size_t>(length));
    size_t slash = path.rfind('/');
    if (link[0] != '/' && slash != std::string::npos) link = path.substr(0, slash + 1) + link;
    path = std::move(link);
  }
  errno = ELOOP;
  return false;
}

// Writes the chosen log lines to path: into a temporary file in the same folder, synced and
// renamed over the target only when complete, so that a failure at any point leaves what was
// there before. A target that is a symbolic link is followed: the file it names is replaced and
// the link stays. A target the user may not write is refused. A replaced file keeps its
// permissions, never its set-user-ID and set-group-ID bits, and its owner and group where the
// process may give them. On failure sets *error and returns false.
bool writeScript(const std::string& path, const CommandLog& log, size_t count, bool filter,
                 std::string* error) {
  auto fail = [&](int code) {
    if (error != nullptr) *error = std::strerror(code);
    return false;
  };
  // A name with a NUL byte names no file; cut at the NUL it would name another one.
  if (path.find('\0') != std::string::npos) return fail(EINVAL);
  std::string target = path;
  if (!followLinks(target)) return fail(errno);
  struct stat info;
  const bool replacesFile = ::stat(target.c_str(), &info) == 0 && S_ISREG(info.st_mode);
  if (replacesFile && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
    return fail(errno);
  }
  mode_t mode;
  if (replacesFile) {
    mode = info.st_mode & 0777;
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  size_t slash = target.rfind('/');
  std::string folder = slash == std::string::npos ? "." : target.substr(0, slash == 0 ? 1 : slash);

  ScriptFile file;
  if (!file.create(folder, mode)) return fail(errno);
  if (!writeLog(file.fd(), log, count, filter)) return fail(errno);
  if (replacesFile && (info.st_uid != ::geteuid() || info.st_gid != ::getegid())) {
    // Only a privileged process may give the file away; anyone may keep a group they are in.
    if (::fchown(file.fd(), info.st_uid, info.st_gid) != 0) ::fchown(file.fd(), -1, info.st_gid);
  }
  // The mode again: creation applied the umask, and a change of owner may clear bits.
  if (::fchmod(file.fd(), mode) != 0 || ::fsync(file.fd()) != 0) return fail(errno);
  if (!file.commit(target)) return fail(errno);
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

void DBEngine::insertRelation(const std::string& name, const Relation& rows) {
  if (rows.getSize() == 0) return;
  int count = rows.rowCount();
  std::vector<Relation*> targets = relationsNamed(name);
  std::vector<int> before;
  before.reserve(targets.size());
  for (Relation* t : targets) before.push_back(t->rowCount());
  try {
    for (Relation* t : targets) {
      if (t->getSize() != rows.getSize()) {
        for (int r = 0; r < count; ++r) {
          checkInterrupt();  // millions of lines of output can be stopped too
          std::cout << kSizesDoNotMatch;
        }
        continue;
      }
      std::vector<Attribute>& columns = t->mutableColumns();
      for (size_t c = 0; c < columns.size(); ++c) {
        checkInterrupt();
        columns[c].appendCells(rows.column(static_cast<int>(c)), count);
      }
    }
  } catch (...) {
    for (size_t i = 0; i < targets.size(); ++i) {
      for (Attribute& column : targets[i]->mutableColumns()) column.truncate(before[i]);
    }
    throw;
  }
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
  return writeScript(kSaveFile, commands, commands.size(), false, nullptr);
}

bool DBEngine::save(const std::string& name, std::string* error) {
  size_t count = commands.empty() ? 0 : commands.size() - 1;
  return writeScript(name + kScriptExtension, commands, count, true, error);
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
    std::cout << kRenameCount;
    endProcess(1);
  }
  // Each step finds its column by the current names, so a new name that equals a later old
  // name is renamed again by that later step.
  std::vector<std::string> oldNames = relation.getAttributeNames();
  for (size_t i = 0; i < names.size(); ++i) relation.renameAttribute(oldNames[i], names[i]);
}

namespace {

// Positions of the rows of second that a union adds after the rows of first: those equal to no
// row of first and to no earlier row of second.
std::vector<int> rowsAddedByUnion(const Relation& first, const Relation& second) {
  std::vector<uint64_t> firstHashes = rowHashes(first);
  std::vector<uint64_t> secondHashes = rowHashes(second);
  size_t m = firstHashes.size();
  size_t n = secondHashes.size();
  RowSet held(first, second, m + n);
  for (size_t i = 0; i < m; ++i) {
    if ((i & 0xFFFF) == 0) checkInterrupt();
    if (i + kPrefetchDistance < m) held.prefetch(firstHashes[i + kPrefetchDistance]);
    held.insert(0, static_cast<int>(i), firstHashes[i]);
  }
  std::vector<int> added;
  for (size_t j = 0; j < n; ++j) {
    if ((j & 0xFFFF) == 0) checkInterrupt();
    if (j + kPrefetchDistance < n) held.prefetch(secondHashes[j + kPrefetchDistance]);
    if (held.insert(1, static_cast<int>(j), secondHashes[j])) added.push_back(static_cast<int>(j));
  }
  return added;
}

void appendRows(Attribute& to, const Attribute& from, const std::vector<int>& rows) {
  for (int row : rows) to.appendCell(from.cell(row));
}

}  // namespace

Relation DBEngine::setUnion(const Relation& first, const Relation& second) {
  if (!unionCompatible(first, second)) {
    std::cout << kUnionIncompatible;
    return first;
  }
  std::vector<int> added = rowsAddedByUnion(first, second);
  Relation result = first.emptyCopy(kTemp);
  std::vector<Attribute>& columns = result.mutableColumns();
  for (size_t c = 0; c < columns.size(); ++c) {
    checkInterrupt();
    const Attribute& from = first.column(static_cast<int>(c));
    columns[c].reserveCells(static_cast<size_t>(from.getSize()) + added.size());
    columns[c].appendCells(from, from.getSize());
    appendRows(columns[c], second.column(static_cast<int>(c)), added);
  }
  return result;
}

Relation DBEngine::setUnion(Relation&& first, const Relation& second) {
  if (!unionCompatible(first, second)) {
    std::cout << kUnionIncompatible;
    return std::move(first);
  }
  std::vector<int> added = rowsAddedByUnion(first, second);
  first.setTableName(kTemp);
  std::vector<Attribute>& columns = first.mutableColumns();
  for (size_t c = 0; c < columns.size(); ++c) {
    checkInterrupt();
    columns[c].reserveCells(static_cast<size_t>(columns[c].getSize()) + added.size());
    appendRows(columns[c], second.column(static_cast<int>(c)), added);
  }
  return std::move(first);
}

namespace {

// One flag per row of first: set when no row of second equals it.
std::vector<char> rowsNotIn(const Relation& first, const Relation& second) {
  std::vector<uint64_t> secondHashes = rowHashes(second);
  size_t n = secondHashes.size();
  RowSet removed(second, first, n);
  for (size_t j = 0; j < n; ++j) {
    if ((j & 0xFFFF) == 0) checkInterrupt();
    if (j + kPrefetchDistance < n) removed.prefetch(secondHashes[j + kPrefetchDistance]);
    removed.insert(0, static_cast<int>(j), secondHashes[j]);
  }
  std::vector<uint64_t> firstHashes = rowHashes(first);
  size_t m = firstHashes.size();
  std::vector<char> keep(m);
  for (size_t i = 0; i < m; ++i) {
    if ((i & 0xFFFF) == 0) checkInterrupt();
    if (i + kPrefetchDistance < m) removed.prefetch(firstHashes[i + kPrefetchDistance]);
    keep[i] = !removed.contains(1, static_cast<int>(i), firstHashes[i]);
  }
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
  return gatherRows(first, rows, kTemp);
}

Relation DBEngine::setDiff(Relation&& first, const Relation& second) {
  if (!unionCompatible(first, second)) {
    std::cout << kDiffIncompatible;
    return std::move(first);
  }
  std::vector<char> keep = rowsNotIn(first, second);
  first.setTableName(kTemp);
  for (Attribute& column : first.mutableColumns()) column.keepCells(keep);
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
