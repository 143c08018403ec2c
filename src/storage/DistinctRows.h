#pragma once
// The distinct rows of any number of relations, compared by value, in one hash table: a union,
// or a chain of unions nested to the right, adds each operand's rows to it in turn and keeps
// those that were new, with no relation built in between; a difference adds the rows it removes
// and asks which rows of its left operand are held; the "||" of conditions adds the rows a later
// comparison keeps of one relation, listed, and keeps those that equal no earlier one.
//
// Invariants. The relations (the sources) have the same number of columns and stay unchanged
// while the set lives; a source stands for every row of its relation or for the rows a list
// names (rowLists_), which stays unchanged too. Source s's row r has the reference
// firstRef_[s] + r, and the references of all sources' relations' rows fit in 32 bits. Only the
// first heldSources_ sources have rows added. The table is open addressing with linear probing,
// sized once: it has twice as many slots as those sources have rows, and 16 more, so that a
// look-up, which may miss the cache at every slot it reads, ends soon; a partitioned one (see
// Partitions), whose look-ups stay in the cache, has a quarter more for its own rows, and 16
// more. So at most 80% of the slots are ever taken (count_
// of them) and every probe ends at an empty slot.
// A taken slot holds a row's hash's upper half (its tag) and its reference + 1 (0 marks an empty
// slot). A row's home slot is its tag scaled to the slot count; the row sits on the probe path
// from its home slot with no empty slot in between, and no row held is equal to another. A column
// coded in every source compares rows by common ids: for each source, the id of each of its
// entries' texts, the same id for the same text in every source. Debug builds check this when
// rows are added: the sizes and the ids at each call, and after it about 32 of the rows held,
// looked up again.
//
// Packed keys. Where every column is coded in every source, or INTEGER with only canonical texts
// in every source, and their fields fit in 63 bits, a row is one key: the top bit, then per column
// its common id or its 32-bit value, each in a field of its own. Keys are equal exactly when the
// rows are, so a slot then holds the key itself, and a look-up reads no row at all: the home slot
// comes from a hash of the key.
//
// Partitions. A table of packed keys too large for the cache is cut into 2^partBits_ tables of
// their own, one per value of the hash's top partBits_ bits, each sized for the rows of the held
// sources whose keys fall there (counted when the set is made) and laid out one after another in
// the slots (partition p's from partStart_[p] on). A pass over a source then first scatters its
// keys into a buffer by partition, in row order within each, works through one partition at a
// time, its table in the cache, marking each key added or found by clearing its top bit, and
// reads the marks back in row order. Equal rows share a partition and keep their order in it, so
// the rows added are those a pass in row order over one table would add.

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
  // One source, the listed rows of a relation (which must outlive the set): the table is sized
  // for them alone, and addRows(0) adds them in the list's order.
  DistinctRows(const Relation& source, const std::vector<int>& rows);

  // Adds the rows of one of the held sources in order, each unless an equal row is held already.
  // When added is given, the positions of the rows added (in their relation) are appended to it.
  // Checks the interrupt as it goes.
  void addRows(size_t source, std::vector<int>* added = nullptr);
  // One flag per row of a source that stands for every row of its relation: set when an equal
  // row is held.
  std::vector<char> holds(size_t source);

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

  // The rows of a block: row first + k of the relation (Run), or the k-th of a list (a pointer).
  struct Run {
    size_t first;
    int operator[](size_t k) const { return static_cast<int>(first + k); }
    Run operator+(size_t k) const { return Run{first + k}; }
  };
  static size_t rowAt(Run rows, size_t k) { return rows.first + k; }
  static size_t rowAt(const int* rows, size_t k) { return static_cast<size_t>(rows[k]); }

  // Sizes the table and reads the columns, once the sources are in place.
  void setUp();
  // The rows a source stands for.
  size_t rowsOf(size_t source) const {
    return rowLists_[source] != nullptr ? rowLists_[source]->size()
                                        : static_cast<size_t>(sources_[source]->rowCount());
  }
  // Packs rows into keys where every column can be: decides packed_ and fills the fields.
  void choosePacking();
  // The keys of count rows of a source.
  template <typename Rows>
  void packKeys(size_t source, Rows rows, size_t count, uint64_t* keys) const;
  // Calls visit(row, word) for every row of a source in order (row being its position in its
  // relation), word being its key (packed) or its hash; the interrupt is checked as it goes
  // and, with prefetch, each row's slot is fetched ahead.
  template <bool prefetch, typename Visit>
  void forEachRow(size_t source, Visit visit) const;
  // forEachRow over the n rows from rows on (a Run or a list's).
  template <bool prefetch, typename Rows, typename Visit>
  void forEachRowOf(size_t source, Rows rows, size_t n, Visit visit) const;
  // The partitioned pass over a source's rows (see Partitions): each is looked up, and with insert
  // added when no equal row is held; then, with readBack, done(row, marked) is called for every
  // row in order, marked being whether it was added (insert) or found (not).
  template <typename Done>
  void partitionedPass(size_t source, bool insert, bool readBack, Done done);
  // The partition of a row's key or hash (the hash of a key, for packed keys).
  size_t partitionOf(uint64_t mixed) const { return partBits_ == 0 ? 0 : mixed >> (64 - partBits_); }

  // Mixes the hash of column c of count rows of a source into hashes.
  template <typename Rows>
  void mixColumn(size_t source, size_t c, Rows rows, size_t count, uint64_t* hashes) const;
  uint64_t hashRow(size_t source, size_t row) const;
  bool equal(size_t sourceA, size_t rowA, size_t sourceB, size_t rowB) const;
  // The source and row of a reference.
  size_t sourceOf(uint64_t ref) const;
  // The slot holding a row equal to this one, or the empty slot where it would go.
  size_t probe(size_t source, size_t row, uint64_t hash, bool& found) const;
  // The slots of a table made for that many rows: twice as many and 16 more, or where it is
  // partitioned a quarter and 16 more.
  size_t slotsFor(uint64_t rows) const {
    return static_cast<size_t>(rows + (partBits_ > 0 ? rows / 4 : rows) + 16);
  }
  // The hash that places a row's hash or key, or a slot's word.
  uint64_t mixed(uint64_t word) const { return packed_ ? rowhash::mix(word, rowhash::kSeed) : word; }
  // The home slot of a row's hash or key, or of a slot's word.
  size_t homeOf(uint64_t word) const {
    const uint64_t hash = mixed(word);
    const size_t p = partitionOf(hash);
    return partStart_[p] + rowhash::homeSlot(hash << partBits_, partStart_[p + 1] - partStart_[p]);
  }
#ifdef NDEBUG
  void checkInvariants(bool = false) const {}
#else
  void checkInvariants(bool sampleRows = false) const;
#endif

  std::vector<const Relation*> sources_;
  std::vector<const std::vector<int>*> rowLists_;  // per source: its rows, or nullptr for all
  std::vector<uint64_t> firstRef_;
  std::vector<Column> columns_;
  size_t heldSources_ = 0;
  unsigned partBits_ = 0;
  std::vector<size_t> partStart_;
  // Partitioned: per source, the number of its rows whose keys fall in each partition.
  std::vector<std::vector<uint32_t>> partRows_;
  rowhash::SlotArray slots_;
  rowhash::SlotArray keys_;  // partitioned: the keys of a source's rows, by partition
  size_t count_ = 0;
  bool packed_ = false;
};
