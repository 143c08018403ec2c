#pragma once
// One column of a relation: its cells in row order, its name, type text, key flag and declared
// length. Knows nothing of relations, the catalogue or statements.

#include <string>
#include <vector>

class Attribute {
 public:
  Attribute();
  // Declared length 20.
  Attribute(std::string name, std::string type, bool key);
  Attribute(std::string name, std::string type, bool key, int length);

  // Appends a cell at the end of the column.
  void addCell(std::string cell);
  // Removes the cell at a valid row; the cells behind it move up.
  void removeCell(int index);
  // A copy of the cell at a valid row.
  std::string operator[](int index) const;
  std::vector<std::string> getValues() const;
  std::string getName() const;
  void setName(std::string name);
  // Replaces the cell at a valid row.
  void setValue(std::string cell, int index);
  std::string getType() const;
  bool isKey() const;
  // The number of cells, which is the column's row count.
  int getSize() const;
  int getLength() const;
  // Removes every cell; name, type, key flag and length stay.
  void clearAllValues();
  // Prints the column on standard output: rule, name, type line, empty line, cells, rule.
  void display() const;

  // Read access without copies, for the operators' row passes. Valid until the column changes.
  const std::vector<std::string>& cells() const { return values; }
  const std::string& cell(int index) const { return values[index]; }
  const std::string& nameRef() const { return name; }
  const std::string& typeRef() const { return type; }
  bool isInteger() const { return type.size() == 7 && type == "INTEGER"; }
  // The type as SHOW, INSERT's list of expected types and \list show it: the type text, and
  // for VARCHAR the declared length in parentheses ("VARCHAR(20)").
  std::string typeText() const;

  // A column with the same name, type, key flag and length and no cells.
  Attribute emptyCopy() const;
  // Bulk changes used by the operators and statements; each keeps the cell count in step.
  void reserveCells(size_t count);
  // Makes room for extra more cells, growing geometrically, so that appending them cannot fail.
  void makeRoom(size_t extra) {
    if (values.capacity() - values.size() < extra) grow(extra);
  }
  void appendCell(const std::string& cell) { values.push_back(cell); ++size; }
  // Appends the first count cells of other (which may be this column).
  void appendCells(const Attribute& other, int count);
  void takeCells(std::vector<std::string> cells);
  // Keeps the first count cells.
  void truncate(int count);
  // Keeps the cells whose flag is set, in order. keep has one flag per cell.
  void keepCells(const std::vector<char>& keep);
  // Exchanges the cell at a valid row with the given string; cannot fail.
  void swapCell(int index, std::string& cell) { values[index].swap(cell); }

 private:
  void grow(size_t extra);

  std::vector<std::string> values;
  std::string name;
  std::string type;
  bool key;
  int size;    // always values.size()
  int length;  // declared length of a VARCHAR column
};
