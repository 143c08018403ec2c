/*
 * Keeps rows as packed references into their relations in an open-addressed table, so no cell is
 * copied and both relations must outlive the set. The constructor settles how each column pair is
 * treated, and hashing and equality both follow that choice, because rows that compare equal must
 * hash alike. Adding and testing share one path: positions are hashed in blocks, column by column,
 * and each hash goes to insert or contains, which both rely on probe. An insertion may first
 * double the table, which hashes the held rows again from their sources.
 */
#include "storage/RowSet.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <utility>

#include "base/Process.h"
#include "storage/RowHash.h"

using rowhash::hashText;
using rowhash::hashValue;
using rowhash::kHashBlock;
using rowhash::kPrefetchDistance;
using rowhash::kSeed;
using rowhash::mix;

namespace {

// The added 1 keeps row 0 of source 0 from looking like an empty slot: it is stored as 1, and row
// 5 of source 1 as (10 | 1) + 1 = 12. Rows up to 2147483646 stay clear of the hash bits.
inline uint64_t slotWord(uint64_t hash, int source, int row) {
  uint64_t ref = ((static_cast<uint64_t>(row) << 1) | static_cast<uint64_t>(source)) + 1;
  return (hash & 0xFFFFFFFF00000000ull) | ref;
}

}  // namespace

RowSet::RowSet(const Relation& source0, const Relation& source1, size_t expectedRows)
    : sources_{&source0, &source1}, count_(0) {
  const int columns = source0.getSize();
  pairs_.resize(static_cast<size_t>(columns));
  for (int c = 0; c < columns; ++c) {
    const Attribute& a = source0.column(c);
    const Attribute& b = source1.column(c);
    ColumnPair& pair = pairs_[c];
    pair.integers = a.isInteger() && b.isInteger();
    pair.codes = a.coded() && b.coded();
    if (pair.codes) {
      for (size_t e = 0; e < b.entryCount(); ++e) {
        // The map has 256 places, so a coded column must not have more entries. A column paired
        // with itself maps each code to itself, without a look-up by text.
        pair.toSource0[e] = static_cast<int16_t>(&a == &b ? static_cast<int>(e) : a.findCode(b.entryText(e)));
      }
    }
  }
  // The set never holds more rows than its sources have, whatever the caller expects; so the
  // doubling below ends long before it could overflow.
  const size_t sourceRows = static_cast<size_t>(source0.rowCount()) +
                            (&source0 == &source1 ? 0 : static_cast<size_t>(source1.rowCount()));
  expectedRows = std::min(expectedRows, sourceRows);
  // For 100 expected rows the limits tried are 11, 22, 44, 89 and 179, which gives 256 slots.
  size_t capacity = 16;
  while (capacity * 7 / 10 < expectedRows) capacity <<= 1;
  slots_.assign(capacity, 0);
  mask_ = capacity - 1;
  checkInvariants(true);
}

#ifndef NDEBUG
void RowSet::checkInvariants(bool wholeTable) const {
  assert(slots_.size() >= 16 && (slots_.size() & (slots_.size() - 1)) == 0);
  assert(mask_ == slots_.size() - 1);
  assert(count_ * 10 <= slots_.size() * 7);
  const Relation& a = *sources_[0];
  const Relation& b = *sources_[1];
  assert(static_cast<size_t>(a.getSize()) == pairs_.size());
  assert(static_cast<size_t>(b.getSize()) == pairs_.size());
  for (size_t c = 0; c < pairs_.size(); ++c) {
    const ColumnPair& pair = pairs_[c];
    const Attribute& ca = a.column(static_cast<int>(c));
    const Attribute& cb = b.column(static_cast<int>(c));
    assert(pair.integers == (ca.isInteger() && cb.isInteger()));
    if (!pair.codes) continue;
    assert(ca.coded() && cb.coded());
    for (size_t e = 0; e < cb.entryCount(); ++e) {
      const int code = pair.toSource0[e];
      assert(code == -1 || (code >= 0 && static_cast<size_t>(code) < ca.entryCount()));
      if (!wholeTable) continue;
      assert(code == -1 ? ca.findCode(cb.entryText(e)) == -1
                        : ca.entryText(static_cast<size_t>(code)) == cb.entryText(e));
    }
  }
  if (!wholeTable) return;

  // Every taken slot names a row of its source; about 32 of them, spread over the table, are
  // looked up again and must be found at their own slot: on their probe path, and with no
  // equal row before them.
  const size_t step = std::max<size_t>(1, count_ / 32);
  // Counts every taken slot, sampled or not, to be matched with count_ at the end. With 1000 rows
  // the step is 31 and 33 of them are looked up.
  size_t taken = 0;
  for (size_t slot = 0; slot < slots_.size(); ++slot) {
    const uint64_t word = slots_[slot];
    if (word == 0) continue;
    const uint64_t held = (word & 0xFFFFFFFFull) - 1;
    const int source = static_cast<int>(held & 1);
    const int row = static_cast<int>(held >> 1);
    assert(row < sources_[source]->rowCount());
    if (taken++ % step != 0) continue;
    const uint64_t hash = hashRow(source, row);
    assert((hash & 0xFFFFFFFF00000000ull) == (word & 0xFFFFFFFF00000000ull));
    bool found = false;
    assert(probe(source, row, hash, found) == slot && found);
  }
  assert(taken == count_);
}
#endif

