#include "storage/DBEngine.h"

#include <fcntl.h>
#if defined(DBMS_HAVE_ZSTD)
#include <zstd.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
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
#include "storage/RowSet.h"

namespace {

const size_t kLogBlock = 128 << 10;  // bytes of log records compressed together
#if defined(DBMS_HAVE_ZSTD)
const int kLogLevel = 1;             // zstd's fastest regular level
#endif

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
// Command log

#if defined(DBMS_HAVE_ZSTD)
namespace {

template <typename Context>
Context* contextOf(std::shared_ptr<void>& kept, Context* (*create)(), size_t (*release)(Context*)) {
  if (kept == nullptr) {
    Context* made = create();
    if (made == nullptr) throw std::bad_alloc();
    kept = std::shared_ptr<void>(made, [release](void* c) { release(static_cast<Context*>(c)); });
  }
  return static_cast<Context*>(kept.get());
}

}  // namespace
#endif

namespace {

// Writes length as a base-128 varint at out; returns the bytes written (at most 10).
inline size_t putLength(char* out, size_t length) {
  size_t used = 0;
  for (size_t n = length;; n >>= 7) {
    out[used++] = static_cast<char>((n & 0x7F) | (n >= 0x80 ? 0x80 : 0));
    if (n < 0x80) return used;
  }
}

// The bytes a and b have in common from their start, up to limit; eight at a time.
inline size_t sharedPrefix(const char* a, const char* b, size_t limit) {
  size_t n = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; n + 8 <= limit; n += 8) {
      uint64_t x, y;
      std::memcpy(&x, a + n, 8);
      std::memcpy(&y, b + n, 8);
      if (x != y) return n + static_cast<size_t>(std::countr_zero(x ^ y) / 8);
    }
  }
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

// A hash of a short text, eight bytes at a time; a text of eight bytes or more ends with the
// eight bytes that end it, read again in part.
inline uint64_t textHash(const char* text, size_t length) {
  uint64_t hash = 0x9E3779B97F4A7C15u ^ length;
  uint64_t last = 0;
  if (length >= 8) {
    const char* end = text + length;
    for (; end - text > 8; text += 8) {
      uint64_t word;
      std::memcpy(&word, text, 8);
      hash = (hash ^ word) * 0xFF51AFD7ED558CCDu;
      hash ^= hash >> 29;
    }
    std::memcpy(&last, end - 8, 8);
  } else {
    for (size_t k = 0; k < length; ++k) last = last << 8 | static_cast<unsigned char>(text[k]);
  }
  hash = (hash ^ last) * 0xC4CEB9FE1A85EC53u;
  return hash ^ (hash >> 32);
}

}  // namespace

// The streams of a block, from its records in turn: for each line a header of lengths (the
// bytes it shares with the start of the line before it in the block, then its next word up to
// the first blank, then the rest of it as the number of an earlier line's equal rest, from 1,
// or 0 and its length for a rest not seen before in the block), then every line's word, then
// every new rest. Lines of a script mostly repeat the one before up to a varying value, and
// their rests repeat each other: so laid out, zstd compresses a block of them several times as
// fast as the lines in turn, and smaller.
void CommandLog::layOutCurrent(Block& block) {
  const std::string_view records = current_;
  // A header holds three lengths no longer than its line's, each in at most its record's
  // length prefix, and a number below the count of lines, in at most five bytes.
  char* const streams = codec_.streams.room(3 * records.size() + 5 * currentStarts_.size());
  char* const words = codec_.words.room(records.size());
  char* const rests = codec_.rests.room(records.size());
  std::vector<std::pair<uint32_t, uint32_t>>& distinct = codec_.distinct;
  std::vector<uint32_t>& table = codec_.table;
  distinct.clear();
  distinct.reserve(currentStarts_.size());
  const size_t slots = std::bit_ceil(2 * currentStarts_.size());
  table.assign(slots, 0);
  size_t headerUsed = 0, wordsUsed = 0, restsUsed = 0;
  const char* previous = nullptr;
  size_t previousLength = 0;
  for (size_t at = 0; at < records.size();) {
    const size_t length = readLength(records, at);
    const char* line = records.data() + at;
    at += length;
    const size_t shared = sharedPrefix(previous, line, std::min(previousLength, length));
    const char* tail = line + shared;
    const size_t tailLength = length - shared;
    const void* blank = tailLength > 0 ? std::memchr(tail, ' ', tailLength) : nullptr;
    const size_t word = blank != nullptr ? static_cast<const char*>(blank) - tail : tailLength;
    headerUsed += putLength(streams + headerUsed, shared);
    headerUsed += putLength(streams + headerUsed, word);
    std::memcpy(words + wordsUsed, tail, word);
    wordsUsed += word;
    const char* rest = tail + word;
    const size_t restLength = tailLength - word;
    size_t slot = textHash(rest, restLength) & (slots - 1);
    for (;; slot = (slot + 1) & (slots - 1)) {
      const uint32_t number = table[slot];
      if (number == 0) break;
      const auto [offset, size] = distinct[number - 1];
      if (size == restLength && std::memcmp(rests + offset, rest, restLength) == 0) break;
    }
    if (table[slot] != 0) {
      headerUsed += putLength(streams + headerUsed, table[slot]);
    } else {
      headerUsed += putLength(streams + headerUsed, 0);
      headerUsed += putLength(streams + headerUsed, restLength);
      distinct.emplace_back(static_cast<uint32_t>(restsUsed), static_cast<uint32_t>(restLength));
      table[slot] = static_cast<uint32_t>(distinct.size());
      std::memcpy(rests + restsUsed, rest, restLength);
      restsUsed += restLength;
    }
    previous = line;
    previousLength = length;
  }
  std::memcpy(streams + headerUsed, words, wordsUsed);
  std::memcpy(streams + headerUsed + wordsUsed, rests, restsUsed);
  block.headerBytes = static_cast<uint32_t>(headerUsed);
  block.wordBytes = static_cast<uint32_t>(wordsUsed);
  block.streamsSize = static_cast<uint32_t>(headerUsed + wordsUsed + restsUsed);
}

