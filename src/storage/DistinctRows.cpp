/*
 * Keeps a set of distinct rows drawn from several relations, in one open-addressed table of 64-bit
 * slots. setUp unifies the columns' codes over the sources, choosePacking decides whether a whole
 * row fits one 63-bit key, and the table is then sized once for the held sources. addRows inserts
 * a held source's rows and holds asks which rows of a source are present. Both walk the rows in
 * blocks of keys or hashes, and either probe the table directly or, when a packed table is large,
 * go through partitionedPass. The sources are referred to, not copied, so they must stay unchanged
 * meanwhile.
 */
#include "storage/DistinctRows.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <new>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "base/Hooks.h"
#include "base/Process.h"
#include "storage/RowHash.h"

using rowhash::hashText;
using rowhash::hashValue;
using rowhash::kHashBlock;
using rowhash::kPrefetchDistance;
using rowhash::mix;

namespace {

// A slot of an unpacked table has the upper half of the row's hash as a tag over the row's
// reference + 1. The tag rejects most unequal rows without reading their cells.
constexpr uint64_t kTagBits = 0xFFFFFFFF00000000ull;
constexpr uint64_t kRefBits = 0x00000000FFFFFFFFull;
// Set in each packed key, so that a key of zero fields still differs from 0, the empty slot.
// partitionedPass also clears it in its key buffer to mark a row.
constexpr uint64_t kKeyBit = uint64_t{1} << 63;
// Tables of packed keys with more slots than hooks().partitionFrom (by default 32 MB, what the
// cache shared by all cores holds; a smaller table is not cut, as the buffer of keys a partitioned
// pass needs would add to the peak memory of a difference) are partitioned, into tables of about
// kPartitionSlots slots each (256 KB, well within a core's own cache; fewer where a test lowers
// the bound), at most 2^kMaxPartitionBits of them, so that scattering keys to them stays a few
// streams of writes.
constexpr size_t kPartitionSlots = size_t{1} << 15;
constexpr unsigned kMaxPartitionBits = 11;

}  // namespace

// Only the first heldSources sources may be given to addRows, as the table has room for their rows
// alone; the others can only be asked about. A number beyond the sources counts as all of them.
DistinctRows::DistinctRows(std::vector<const Relation*> sources, size_t heldSources)
    : sources_(std::move(sources)),
      rowLists_(sources_.size(), nullptr),
      heldSources_(std::min(heldSources, sources_.size())) {
  setUp();
}

// Holds only the listed rows of one relation. The list is kept by pointer, so it must outlive this
// object.
DistinctRows::DistinctRows(const Relation& source, const std::vector<int>& rows)
    : sources_{&source}, rowLists_{&rows}, heldSources_(1) {
  setUp();
}