void RowSet::mixColumn(int source, size_t c, const int* rows, size_t count, uint64_t* hashes) const {
  const Attribute& column = sources_[source]->column(static_cast<int>(c));
  const bool integers = pairs_[c].integers;
  if (column.coded()) {
    // Each entry is hashed once and rows pick their hash by code. The value equals what the
    // uncoded branches compute for the same cell, so coded and uncoded sources can meet in one
    // table.
    uint64_t entryHash[256];
    for (size_t e = 0; e < column.entryCount(); ++e) {
      // The test is on the pair, not on this column alone: were only one source INTEGER, hashing
      // its 7 by value would miss the equal text "7" in the other.
      entryHash[e] = integers && column.entryCanonical(e) ? hashValue(column.entryValue(e))
                                                           : hashText(column.entryText(e));
    }
    for (size_t k = 0; k < count; ++k) hashes[k] = mix(hashes[k], entryHash[column.code(rows[k])]);
  } else if (integers) {
    for (size_t k = 0; k < count; ++k) {
      const int row = rows[k];
      const uint64_t h = column.canonical(row) ? hashValue(column.value(row)) : hashText(column.cell(row).view());
      hashes[k] = mix(hashes[k], h);
    }
  } else {
    for (size_t k = 0; k < count; ++k) hashes[k] = mix(hashes[k], hashText(column.cell(rows[k]).view()));
  }
}

// Seed and column order must match forEachRow, or grow would place a row where later probes do not
// look.
uint64_t RowSet::hashRow(int source, int row) const {
  uint64_t hash = kSeed;
  for (size_t c = 0; c < pairs_.size(); ++c) mixColumn(source, c, &row, 1, &hash);
  return hash;
}

bool RowSet::equal(int sourceA, int rowA, int sourceB, int rowB) const {
  const Relation& a = *sources_[sourceA];
  const Relation& b = *sources_[sourceB];
  for (size_t c = 0; c < pairs_.size(); ++c) {
    const ColumnPair& pair = pairs_[c];
    const Attribute& ca = a.column(static_cast<int>(c));
    const Attribute& cb = b.column(static_cast<int>(c));
    if (pair.codes) {
      // Codes of one column are equal exactly when their texts are.
      int codeA = ca.code(rowA);
      int codeB = cb.code(rowB);
      // Codes are translated only across sources. Within source 1 they are compared raw, since two
      // different texts unknown to source 0 would both map to -1 and seem equal.
      if (sourceA != sourceB) {
        if (sourceA == 1) codeA = pair.toSource0[codeA];
        if (sourceB == 1) codeB = pair.toSource0[codeB];
      }
      if (codeA != codeB || codeA < 0) return false;
      continue;
    }
    if (!rowhash::sameCell(ca, rowA, cb, rowB, pair.integers)) return false;
  }
  return true;
}

