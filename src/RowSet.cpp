/*
 * Hashes rows by their cell texts and keeps a set of distinct rows in an open-addressed table. The
 * table stores references into the two source relations rather than copies, so both must outlive
 * the set and keep their rows unchanged. Bulk calls hash a whole source column by column, then
 * walk the rows in order, each one probing from the slot its hash picks. Hashes only narrow the
 * search; equality is settled by comparing cells. An interrupt can throw midway through a bulk
 * add, leaving the rows added so far in place.
 */
#include "RowSet.h"

#include <cstring>
#include <utility>

#include "Process.h"

namespace {

inline uint64_t mix(uint64_t a, uint64_t b) {
  __uint128_t product = static_cast<__uint128_t>(a ^ 0xA0761D6478BD642Full) * (b ^ 0xE7037ED1A0B428DBull);
  return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
}

// A fast hash of a cell's bytes: eight bytes at a time, folded by multiplication.
inline uint64_t hashText(std::string_view text) {
  const char* p = text.data();
  size_t n = text.size();
  uint64_t h = 0x2D358DCCAA6C78A5ull ^ n;
  while (n >= 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    h = mix(h, word);
    p += 8;
    n -= 8;
  }
  uint64_t tail = 0;
  std::memcpy(&tail, p, n);
  // At most seven bytes are left here, so on a little-endian machine the top byte of tail is free
  // to hold their count.
  return mix(h, tail ^ (static_cast<uint64_t>(n) << 56));
}

}  // namespace

uint64_t hashRow(const Relation& relation, int row) {
  // The seed and column order must match those of rowHashes, because grow() places rows by this
  // hash and later look-ups use the bulk one.
  uint64_t h = 0x9E3779B97F4A7C15ull;
  for (const Attribute& column : relation.columns()) h = mix(h, hashText(column.cell(row)));
  return h;
}

namespace {

// Mixes the hash of each listed row's cell of one column into hashes[k] (row k when rows is
// null). A coded column hashes each entry once and its cells by code.
void mixColumn(const Attribute& column, const std::vector<int>* rows, std::vector<uint64_t>& hashes) {
  checkInterrupt();
  const size_t n = hashes.size();
  if (column.coded()) {
    // Indexed by code, so a column may have at most 256 entries.
    uint64_t entryHash[256];
    for (size_t e = 0; e < column.entryCount(); ++e) entryHash[e] = hashText(column.entry(e));
    for (size_t k = 0; k < n; ++k) {
      int row = rows != nullptr ? (*rows)[k] : static_cast<int>(k);
      hashes[k] = mix(hashes[k], entryHash[column.code(row)]);
    }
    return;
  }
  for (size_t k = 0; k < n; ++k) {
    int row = rows != nullptr ? (*rows)[k] : static_cast<int>(k);
    hashes[k] = mix(hashes[k], hashText(column.cell(row)));
  }
}

}  // namespace

std::vector<uint64_t> rowHashes(const Relation& relation) {
  std::vector<uint64_t> hashes(static_cast<size_t>(relation.rowCount()), 0x9E3779B97F4A7C15ull);
  for (const Attribute& column : relation.columns()) mixColumn(column, nullptr, hashes);
  return hashes;
}

std::vector<uint64_t> rowHashes(const Relation& relation, const std::vector<int>& rows) {
  std::vector<uint64_t> hashes(rows.size(), 0x9E3779B97F4A7C15ull);
  for (const Attribute& column : relation.columns()) mixColumn(column, &rows, hashes);
  return hashes;
}

bool rowsEqual(const Relation& a, int rowA, const Relation& b, int rowB) {
  const std::vector<Attribute>& ca = a.columns();
  const std::vector<Attribute>& cb = b.columns();
  // With no columns the loop never runs and any two rows are equal.
  for (size_t c = 0; c < ca.size(); ++c) {
    if (ca[c].cell(rowA) != cb[c].cell(rowB)) return false;
  }
  return true;
}

namespace {

// How far ahead of a look-up its slot is prefetched.
constexpr size_t kPrefetchDistance = 16;

inline uint64_t slotWord(uint64_t hash, int source, int row) {
  // Adding 1 keeps row 0 of source 0 distinct from an empty slot. Row 5 of source 1 gives (10 | 1)
  // + 1 = 12; reading it back, 11 has low bit 1 and 11 >> 1 is 5.
  uint64_t ref = ((static_cast<uint64_t>(row) << 1) | static_cast<uint64_t>(source)) + 1;
  return (hash & 0xFFFFFFFF00000000ull) | ref;
}

}  // namespace