void CommandLog::sealCurrent() {
  Block block;
  block.firstLine = count_ - currentStarts_.size();
  block.rawSize = static_cast<uint32_t>(current_.size());
#if defined(DBMS_HAVE_ZSTD)
  layOutCurrent(block);
  const char* const streams = codec_.streams.bytes.get();
  // The frame is written into a buffer kept from block to block and copied out at its size.
  const size_t bound = ZSTD_compressBound(block.streamsSize);
  char* const frame = codec_.frame.room(std::max(bound, ZSTD_compressBound(2 * kLogBlock)));
  ZSTD_CCtx* context = contextOf(codec_.compression, ZSTD_createCCtx, ZSTD_freeCCtx);
  size_t packed = ZSTD_compressCCtx(context, frame, bound, streams, block.streamsSize, kLogLevel);
  if (ZSTD_isError(packed)) throw std::bad_alloc();
  // Records that do not shrink are kept as they are.
  if (packed < current_.size()) {
    block.compressed.assign(frame, packed);
    block.isFrame = true;
  } else {
    block.compressed = current_;
  }
#else
  block.compressed = current_;
#endif
  blocks_.push_back(std::move(block));
  current_.clear();
  currentStarts_.clear();
}

std::string_view CommandLog::append(std::string_view line) {
  char prefix[10];
  const size_t prefixLength = putLength(prefix, line.size());
  const size_t record = prefixLength + line.size();
  // A record that would overflow the block seals it first; one longer than a block gets a
  // block of its own. Every allocation happens before the log changes.
  if (!current_.empty() && current_.size() + record > kLogBlock) {
    if (blocks_.size() == blocks_.capacity()) blocks_.reserve(2 * blocks_.size() + 16);
    sealCurrent();
  }
  if (current_.capacity() < current_.size() + record) {
    current_.reserve(std::max(kLogBlock, current_.size() + record));
  }
  currentStarts_.reserve(currentStarts_.size() + 1);
  lookupBlock_ = SIZE_MAX;
  currentStarts_.push_back(static_cast<uint32_t>(current_.size()));
  current_.append(prefix, prefixLength);
  current_.append(line.data(), line.size());
  ++count_;
  bytes_ += line.size() + 1;
  return std::string_view(current_.data() + current_.size() - line.size(), line.size());
}

void CommandLog::dropLast() {
  if (count_ == 0) return;
  if (currentStarts_.empty()) {
    // The newest line was sealed into a block: the block becomes the current records again.
    Block& last = blocks_.back();
    std::string records;
    expand(last, records);
    std::vector<uint32_t> starts;
    for (size_t at = 0; at < records.size();) {
      starts.push_back(static_cast<uint32_t>(at));
      size_t length = readLength(records, at);
      at += length;
    }
    current_.swap(records);
    currentStarts_.swap(starts);
    blocks_.pop_back();
  }
  size_t at = currentStarts_.back();
  bytes_ -= readLength(current_, at) + 1;
  current_.resize(currentStarts_.back());
  currentStarts_.pop_back();
  --count_;
  lookupBlock_ = SIZE_MAX;
}

