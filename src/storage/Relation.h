#pragma once
// A table stored by columns, and how it prints. Knows nothing of the catalogue or of statements.
// Row i is cell i of every column, in column order.
//
// Invariants. `size` is the number of columns, and every column holds the same number of cells,
// the row count (a relation without columns has no rows). Column names need not differ: a look-up
// by name takes the first. Each column keeps its own invariants (storage/Attribute.h). Debug
// builds check this at the public entries that change the columns or read rows across them;
// making room for a row only reserves capacity, so it is left to the append that follows.
// Two entries can break it and leave the repair to the caller: removeFromTuple takes a cell from
// one column only, and a column reached through getAttributeByName can be changed at will.

#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "base/Hooks.h"
#include "base/Output.h"
#include "storage/Attribute.h"

class Relation {
 public:
  explicit Relation(std::string tableName);
  Relation(std::string tableName, std::vector<Attribute> attributes);

  std::string getTableName() const;
  void setTableName(std::string name);
  // The number of columns.
  int getSize() const { return size; }
  std::vector<Attribute> getAttributes() const;
  // A copy of a column; the index must be valid.
  Attribute operator[](int index) const;
  std::vector<std::string> getAttributeNames() const;
  bool isAttribute(std::string_view name) const;
  // The first column with exactly that name; a change made through it changes the relation.
  // On a miss it prints "Failure to return: the requested attribute does not exist." (no line
  // break) and returns an empty column that is none of the relation's columns (a change made
  // through it changes nothing), valid until the next miss on this relation.
  Attribute& getAttributeByName(std::string_view name, Output& out);
  const Attribute& getAttributeByName(std::string_view name, Output& out) const;
  // Renames the column that getAttributeByName finds for oldName.
  void renameAttribute(const std::string& oldName, const std::string& newName, Output& out);
  // The cells of a valid row, in column order.
  std::vector<std::string> getTuple(int row) const;
  // Appends one row; with a value count other than the column count it prints
  // "Failure to insert: the sizes do not match." (no line break) and changes nothing. Room is
  // made in every column first, so running out of memory leaves no column a cell longer.
  void insertTuple(std::vector<std::string> values, Output& out);
  // insertTuple from views of the values, which the columns copy.
  void insertRow(const std::vector<std::string_view>& values, Output& out);
  // Makes room for one more row holding these values in every column (see insertTuple).
  void makeRoomForRow(const std::vector<std::string_view>& values);
  // Appends one row of exactly one value per column, for which makeRoomForRow made room
  // since the columns last changed. Cannot fail.
  void appendRow(const std::vector<std::string_view>& values);
  // Appends every row of a relation with the same column names, or prints why not.
  void insertFromRelation(const Relation& other, Output& out);
  void insertAttributes(std::vector<Attribute> columns);
  // Removes one row from every column, or prints the out-of-bounds message (with a line break).
  void removeTuple(int row, Output& out);
  // Removes one cell from one column, or prints the out-of-bounds message for a bad column.
  // With more columns than one, the relation is out of step until the same row leaves the rest.
  void removeFromTuple(int column, int row, Output& out);
  void display(std::ostream& out) const;

  // Read access without copies. Valid until the relation changes.
  const std::vector<Attribute>& columns() const { return attributes; }
  const Attribute& column(int index) const { return attributes[index]; }
  const std::string& nameRef() const { return tableName; }
  // The row count: the cell count of the first column; 0 for a relation without columns.
  int rowCount() const { return attributes.empty() ? 0 : attributes[0].getSize(); }
  // Index of the first column with exactly that name, or -1. Prints nothing.
  int findColumn(std::string_view name) const;
  // A relation with this one's columns (without cells) under another name.
  Relation emptyCopy(std::string name) const;
  // A relation named name with this one's columns holding the listed rows, in that order.
  Relation gatherRows(const std::vector<int>& rows, std::string name) const;

  // The most rows a relation holds: row positions are int (a test may lower it, base/Hooks.h).
  static size_t maxRows() {
    static const size_t limit = hooks().rowLimit;  // read once: every row added checks it
    return limit;
  }
  // Throws std::bad_alloc when a relation of that many rows could not be held, so that a
  // change past the limit is refused, and reported, as one that runs out of memory is. Every
  // entry that adds rows checks it before it changes anything; so does an operator that
  // builds a relation.
  static void checkRowCount(size_t rows) {
    if (rows > maxRows()) throw std::bad_alloc();
  }

  // Bulk changes. Each keeps every column the same length, and each that can fail (out of
  // memory, an interrupted statement) is built aside first, so that a failure changes nothing.

  // Rows waiting to be appended to one relation: built aside, with room made for them, so
  // that taking them in cannot fail.
  class PendingRows {
   private:
    friend class Relation;
    std::vector<Attribute> tails;
  };
  // Prepares every row of other (or the listed rows, in that order) for appending; column i of
  // other goes to column i of this relation, and other has as many columns. Other may be this
  // relation. A relation given as a temporary gives up its cells instead of being copied.
  PendingRows prepareRows(const Relation& other);
  PendingRows prepareRows(const Relation& other, const std::vector<int>& rows);
  PendingRows prepareRows(Relation&& other);
  // Appends prepared rows; cannot fail.
  void takeRows(PendingRows&& rows) noexcept;
  void appendRows(const Relation& other) { takeRows(prepareRows(other)); }
  void appendRows(const Relation& other, const std::vector<int>& rows) {
    takeRows(prepareRows(other, rows));
  }
  // Keeps the rows whose flag is set (one flag per row), in order; cannot fail.
  void keepRows(const std::vector<char>& keep) noexcept;
  // A copy of a column with text in the rows whose flag is set, to be put in place with
  // swapColumn once every change of a statement is built.
  Attribute columnWithCells(int column, const std::vector<char>& rows, std::string_view text) const;
  // Exchanges a column with one of the same cell count; cannot fail.
  void swapColumn(int column, Attribute& replacement) noexcept;
  // True when every column holds the same number of cells.
  bool columnsInStep() const;

 private:
  // Asserts the invariants above, in time proportional to the number of columns. Nothing under
  // NDEBUG.
#ifdef NDEBUG
  void checkInvariants() const {}
#else
  void checkInvariants() const;
#endif

  // Holds the column that stands in for a missing one, made on the first miss; a copy of a
  // relation starts without it.
  class MissingColumn {
   public:
    MissingColumn() = default;
    MissingColumn(const MissingColumn&) noexcept {}
    MissingColumn(MissingColumn&&) noexcept = default;
    MissingColumn& operator=(const MissingColumn&) noexcept { return *this; }
    MissingColumn& operator=(MissingColumn&&) noexcept = default;
    // A fresh empty column, so that a rename made through an earlier stand-in never shows.
    Attribute& fresh();

   private:
    std::unique_ptr<Attribute> column_;
  };

  std::string tableName;
  std::vector<Attribute> attributes;
  int size;  // always attributes.size()
  mutable MissingColumn missing_;
};