void DistinctRows::setUp() {
  uint64_t refs = 0;
  uint64_t heldRows = 0;
  for (size_t s = 0; s < sources_.size(); ++s) {
    firstRef_.push_back(refs);
    // References number the rows of the whole relation even when a row list picks a few, because a
    // slot must lead back to the relation's own row number.
    refs += static_cast<uint64_t>(sources_[s]->rowCount());
    if (s < heldSources_) heldRows += rowsOf(s);
  }
  // A slot keeps reference + 1 in its lower half.
  if (refs >= kRefBits) throw std::bad_alloc();

  const size_t columns = sources_.empty() ? 0 : static_cast<size_t>(sources_[0]->getSize());
  columns_.resize(columns);
  for (size_t c = 0; c < columns; ++c) {
    Column& column = columns_[c];
    // A column is treated as integer or coded only if it is so in each source; one source that
    // differs sends all of them down the slower path, so that equal cells are hashed by one rule.
    column.integers = column.codes = true;
    for (const Relation* source : sources_) {
      column.integers = column.integers && source->column(static_cast<int>(c)).isInteger();
      column.codes = column.codes && source->column(static_cast<int>(c)).coded();
    }
    if (!column.codes) continue;
    std::unordered_map<std::string_view, int32_t> ids;
    ids.reserve(256);
    for (const Relation* source : sources_) {
      const Attribute& cells = source->column(static_cast<int>(c));
      std::vector<int32_t>& commonId = column.commonId.emplace_back(cells.entryCount());
      std::vector<uint64_t>& entryHash = column.entryHash.emplace_back(cells.entryCount());
      for (size_t e = 0; e < cells.entryCount(); ++e) {
        // Codes are private to a relation, so each distinct text gets one id across the sources,
        // in order of first appearance. With entries "a", "b" in the first source and "b", "c" in
        // the second, the ids are 0, 1 and 1, 2.
        commonId[e] = ids.try_emplace(cells.entryText(e), static_cast<int32_t>(ids.size())).first->second;
        // The same rule as mixColumn applies to uncoded integer cells: by value when canonical,
        // otherwise by text. Hashing each entry once here leaves only a look-up per row.
        entryHash[e] = column.integers && cells.entryCanonical(e) ? hashValue(cells.entryValue(e))
                                                                  : hashText(cells.entryText(e));
      }
    }
    column.ids = ids.size();
  }
  choosePacking();

  // Every row added may be new: slotsFor leaves room for all of them.
  const size_t partitionFrom = hooks().partitionFrom;
  // Only packed tables are partitioned, since partitionedPass compares bare keys and never goes
  // back to the rows.
  if (packed_ && slotsFor(heldRows) > partitionFrom) {
    const size_t partitionSlots = std::clamp<size_t>(partitionFrom / 16, 1, kPartitionSlots);
    partBits_ = 1;  // from here on slotsFor counts as for partitioned tables
    // For example, 2^23 slots over 2^15 a partition give 256, whose bit width 9 makes 512
    // partitions of about 2^14 slots each.
    partBits_ = std::clamp<unsigned>(std::bit_width(slotsFor(heldRows) / partitionSlots), 1, kMaxPartitionBits);
  }
  const size_t slots = slotsFor(heldRows);
  // The zeros give partStart_ its final length, from which the counts below are sized; the real
  // starts replace them once the rows are counted. Unpartitioned, it stays as one partition from 0
  // to slots.
  partStart_.assign(size_t{1} << partBits_, 0);
  partStart_.push_back(slots);
  if (partBits_ > 0) {
    for (size_t s = 0; s < sources_.size(); ++s) {
      std::vector<uint32_t>& counts = partRows_.emplace_back(partStart_.size() - 1, 0);
      // Counts how many rows of each source fall in each partition. No prefetching here, as slots_
      // is not allocated yet.
      forEachRow<false>(s, [&](size_t, uint64_t key) { ++counts[partitionOf(mixed(key))]; });
    }
    size_t start = 0;
    for (size_t p = 0; p + 1 < partStart_.size(); ++p) {
      uint64_t rows = 0;
      // Sources that are only asked about take no slots, so they are left out of the size.
      for (size_t s = 0; s < heldSources_; ++s) rows += partRows_[s][p];
      partStart_[p] = start;
      start += slotsFor(rows);
    }
    partStart_.back() = start;
  }
  slots_ = rowhash::SlotArray(partStart_.back());
  checkInvariants();
}