size_t CommandLog::readLength(std::string_view records, size_t& at) {
  size_t length = 0;
  for (int shift = 0;; shift += 7) {
    unsigned char byte = static_cast<unsigned char>(records[at++]);
    length |= static_cast<size_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) return length;
  }
}

void CommandLog::expand(const Block& block, std::string& out) const {
#if defined(DBMS_HAVE_ZSTD)
  if (!block.isFrame) {
    out = block.compressed;
    return;
  }
  char* const streams = codec_.streams.room(block.streamsSize);
  ZSTD_DCtx* context = contextOf(codec_.decompression, ZSTD_createDCtx, ZSTD_freeDCtx);
  size_t got = ZSTD_decompressDCtx(context, streams, block.streamsSize, block.compressed.data(),
                                   block.compressed.size());
  assert(got == block.streamsSize);
  (void)got;
  // The records again, line by line from the three streams (see layOutCurrent).
  out.resize(block.rawSize);
  char* const records = out.data();
  const std::string_view header(streams, block.headerBytes);
  const char* word = streams + block.headerBytes;
  const char* rest = word + block.wordBytes;
  std::vector<std::pair<uint32_t, uint32_t>>& distinct = codec_.distinct;  // rests in records
  distinct.clear();
  size_t used = 0;
  const char* previous = nullptr;  // the line before, in out
  for (size_t at = 0; at < header.size();) {
    const size_t shared = readLength(header, at);
    const size_t wordLength = readLength(header, at);
    const size_t number = readLength(header, at);
    const size_t restLength = number != 0 ? distinct[number - 1].second : readLength(header, at);
    used += putLength(records + used, shared + wordLength + restLength);
    char* line = records + used;
    if (shared > 0) std::memcpy(line, previous, shared);
    std::memcpy(line + shared, word, wordLength);
    char* lineRest = line + shared + wordLength;
    if (number != 0) {
      std::memcpy(lineRest, records + distinct[number - 1].first, restLength);
    } else {
      std::memcpy(lineRest, rest, restLength);
      rest += restLength;
      distinct.emplace_back(static_cast<uint32_t>(lineRest - records),
                            static_cast<uint32_t>(restLength));
    }
    used += shared + wordLength + restLength;
    word += wordLength;
    previous = line;
  }
  assert(used == block.rawSize);
#else
  out = block.compressed;
#endif
}

std::string_view CommandLog::operator[](size_t i) const {
  std::string_view records;
  size_t first;
  if (i >= count_ - currentStarts_.size()) {
    records = current_;
    first = count_ - currentStarts_.size();
  } else {
    // The last block whose first line is at or before i.
    size_t lo = 0, hi = blocks_.size();
    while (hi - lo > 1) {
      size_t mid = (lo + hi) / 2;
      (blocks_[mid].firstLine <= i ? lo : hi) = mid;
    }
    if (lookupBlock_ != lo) {
      expand(blocks_[lo], lookup_);
      lookupBlock_ = lo;
    }
    records = lookup_;
    first = blocks_[lo].firstLine;
  }
  size_t at = 0;
  for (size_t k = first;; ++k) {
    size_t length = readLength(records, at);
    if (k == i) return records.substr(at, length);
    at += length;
  }
}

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
  // first and to no earlier row of second. The counts are added as size_t, since two relations
  // may hold more rows together than an int counts.
  std::vector<int> added;
  {
    const size_t rows = static_cast<size_t>(first.rowCount());
    RowSet held(first, second, rows + static_cast<size_t>(second.rowCount()));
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

// The recorders alive, so that ending the process writes them: a process ends by exit, which
// destroys no engine.
std::vector<StatementTimes*>& liveRecorders() {
  static std::vector<StatementTimes*> live;
  return live;
}

void writeLiveRecorders() {
  for (StatementTimes* times : liveRecorders()) times->write();
}

int64_t steadyNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

StatementTimes::StatementTimes() : on_(!hooks().statementTimesPath.empty()) {
  if (!on_) return;
  // The list is made before the handler is registered, so that it outlives the handler's run.
  std::vector<StatementTimes*>& live = liveRecorders();
  static const bool registered = std::atexit(writeLiveRecorders) == 0;
  (void)registered;
  live.push_back(this);
}

StatementTimes::~StatementTimes() {
  if (!on_) return;
  write();
  std::vector<StatementTimes*>& live = liveRecorders();
  live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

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
