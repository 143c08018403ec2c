#pragma once
// Rows compared by value: a set of rows drawn from one or two relations in which an equal row
// is found in expected constant time. Union, difference and the "||" of conditions use it to
// stay linear while keeping the row order they promise.

#include <array>
#include <cstdint>
#include <vector>

#include "storage/Relation.h"

class RowSet {
 public:
  // Rows come from source 0 or source 1, which have the same number of columns and may be
  // the same relation. Two rows are equal when they hold the same texts at every position.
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

  const Relation* sources_[2];
  std::vector<ColumnPair> pairs_;
  // One word a slot: the hash's upper half, then (row << 1 | source) + 1; 0 marks an empty slot.
  std::vector<uint64_t> slots_;
  size_t count_;
  size_t mask_;
};