// Gives each column a bit field in a 63-bit key: a coded column takes the bit width of its number
// of ids, an integer column 32 bits. A column of 5 ids and an integer column take 3 + 32 = 35 bits
// and pack; two integer columns need 64 and do not. Distinct rows then have distinct keys, so
// comparing keys replaces comparing cells.
void DistinctRows::choosePacking() {
  packed_ = !columns_.empty();
  unsigned width = 0;
  for (size_t c = 0; c < columns_.size() && packed_; ++c) {
    Column& column = columns_[c];
    column.shift = width;
    if (column.codes) {
      width += static_cast<unsigned>(std::bit_width(column.ids));
      continue;
    }
    // Canonical integers only: a cell that is not canonical has no field of its own.
    packed_ = column.integers;
    for (const Relation* source : sources_) {
      const Attribute& cells = source->column(static_cast<int>(c));
      if (cells.numeric()) continue;  // every cell canonical, by what a numeric column is
      for (size_t e = 0; e < cells.entryCount() && packed_; ++e) packed_ = cells.entryCanonical(e);
    }
    width += 32;
  }
  if (width > 63) packed_ = false;
  if (!packed_) return;
  for (Column& column : columns_) {
    if (!column.codes) continue;
    for (const std::vector<int32_t>& ids : column.commonId) {
      std::vector<uint64_t>& fields = column.fields.emplace_back(ids.size());
      // Shifting the ids beforehand lets packKeys add a coded cell with a single look-up and OR.
      for (size_t e = 0; e < ids.size(); ++e) fields[e] = static_cast<uint64_t>(ids[e]) << column.shift;
    }
  }
}

#ifndef NDEBUG
// With sampleRows it also walks the whole table, counting the occupied slots against count_, and
// looks up a spread of them again: with 100 rows the step is 3, so 34 are checked.
void DistinctRows::checkInvariants(bool sampleRows) const {
  assert(firstRef_.size() == sources_.size() && heldSources_ <= sources_.size());
  assert(rowLists_.size() == sources_.size());
  uint64_t refs = 0;
  uint64_t heldRows = 0;
  for (size_t s = 0; s < sources_.size(); ++s) {
    assert(firstRef_[s] == refs);
    refs += static_cast<uint64_t>(sources_[s]->rowCount());
    if (s < heldSources_) heldRows += rowsOf(s);
    assert(static_cast<size_t>(sources_[s]->getSize()) == columns_.size());
  }
  assert(refs < kRefBits && count_ <= heldRows);
  assert(partStart_.size() == (size_t{1} << partBits_) + 1 && partStart_.front() == 0);
  assert(partStart_.back() == slots_.size() && slots_.size() >= slotsFor(heldRows));
  assert(partBits_ == 0 || (packed_ && partRows_.size() == sources_.size()));
  for (size_t p = 0; p + 1 < partStart_.size(); ++p) {
    uint64_t rows = 0;
    for (size_t s = 0; s < heldSources_ && partBits_ > 0; ++s) rows += partRows_[s][p];
    assert(partBits_ == 0 || partStart_[p + 1] - partStart_[p] == slotsFor(rows));
  }
  for (size_t c = 0; c < columns_.size(); ++c) {
    const Column& column = columns_[c];
    if (!column.codes) continue;
    assert(column.commonId.size() == sources_.size());
    for (size_t s = 0; s < sources_.size(); ++s) {
      const Attribute& cells = sources_[s]->column(static_cast<int>(c));
      assert(cells.coded() && column.commonId[s].size() == cells.entryCount());
      // The same id for the same text: each entry against the first source's entries.
      const Attribute& base = sources_[0]->column(static_cast<int>(c));
      for (size_t e = 0; e < cells.entryCount(); ++e) {
        const int found = base.findCode(cells.entryText(e));
        assert(found == -1 ? column.commonId[s][e] >= static_cast<int32_t>(base.entryCount())
                           : column.commonId[s][e] == column.commonId[0][static_cast<size_t>(found)]);
      }
    }
  }
  if (!sampleRows) return;
  const size_t step = std::max<size_t>(1, count_ / 32);
  size_t taken = 0;
  for (size_t slot = 0; slot < slots_.size(); ++slot) {
    const uint64_t word = slots_[slot];
    if (word == 0 || taken++ % step != 0) continue;
    bool found = false;
    if (packed_) {
      // A key has its top bit set, and is found where it is.
      assert((word >> 63) == 1);
      // For packed keys probe ignores the source and row, so zeros do.
      assert(probe(0, 0, word, found) == slot && found);
      continue;
    }
    const uint64_t ref = (word & kRefBits) - 1;
    const size_t source = sourceOf(ref);
    const size_t row = static_cast<size_t>(ref - firstRef_[source]);
    const uint64_t hash = hashRow(source, row);
    assert((hash & kTagBits) == (word & kTagBits));
    assert(probe(source, row, hash, found) == slot && found);
  }
  assert(taken == count_);
}
#endif