RowSet::RowSet(const Relation& source0, const Relation& source1, size_t expectedRows)
    : sources_{&source0, &source1}, count_(0) {
  // A power of two, so that mask_ can replace a modulo, and at least twice the expected rows: 100
  // rows give 256 slots.
  size_t capacity = 16;
  while (capacity < expectedRows * 2) capacity <<= 1;
  slots_.assign(capacity, 0);
  mask_ = capacity - 1;
}

// Walks linearly from the hash's home slot and returns either the slot of an equal row or the
// empty slot where this one belongs. It ends only because insert() keeps at least half the slots
// empty.
size_t RowSet::probe(int source, int row, uint64_t hash, bool& found) const {
  const uint64_t tag = hash & 0xFFFFFFFF00000000ull;
  size_t slot = hash & mask_;
  for (;;) {
    uint64_t word = slots_[slot];
    if (word == 0) {
      found = false;
      return slot;
    }
    // The stored upper half filters out most unequal rows before the costlier cell comparison.
    if ((word & 0xFFFFFFFF00000000ull) == tag) {
      uint64_t held = (word & 0xFFFFFFFFull) - 1;
      if (rowsEqual(*sources_[held & 1], static_cast<int>(held >> 1), *sources_[source], row)) {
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
  // Grows before probing, since growing would invalidate the slot found. With 16 slots the eighth
  // row still fits; the ninth (18 > 16) doubles the table.
  if ((count_ + 1) * 2 > slots_.size()) grow();
  bool found;
  size_t slot = probe(source, row, hash, found);
  if (found) return false;
  slots_[slot] = slotWord(hash, source, row);
  ++count_;
  return true;
}

void RowSet::grow() {
  // Re-inserting needs each row's full hash again; rows are few compared to the work saved.
  std::vector<uint64_t> old(slots_.size() * 2, 0);
  old.swap(slots_);
  mask_ = slots_.size() - 1;
  for (uint64_t word : old) {
    if (word == 0) continue;
    uint64_t held = (word & 0xFFFFFFFFull) - 1;
    // The word holds only the upper half of the hash, while the slot comes from the lower bits.
    uint64_t hash = hashRow(*sources_[held & 1], static_cast<int>(held >> 1));
    // Held rows are already distinct, so the first empty slot will do without comparing.
    size_t slot = hash & mask_;
    while (slots_[slot] != 0) slot = (slot + 1) & mask_;
    slots_[slot] = word;
  }
}

template <typename Visit>
void RowSet::forEachRow(int source, const std::vector<int>* rows, Visit visit) const {
  const Relation& relation = *sources_[source];
  std::vector<uint64_t> hashes = rows != nullptr ? rowHashes(relation, *rows) : rowHashes(relation);
  const size_t n = hashes.size();
  for (size_t k = 0; k < n; ++k) {
    // Polls at row 0 and then every 65536 rows.
    if ((k & 0xFFFF) == 0) checkInterrupt();
    // Reads slots_ and mask_ afresh each time, as visit may have grown the table.
    if (k + kPrefetchDistance < n) __builtin_prefetch(&slots_[hashes[k + kPrefetchDistance] & mask_]);
    visit(k, rows != nullptr ? (*rows)[k] : static_cast<int>(k), hashes[k]);
  }
}

void RowSet::addRows(int source, std::vector<int>* added) {
  forEachRow(source, nullptr, [&](size_t, int row, uint64_t hash) {
    // Of equal rows within the source, only the first is inserted and reported.
    if (insert(source, row, hash) && added != nullptr) added->push_back(row);
  });
}

void RowSet::addRows(int source, const std::vector<int>& rows, std::vector<int>* added) {
  forEachRow(source, &rows, [&](size_t, int row, uint64_t hash) {
    if (insert(source, row, hash) && added != nullptr) added->push_back(row);
  });
}

std::vector<char> RowSet::holds(int source) const {
  std::vector<char> held(static_cast<size_t>(sources_[source]->rowCount()));
  forEachRow(source, nullptr, [&](size_t k, int row, uint64_t hash) {
    // With no row list k equals row, so the flags line up with the source's rows.
    held[k] = contains(source, row, hash);
  });
  return held;
}
