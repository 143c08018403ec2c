#include "RowSet.h"

#include <functional>
#include <string_view>
#include <utility>

#include "Process.h"

uint64_t hashRow(const Relation& relation, int row) {
  uint64_t h = 0x9E3779B97F4A7C15ull;
  for (const Attribute& column : relation.columns()) {
    const std::string& cell = column.cell(row);
    h ^= std::hash<std::string_view>()(std::string_view(cell));
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 29;
  }
  return h;
}

bool rowsEqual(const Relation& a, int rowA, const Relation& b, int rowB) {
  const std::vector<Attribute>& ca = a.columns();
  const std::vector<Attribute>& cb = b.columns();
  for (size_t c = 0; c < ca.size(); ++c) {
    if (ca[c].cell(rowA) != cb[c].cell(rowB)) return false;
  }
  return true;
}

RowSet::RowSet(const Relation& source0, const Relation& source1, size_t expectedRows)
    : sources_{&source0, &source1}, count_(0) {
  size_t capacity = 16;
  while (capacity < expectedRows * 2) capacity <<= 1;
  hashes_.assign(capacity, 0);
  refs_.assign(capacity, 0);
  mask_ = capacity - 1;
}

size_t RowSet::probe(int source, int row, uint64_t hash, bool& found) const {
  size_t slot = hash & mask_;
  for (;;) {
    uint64_t ref = refs_[slot];
    if (ref == 0) {
      found = false;
      return slot;
    }
    if (hashes_[slot] == hash) {
      uint64_t held = ref - 1;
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
  if ((count_ + 1) * 2 > hashes_.size()) grow();
  bool found;
  size_t slot = probe(source, row, hash, found);
  if (found) return false;
  hashes_[slot] = hash;
  refs_[slot] = ((static_cast<uint64_t>(row) << 1) | static_cast<uint64_t>(source)) + 1;
  ++count_;
  return true;
}

void RowSet::grow() {
  std::vector<uint64_t> oldHashes(hashes_.size() * 2, 0);
  std::vector<uint64_t> oldRefs(refs_.size() * 2, 0);
  oldHashes.swap(hashes_);
  oldRefs.swap(refs_);
  mask_ = hashes_.size() - 1;
  for (size_t i = 0; i < oldRefs.size(); ++i) {
    if (oldRefs[i] == 0) continue;
    size_t slot = oldHashes[i] & mask_;
    while (refs_[slot] != 0) slot = (slot + 1) & mask_;
    hashes_[slot] = oldHashes[i];
    refs_[slot] = oldRefs[i];
  }
}

Relation gatherRows(const Relation& relation, const std::vector<int>& rows, std::string name) {
  Relation result = relation.emptyCopy(std::move(name));
  std::vector<Attribute>& out = result.mutableColumns();
  for (size_t c = 0; c < out.size(); ++c) {
    const Attribute& from = relation.column(static_cast<int>(c));
    Attribute& to = out[c];
    to.reserveCells(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
      if ((i & 0xFFFF) == 0) checkInterrupt();
      to.appendCell(from.cell(rows[i]));
    }
  }
  return result;
}
