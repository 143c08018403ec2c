#pragma once
// The join: the rows of a cross product of relations whose cells are equal in given pairs of
// columns, found without building the product. A hash table is built on each operand after
// the first and probed with the rows found so far, so that the result holds exactly the rows
// of the product that hold every equality, in the product's order (operand 0's row i with the
// matching rows of the next operands, in their order) and with its repeats.
//
// Cells are equal exactly when their texts are ("7" and "07" differ): two cells whose texts
// are integers written the usual way (canonical, Attribute::canonical) compare by value, one
// canonical cell never equals one that is not, and other cells compare by text. So INTEGER
// columns that keep values are compared without writing a text.

#include <cstdint>
#include <vector>

#include "storage/Relation.h"

// An equality between two columns of the product operands[0] * ( operands[1] * ( ... ) ):
// columns are numbered across the operands, operand 0's first, as in the product's value.
struct ColumnEquality {
  int left = 0;
  int right = 0;
};

// The rows of the product of operands (two at least) whose cells are equal in every pair of
// columns listed, as a relation "TEMP" with the product's columns. Every operand but the first
// must have a column in an equality with an earlier operand's column, or it is crossed with the
// rows found so far. Throws std::bad_alloc, as the product would, when the result holds more
// rows than a relation may; stops with StatementInterrupted when asked to.
Relation joinProduct(const std::vector<const Relation*>& operands,
                     const std::vector<ColumnEquality>& equalities);

// The row count of that product, which may be more than a relation holds.
uint64_t productRows(const std::vector<const Relation*>& operands);