// Folds one column into the hashes of a block of rows. Working column by column settles the kind
// of column once per block, not once per cell. A row's hash depends on its own cells only, so
// hashRow gets the same value from a block of one.
template <typename Rows>
void DistinctRows::mixColumn(size_t source, size_t c, Rows rows, size_t count,
                             uint64_t* hashes) const {
  const Column& column = columns_[c];
  const Attribute& cells = sources_[source]->column(static_cast<int>(c));
  if (column.codes) {
    const uint64_t* entryHash = column.entryHash[source].data();
    for (size_t k = 0; k < count; ++k) {
      hashes[k] = mix(hashes[k], entryHash[cells.code(rows[k])]);
    }
  } else if (column.integers) {
    for (size_t k = 0; k < count; ++k) {
      const int row = rows[k];
      const uint64_t h = cells.canonical(row) ? hashValue(cells.value(row)) : hashText(cells.cell(row).view());
      hashes[k] = mix(hashes[k], h);
    }
  } else {
    for (size_t k = 0; k < count; ++k) {
      hashes[k] = mix(hashes[k], hashText(cells.cell(rows[k]).view()));
    }
  }
}

// Builds the key of each row in the block from the fields laid out by choosePacking. With a coded
// column of 3 bits first, id 2 and integer 5 give 5 << 3 | 2 = 42 below the top bit.
template <typename Rows>
void DistinctRows::packKeys(size_t source, Rows rows, size_t count, uint64_t* keys) const {
  std::fill(keys, keys + count, uint64_t{1} << 63);
  for (size_t c = 0; c < columns_.size(); ++c) {
    const Column& column = columns_[c];
    const Attribute& cells = sources_[source]->column(static_cast<int>(c));
    if (column.codes) {
      const uint64_t* fields = column.fields[source].data();
      for (size_t k = 0; k < count; ++k) keys[k] |= fields[cells.code(rows[k])];
    } else {
      for (size_t k = 0; k < count; ++k) {
        // Narrowing to 32 unsigned bits first keeps a negative value inside its field; widened
        // directly, its sign bits would overwrite the fields above.
        const uint32_t value = static_cast<uint32_t>(cells.value(rows[k]));
        keys[k] |= static_cast<uint64_t>(value) << column.shift;
      }
    }
  }
}

uint64_t DistinctRows::hashRow(size_t source, size_t row) const {
  uint64_t hash = rowhash::kSeed;
  for (size_t c = 0; c < columns_.size(); ++c) mixColumn(source, c, Run{row}, 1, &hash);
  return hash;
}

// Compares coded cells by common id, as the codes of two relations cannot be compared with each
// other. Rows without columns are all equal.
bool DistinctRows::equal(size_t sourceA, size_t rowA, size_t sourceB, size_t rowB) const {
  const int a = static_cast<int>(rowA);
  const int b = static_cast<int>(rowB);
  for (size_t c = 0; c < columns_.size(); ++c) {
    const Column& column = columns_[c];
    const Attribute& ca = sources_[sourceA]->column(static_cast<int>(c));
    const Attribute& cb = sources_[sourceB]->column(static_cast<int>(c));
    if (column.codes) {
      if (column.commonId[sourceA][ca.code(a)] != column.commonId[sourceB][cb.code(b)]) return false;
      continue;
    }
    if (!rowhash::sameCell(ca, a, cb, b, column.integers)) return false;
  }
  return true;
}

// Scanning from the end skips empty sources, which share their first reference with the next one:
// with starts 0, 5, 5, reference 5 belongs to the third source. The first start is 0, so the scan
// ends.
size_t DistinctRows::sourceOf(uint64_t ref) const {
  size_t source = sources_.size() - 1;
  while (firstRef_[source] > ref) --source;
  return source;
}