// Returns the slot of the equal row, or else the empty slot where the row belongs, which insert
// then fills.
size_t RowSet::probe(int source, int row, uint64_t hash, bool& found) const {
  const uint64_t tag = hash & 0xFFFFFFFF00000000ull;
  size_t slot = hash & mask_;
  for (;;) {
    uint64_t word = slots_[slot];
    if (word == 0) {
      found = false;
      return slot;
    }
    // The low bits chose the home slot, so comparing the stored upper half spares most cell
    // comparisons; equal still decides, as different rows can share it.
    if ((word & 0xFFFFFFFF00000000ull) == tag) {
      uint64_t held = (word & 0xFFFFFFFFull) - 1;
      if (equal(static_cast<int>(held & 1), static_cast<int>(held >> 1), source, row)) {
        found = true;
        return slot;
      }
    }
    slot = (slot + 1) & mask_;
  }
}

bool RowSet::contains(int source, int row, uint64_t hash) const {
  bool found;
  probe(source, row, hash, found);
  return found;
}

bool RowSet::insert(int source, int row, uint64_t hash) {
  // Growth comes before the probe because it moves rows and would make the slot found stale. With
  // 16 slots, 11 rows fit (110 <= 112) and the next insertion doubles the table, even if its row
  // proves a duplicate.
  if ((count_ + 1) * 10 > slots_.size() * 7) grow();
  bool found;
  size_t slot = probe(source, row, hash, found);
  if (found) return false;
  slots_[slot] = slotWord(hash, source, row);
  ++count_;
  return true;
}

void RowSet::grow() {
  checkInvariants();
  // Re-inserting needs each row's full hash again; rows are few compared to the work saved.
  std::vector<uint64_t> old(slots_.size() * 2, 0);
  old.swap(slots_);
  mask_ = slots_.size() - 1;
  for (size_t k = 0; k < old.size(); ++k) {
    if ((k & 0xFFFF) == 0) checkInterrupt();
    const uint64_t word = old[k];
    if (word == 0) continue;
    uint64_t held = (word & 0xFFFFFFFFull) - 1;
    // The slot word lacks the hash's low half, which picks the home slot.
    uint64_t hash = hashRow(static_cast<int>(held & 1), static_cast<int>(held >> 1));
    // Held rows are already distinct, so the first empty slot will do and no cells are compared.
    size_t slot = hash & mask_;
    while (slots_[slot] != 0) slot = (slot + 1) & mask_;
    slots_[slot] = word;
  }
  checkInvariants(true);
}

template <typename Visit>
void RowSet::forEachRow(int source, const std::vector<int>* rows, Visit visit) const {
  const size_t n = rows != nullptr ? rows->size() : static_cast<size_t>(sources_[source]->rowCount());
  int index[kHashBlock];
  uint64_t hashes[kHashBlock];
  for (size_t start = 0; start < n; start += kHashBlock) {
    checkInterrupt();
    const size_t count = std::min(kHashBlock, n - start);
    const int* block = index;
    if (rows != nullptr) {
      block = rows->data() + start;
    } else {
      for (size_t k = 0; k < count; ++k) index[k] = static_cast<int>(start + k);
    }
    std::fill(hashes, hashes + count, kSeed);
    for (size_t c = 0; c < pairs_.size(); ++c) mixColumn(source, c, block, count, hashes);
    for (size_t k = 0; k < count; ++k) {
      // Mask and slots are read afresh for each row because visit may grow the table. The first 32
      // rows of a block get no prefetch.
      if (k + kPrefetchDistance < count) __builtin_prefetch(&slots_[hashes[k + kPrefetchDistance] & mask_]);
      visit(start + k, block[k], hashes[k]);
    }
  }
}

void RowSet::addRows(int source, std::vector<int>* added) {
  checkInvariants();
  forEachRow(source, nullptr, [&](size_t, int row, uint64_t hash) {
    if (insert(source, row, hash) && added != nullptr) added->push_back(row);
  });
  checkInvariants(true);
}

// The list is read in place while added grows, so the two must not be the same vector. A position
// listed twice is added at most once.
void RowSet::addRows(int source, const std::vector<int>& rows, std::vector<int>* added) {
  checkInvariants();
  forEachRow(source, &rows, [&](size_t, int row, uint64_t hash) {
    if (insert(source, row, hash) && added != nullptr) added->push_back(row);
  });
  checkInvariants(true);
}

std::vector<char> RowSet::holds(int source) const {
  checkInvariants();
  std::vector<char> held(static_cast<size_t>(sources_[source]->rowCount()));
  forEachRow(source, nullptr, [&](size_t k, int row, uint64_t hash) {
    held[k] = contains(source, row, hash);
  });
  return held;
}
