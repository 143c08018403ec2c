#pragma once
// Rows compared by value: a hash of a row's cells, and a set of rows drawn from one or two
// relations in which an equal row is found in expected constant time. Union, difference and the
// "||" of conditions use it to stay linear while keeping the row order they promise.

#include <cstdint>
#include <vector>

#include "Relation.h"

// Hash of the cell texts of a row, in column order.
uint64_t hashRow(const Relation& relation, int row);

// hashRow of every row, or of the listed rows, computed column by column.
std::vector<uint64_t> rowHashes(const Relation& relation);
std::vector<uint64_t> rowHashes(const Relation& relation, const std::vector<int>& rows);

// True when both rows hold the same texts at every position. Both relations have the same
// number of columns.
bool rowsEqual(const Relation& a, int rowA, const Relation& b, int rowB);

class RowSet {
 public:
  // Rows come from source 0 or source 1; the two may be the same relation.
  RowSet(const Relation& source0, const Relation& source1, size_t expectedRows);

  // Adds the rows of a source in order, every row or the listed ones, each unless an equal row
  // is held already. When added is given, the positions of the rows added are appended to it.
  void addRows(int source, std::vector<int>* added = nullptr);
  void addRows(int source, const std::vector<int>& rows, std::vector<int>* added = nullptr);
  // One flag per row of a source: set when an equal row is held.
  std::vector<char> holds(int source) const;

 private:
  // Calls visit(k, row, hash) for the k-th row of a source (row = rows ? (*rows)[k] : k), with
  // the row's slot prefetched ahead and the interrupt checked as it goes.
  template <typename Visit>
  void forEachRow(int source, const std::vector<int>* rows, Visit visit) const;
  bool insert(int source, int row, uint64_t hash);
  bool contains(int source, int row, uint64_t hash) const;
  size_t probe(int source, int row, uint64_t hash, bool& found) const;
  void grow();

  const Relation* sources_[2];
  // One word a slot: the hash's upper half, then (row << 1 | source) + 1; 0 marks an empty slot.
  std::vector<uint64_t> slots_;
  size_t count_;
  size_t mask_;
};