// Returns the slot of the equal row, or the empty slot where it would go. The search wraps round
// within the row's partition and ends only at a match or an empty slot, so it relies on slotsFor
// leaving some slots empty.
inline size_t DistinctRows::probe(size_t source, size_t row, uint64_t hash, bool& found) const {
  const uint64_t tag = hash & kTagBits;
  const size_t p = partitionOf(mixed(hash));
  const size_t begin = partStart_[p];
  const size_t end = partStart_[p + 1];
  for (size_t slot = homeOf(hash);; slot = slot + 1 == end ? begin : slot + 1) {
    const uint64_t word = slots_[slot];
    if (word == 0) {
      found = false;
      return slot;
    }
    if (packed_) {
      if (word != hash) continue;
      found = true;
      return slot;
    }
    if ((word & kTagBits) != tag) continue;
    const uint64_t ref = (word & kRefBits) - 1;
    const size_t heldSource = sourceOf(ref);
    if (equal(heldSource, static_cast<size_t>(ref - firstRef_[heldSource]), source, row)) {
      found = true;
      return slot;
    }
  }
}

// Calls visit with each row's number in its relation, not its place in the row list, and with its
// packed key or hash.
template <bool prefetch, typename Visit>
void DistinctRows::forEachRow(size_t source, Visit visit) const {
  if (const std::vector<int>* list = rowLists_[source]) {
    forEachRowOf<prefetch>(source, list->data(), list->size(), visit);
  } else {
    const size_t rows = static_cast<size_t>(sources_[source]->rowCount());
    forEachRowOf<prefetch>(source, Run{0}, rows, visit);
  }
}

template <bool prefetch, typename Rows, typename Visit>
void DistinctRows::forEachRowOf(size_t source, Rows rows, size_t n, Visit visit) const {
  uint64_t words[kHashBlock];
  for (size_t start = 0; start < n; start += kHashBlock) {
    // Once a block, so that a long pass can be interrupted without a check for each row.
    checkInterrupt();
    const size_t count = std::min(kHashBlock, n - start);
    const Rows block = rows + start;
    if (packed_) {
      packKeys(source, block, count, words);
    } else {
      std::fill(words, words + count, rowhash::kSeed);
      for (size_t c = 0; c < columns_.size(); ++c) mixColumn(source, c, block, count, words);
    }
    for (size_t k = 0; k < count; ++k) {
      // The look-ahead stays inside the block, because the words of the next one are not computed
      // yet. A caller that asks for prefetching needs slots_ allocated.
      if (prefetch && k + kPrefetchDistance < count) {
        __builtin_prefetch(&slots_[homeOf(words[k + kPrefetchDistance])]);
      }
      visit(rowAt(block, k), words[k]);
    }
  }
}

