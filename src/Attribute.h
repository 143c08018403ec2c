#pragma once
// One column of a relation: its cells in row order, its name, type text, key flag and declared
// length. Knows nothing of relations, the catalogue or statements.

#include <string>
#include <string_view>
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

  // A column with the same name, type, key flag and length and no cells.
  Attribute emptyCopy() const;
  // Bulk changes used by the operators and statements; each keeps the cell count in step.
  void reserveCells(size_t count);
  // Makes room for extra more cells, growing geometrically, so that appending them cannot fail.
  void makeRoom(size_t extra) {
    if (values.capacity() - values.size() < extra) grow(extra);
  }
  void appendCell(const std::string& cell) { values.push_back(cell); ++size; }
  // Appends the first count cells of other (which may be this column). A copy that fails
  // halfway takes back what it added.
  void appendCells(const Attribute& other, int count);
  // A column like this one holding the listed cells of this one, in that order.
  Attribute gather(const std::vector<int>& rows) const;
  // A copy of this column with text in every row whose flag is set (one flag per cell).
  Attribute withCells(const std::vector<char>& rows, std::string_view text) const;
  // Moves every cell of tail to the end of this column. Cannot fail once makeRoom was called
  // for the tail's cell count (or when this column is empty).
  void appendTail(Attribute&& tail) noexcept;
  // Keeps the cells whose flag is set, in order. keep has one flag per cell. Cannot fail.
  void keepCells(const std::vector<char>& keep) noexcept;

 private:
  void grow(size_t extra);

  std::vector<std::string> values;
  std::string name;
  std::string type;
  bool key;
  int size;    // always values.size()
  int length;  // declared length of a VARCHAR column
};
