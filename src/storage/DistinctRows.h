#pragma once
// The distinct rows of any number of relations, compared by value, in one hash table: a chain of
// unions nested to the right adds each operand's rows to it in turn and keeps those that were
// new, with no relation built in between.
//
// Invariants. The relations (the sources) have the same number of columns and stay unchanged
// while the set lives. Source s's row r has the reference firstRef_[s] + r, and the references of
// all sources' rows fit in 32 bits. Only the first heldSources_ sources have rows added. The
// table is open addressing with linear probing, sized once: it has a quarter more slots than
// those sources have rows (16 more), so at most 80% of them are ever taken (count_ of them) and
// every probe ends at an empty slot. A taken slot holds a row's hash's upper half (its tag) and
// its reference + 1 (0 marks an empty slot). A row's home slot is its tag scaled to the slot
// count; the row sits on the probe path from its home slot with no empty slot in between, and no
// row held is equal to another. A column coded in every
// source compares rows by common ids: for each source, the id of each of its entries' texts, the
// same id for the same text in every source. Debug builds check this when rows are added: the
// sizes and the ids at each call, and after it about 32 of the rows held, looked up again.
//
// Packed keys. Where every column is coded in every source, or INTEGER with only canonical texts
// in every source, and their fields fit in 63 bits, a row is one key: the top bit, then per column
// its common id or its 32-bit value, each in a field of its own. Keys are equal exactly when the
// rows are, so a slot then holds the key itself, and a look-up reads no row at all: the home slot
// comes from a hash of the key.

#include <cstdint>
#include <vector>

#include "storage/Relation.h"
#include "storage/RowHash.h"

class DistinctRows {
 public:
  // The sources have the same number of columns. Two rows are equal when they hold the same texts
  // at every position. Rows of the first heldSources sources are added (all of them by default),
  // and the table is sized for all their rows at once. Throws std::bad_alloc when the sources'
  // rows together are too many to refer to.
  explicit DistinctRows(std::vector<const Relation*> sources, size_t heldSources = SIZE_MAX);

  // Adds the rows of one of the held sources in order, each unless an equal row is held already.
  // When added is given, the positions of the rows added are appended to it. Checks the interrupt
  // as it goes.
  void addRows(size_t source, std::vector<int>* added = nullptr);
  // One flag per row of a source: set when an equal row is held.
  std::vector<char> holds(size_t source) const;

 private:
  // How column c is compared and hashed, the same way for every source.
  struct Column {
    bool integers = false;  // INTEGER in every source: a canonical cell is hashed by its value
    bool codes = false;     // coded in every source: cells compare by common id
    std::vector<std::vector<int32_t>> commonId;    // codes: per source, per entry
    std::vector<std::vector<uint64_t>> entryHash;  // codes: per source, per entry
    size_t ids = 0;                                 // codes: the common ids there are
    // Packed keys: where the column's field begins, and for codes each source's common ids
    // shifted there.
    unsigned shift = 0;
    std::vector<std::vector<uint64_t>> fields;
  };

  // Packs rows into keys where every column can be: decides packed_ and fills the fields.
  void choosePacking();
  // The keys of count rows of a source, from row first on.
  void packKeys(size_t source, size_t first, size_t count, uint64_t* keys) const;
  // Calls visit(row, word) for every row of a source in order, word being its key (packed) or its
  // hash; the interrupt is checked as it goes and each row's slot is prefetched ahead.
  template <typename Visit>
  void forEachRow(size_t source, Visit visit) const;

  // Mixes the hash of column c of count rows of a source, from row first on, into hashes.
  void mixColumn(size_t source, size_t c, size_t first, size_t count, uint64_t* hashes) const;
  uint64_t hashRow(size_t source, size_t row) const;
  bool equal(size_t sourceA, size_t rowA, size_t sourceB, size_t rowB) const;
  // The source and row of a reference.
  size_t sourceOf(uint64_t ref) const;
  // The slot holding a row equal to this one, or the empty slot where it would go.
  size_t probe(size_t source, size_t row, uint64_t hash, bool& found) const;
  // The home slot of a row's hash or key, or of a slot's word.
  size_t homeOf(uint64_t word) const {
    return rowhash::homeSlot(packed_ ? rowhash::mix(word, rowhash::kSeed) : word, slots_.size());
  }
#ifdef NDEBUG
  void checkInvariants(bool = false) const {}
#else
  void checkInvariants(bool sampleRows = false) const;
#endif

  std::vector<const Relation*> sources_;
  std::vector<uint64_t> firstRef_;
  std::vector<Column> columns_;
  size_t heldSources_ = 0;
  rowhash::SlotArray slots_;
  size_t count_ = 0;
  bool packed_ = false;
};