// Works in three steps: scatter the source's keys into a buffer grouped by partition, run each
// group against its own small table, then, if readBack, walk the source again to report in row
// order. done gets true for a row that was added when inserting, or that is held when only asking.
template <typename Done>
void DistinctRows::partitionedPass(size_t source, bool insert, bool readBack, Done done) {
  const size_t partitions = partStart_.size() - 1;
  const std::vector<uint32_t>& counts = partRows_[source];
  std::vector<size_t> cursor(partitions);
  // Each cursor starts where its partition's keys begin: counts of 3, 0 and 2 give 0, 3 and 3.
  for (size_t p = 0, at = 0; p < partitions; at += counts[p], ++p) cursor[p] = at;
  // One buffer serves every pass, sized for the largest source.
  if (keys_.size() == 0) {
    size_t rows = 0;
    for (size_t s = 0; s < sources_.size(); ++s) rows = std::max(rows, rowsOf(s));
    keys_ = rowhash::SlotArray(rows);
  }
  rowhash::SlotArray& keys = keys_;
  forEachRow<false>(source,
                    [&](size_t, uint64_t key) { keys[cursor[partitionOf(mixed(key))]++] = key; });
  const unsigned bits = partBits_;
  for (size_t p = 0, at = 0; p < partitions; ++p) {
    checkInterrupt();
    uint64_t* const table = &slots_[partStart_[p]];
    const size_t slots = partStart_[p + 1] - partStart_[p];
    // Must name the same home slot as homeOf, since probe later looks for the keys this pass
    // places.
    const auto home = [&](uint64_t key) { return rowhash::homeSlot(mixed(key) << bits, slots); };
    // A partition's table is first read here, so its slots are fetched ahead as well.
    for (const size_t end = at + counts[p]; at < end; ++at) {
      if (at + kPrefetchDistance < end) __builtin_prefetch(&table[home(keys[at + kPrefetchDistance])]);
      const uint64_t key = keys[at];
      for (size_t slot = home(key);; slot = slot + 1 == slots ? 0 : slot + 1) {
        const uint64_t word = table[slot];
        // When inserting, a key already present is a duplicate and stays unmarked; when asking, it
        // is the hit to mark. The mark goes in the buffer, never in the table.
        if (word == key) {
          if (!insert) keys[at] = key & ~kKeyBit;
          break;
        }
        if (word == 0) {
          if (insert) {
            table[slot] = key;
            ++count_;
            keys[at] = key & ~kKeyBit;
          }
          break;
        }
      }
    }
  }
  if (!readBack) return;
  for (size_t p = 0, at = 0; p < partitions; at += counts[p], ++p) cursor[p] = at;
  // The rows come in the same order as in the scatter, so the next key of a row's partition is
  // that row's own, and the marks need no row numbers beside them.
  forEachRow<false>(source, [&](size_t row, uint64_t key) {
    done(row, (keys[cursor[partitionOf(mixed(key))]++] & kKeyBit) == 0);
  });
}

// Appends to added, when given, the numbers of the rows that were new, in the order visited; of
// several equal rows only the first counts. Adding a source again adds nothing.
void DistinctRows::addRows(size_t source, std::vector<int>* added) {
  assert(source < heldSources_);
  checkInvariants();
  // Adds a row unless an equal one is held; true when it was added.
  const auto add = [&](size_t row, uint64_t word) {
    bool found;
    const size_t slot = probe(source, row, word, found);
    if (found) return false;
    // The + 1 keeps the slot of reference 0 from reading as empty when its tag is 0 too. For a
    // source starting at 5, row 2 is stored as 8 and read back by probe as reference 7.
    slots_[slot] = packed_ ? word : (word & kTagBits) | (firstRef_[source] + row + 1);
    ++count_;
    return true;
  };
  if (partBits_ > 0) {
    partitionedPass(source, true, added != nullptr, [&](size_t row, bool wasAdded) {
          if (wasAdded && added != nullptr) added->push_back(static_cast<int>(row));
        });
  } else {
    forEachRow<true>(source, [&](size_t row, uint64_t word) {
      if (add(row, word) && added != nullptr) added->push_back(static_cast<int>(row));
    });
  }
  checkInvariants(true);
}

// Gives one flag for each row of the source, true when an equal row has been added, and leaves the
// table as it was. The flags are indexed by row number, so the source must not be limited to a row
// list.
std::vector<char> DistinctRows::holds(size_t source) {
  assert(rowLists_[source] == nullptr);
  checkInvariants();
  std::vector<char> held(static_cast<size_t>(sources_[source]->rowCount()));
  const auto found = [&](size_t row, uint64_t word) {
    bool isHeld;
    probe(source, row, word, isHeld);
    return isHeld;
  };
  if (partBits_ > 0) {
    partitionedPass(source, false, true, [&](size_t row, bool marked) { held[row] = marked; });
  } else {
    forEachRow<true>(source, [&](size_t row, uint64_t word) { held[row] = found(row, word); });
  }
  return held;
}
