#pragma once
// One column of a relation: its cells in row order, its name, type text, key flag and declared
// length. Knows nothing of relations, the catalogue or statements.
//
// The cells are stored compactly: their texts one after another in one byte buffer, with the
// end offset of each; an INTEGER column also keeps each cell's 32-bit value (integerPrefix of
// the text, read once when the cell is stored), so that orderings never read the text again.
// A cell's text is kept exactly as it was given ("007" stays "007").

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The text of a cell, viewed in place: valid until its column next changes. It converts to
// std::string and joins strings with "+", so it reads like the string it stands for.
class CellText : public std::string_view {
 public:
  using std::string_view::string_view;
  CellText(std::string_view text) : std::string_view(text) {}
  operator std::string() const { return std::string(data(), size()); }
};
inline std::string operator+(const char* a, CellText b) { return std::string(a).append(b); }
inline std::string operator+(std::string a, CellText b) { return a.append(b); }
inline std::string operator+(CellText a, const char* b) { return std::string(a).append(b); }
inline std::string operator+(CellText a, const std::string& b) { return std::string(a).append(b); }

class Attribute {
 public:
  Attribute();
  // Declared length 20.
  Attribute(std::string name, std::string type, bool key);
  Attribute(std::string name, std::string type, bool key, int length);

  // Appends a cell at the end of the column.
  void addCell(std::string_view cell);
  // Removes the cell at a valid row; the cells behind it move up.
  void removeCell(int index);
  // A copy of the cell at a valid row.
  std::string operator[](int index) const;
  std::vector<std::string> getValues() const;
  std::string getName() const;
  void setName(std::string name);
  // Replaces the cell at a valid row.
  void setValue(std::string_view cell, int index);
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
  std::vector<std::string> cells() const { return getValues(); }
  CellText cell(int index) const {
    const uint32_t begin = index == 0 ? 0 : ends_[index - 1];
    return CellText(bytes_.data() + begin, ends_[index] - begin);
  }
  const std::string& nameRef() const { return name; }
  const std::string& typeRef() const { return type; }
  bool isInteger() const { return type.size() == 7 && type == "INTEGER"; }
  // The cell's integer value in an INTEGER column: set when its text has one.
  bool hasValue(int index) const { return (valueBits_[index >> 6] >> (index & 63)) & 1; }
  int32_t value(int index) const { return values_[index]; }
  std::optional<int32_t> integerAt(int index) const {
    return hasValue(index) ? std::optional<int32_t>(values_[index]) : std::nullopt;
  }

  // A column with the same name, type, key flag and length and no cells.
  Attribute emptyCopy() const;
  // Makes room for rows more cells holding bytes more text, growing geometrically, so that
  // appending them cannot fail.
  void makeRoom(size_t rows, size_t bytes);
  // Appends a cell; cannot fail after makeRoom made room for it.
  void appendCell(std::string_view cell);
  // Appends the first count cells of other (which may be this column).
  void appendCells(const Attribute& other, int count);
  // A column like this one holding the listed cells of this one, in that order.
  Attribute gather(const std::vector<int>& rows) const;
  // A column like this one holding each cell count times in a row, or the whole column
  // count times over: the two sides of a cross product.
  Attribute repeatCells(size_t count) const;
  Attribute repeatColumn(size_t count) const;
  // A copy of this column with text in every row whose flag is set (one flag per cell).
  Attribute withCells(const std::vector<char>& rows, std::string_view text) const;
  // Appends every cell of tail to this column. Cannot fail once makeRoom was called for the
  // tail (or when this column is empty, which takes the tail's buffers).
  void appendTail(Attribute&& tail) noexcept;
  // Keeps the cells whose flag is set, in order. keep has one flag per cell. Cannot fail.
  void keepCells(const std::vector<char>& keep) noexcept;
  // The bytes of text the column holds.
  size_t textBytes() const { return bytes_.size(); }
  // Gives the unused capacity of the buffers back.
  void shrinkToFit();

 private:
  // Appends cell i of other; the room must be there.
  void appendFrom(const Attribute& other, int i);
  void pushValue(std::string_view cell);
  void setValueBit(size_t index, bool on) {
    uint64_t bit = uint64_t{1} << (index & 63);
    valueBits_[index >> 6] = on ? (valueBits_[index >> 6] | bit) : (valueBits_[index >> 6] & ~bit);
  }
  void rebuildFrom(std::vector<char> bytes, std::vector<uint32_t> ends);

  std::vector<char> bytes_;        // the cell texts, one after another
  std::vector<uint32_t> ends_;     // end offset of each cell's text in bytes_
  std::vector<int32_t> values_;    // INTEGER columns: each cell's value, 0 when it has none
  std::vector<uint64_t> valueBits_;  // INTEGER columns: one bit per cell, set when it has one
  std::string name;
  std::string type;
  bool key;
  bool integer;  // isInteger(), fixed when the column is made
  int size;      // always ends_.size()
  int length;    // declared length of a VARCHAR column
};
