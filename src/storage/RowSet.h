#pragma once
// Rows compared by value: a set of rows drawn from one or two relations in which an equal row
// is found in expected constant time. Union, difference and the "||" of conditions use it to
// stay linear while keeping the row order they promise.
//
// Invariants. The table is open addressing with linear probing: its slot count is a power of two
// (16 at least), mask_ is one less, and at most 70% of the slots are taken, so that every probe
// ends at an empty slot. count_ is the number of taken slots. A taken slot names a row that its
// source has, and the row sits on the probe path from its hash's home slot with no empty slot in
// between; no row held is equal to another. The sources keep, while the set lives, the column count
// of pairs_ and whatever pairs_ relies on: a column pair marked integers is INTEGER in both, one
// marked codes is coded in both, and its code map gives for every entry of source 1 the entry of
// source 0 with the same text, or -1 where there is none. Debug builds check this at each public
// entry: the sizes and the column pairs at every one, and after rows are added also every slot,
// with a sample of the rows held looked up again (the table is sized for the rows expected, so a
// pass over it costs about what adding them does).

#include <array>
#include <cstdint>
#include <vector>

#include "storage/Relation.h"

class RowSet {
 public:
  // Rows come from source 0 or source 1, which have the same number of columns and may be
  // the same relation. Two rows are equal when they hold the same texts at every position.
  // The table is sized for expectedRows rows, or for every row of the sources when they hold
  // fewer, and grows past it as needed.
  RowSet(const Relation& source0, const Relation& source1, size_t expectedRows);

  // Adds the rows of a source in order, every row or the listed ones, each unless an equal row
  // is held already. When added is given, the positions of the rows added are appended to it.
  void addRows(int source, std::vector<int>* added = nullptr);
  void addRows(int source, const std::vector<int>& rows, std::vector<int>* added = nullptr);
  // One flag per row of a source: set when an equal row is held.
  std::vector<char> holds(int source) const;

 private:
  // How column c of the two sources is compared and hashed.
  struct ColumnPair {
    bool integers = false;  // INTEGER in both: a canonical cell is hashed by its value
    bool codes = false;     // coded in both: source 1's codes map to source 0's
    std::array<int16_t, 256> toSource0{};  // codes: source 0's code of a text, or -1
  };

  // Calls visit(k, row, hash) for the k-th row of a source (row = rows ? (*rows)[k] : k), in
  // order. Hashes are computed a block of rows at a time, column by column, and each row's
  // slot is prefetched ahead; the interrupt is checked as it goes.
  template <typename Visit>
  void forEachRow(int source, const std::vector<int>* rows, Visit visit) const;
  // Mixes the hash of column c of the given rows into hashes.
  void mixColumn(int source, size_t c, const int* rows, size_t count, uint64_t* hashes) const;
  uint64_t hashRow(int source, int row) const;
  bool equal(int sourceA, int rowA, int sourceB, int rowB) const;
  bool insert(int source, int row, uint64_t hash);
  bool contains(int source, int row, uint64_t hash) const;
  size_t probe(int source, int row, uint64_t hash, bool& found) const;
  void grow();
  // Asserts the invariants above: the sizes and the column pairs, and with wholeTable the
  // slots too. Nothing under NDEBUG.
#ifdef NDEBUG
  void checkInvariants(bool = false) const {}
#else
  void checkInvariants(bool wholeTable = false) const;
#endif

  const Relation* sources_[2];
  std::vector<ColumnPair> pairs_;
  // One word a slot: the hash's upper half, then (row << 1 | source) + 1; 0 marks an empty slot.
  std::vector<uint64_t> slots_;
  size_t count_;
  size_t mask_;
};
