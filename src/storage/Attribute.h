#pragma once
// One column of a relation: its cells in row order, its name, type text, key flag and declared
// length. Knows nothing of relations, the catalogue or statements.
//
// The cells are stored compactly. Their texts are entries of one byte buffer with the end
// offset of each entry; an INTEGER column also keeps each entry's 32-bit value (integerPrefix
// of the text, read once when the entry is stored), so that orderings never read the text
// again. While a column holds few distinct texts it is coded: each distinct text is one entry
// and a cell is the one-byte code of its entry. A column that outgrows the codes switches to
// one entry per cell. A cell's text is kept exactly as it was given ("007" stays "007").
//
// Invariants. The row count `size` is the number of codes of a coded column and the number of
// entries of one that is not. Entry e's text is bytes_[ends_[e - 1], ends_[e]) (from 0 for the
// first), so the offsets never decrease and the last one is the length of bytes_. A coded column
// has at most 255 entries, all of different texts, every code names one of them (an entry no cell
// uses may stay), and its look-up table is empty (only while there are no entries) or has its 512
// slots, exactly one of them taken for each entry; a column that is not coded has neither codes nor
// table. An INTEGER column (and only one whose type is exactly "INTEGER") has one value and one
// flag byte per entry; the flags are none, kHasValue, or kHasValue and kCanonical, and they and the
// value are what integerPrefix and the canonical form give for the entry's text (the value is 0
// when there is none). Other columns have no values or flags.
// Debug builds check this at every public entry that changes a column or reads it whole: the sizes
// at each, and where an operation writes cells, the cells it wrote: the whole column it builds or
// compacts, or the cells it appended; each cell's offsets or code, and the values of some 256 of
// them spread over the range, as reading every text again would cost more than writing it did.
// Reading a column does not check its cells again, as they were checked when written, and a cell
// appended alone gets the sizes check only, as its value was read from its text right there. Making
// room for one cell, which only reserves capacity, and the per-cell readers (cell, code, value and
// the like, called once a cell by the operators' row passes) are not checked.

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
  CellText cell(int index) const { return entry(entryOf(index)); }
  const std::string& nameRef() const { return name; }
  const std::string& typeRef() const { return type; }
  bool isInteger() const { return integer; }
  // The cell's integer value in an INTEGER column: set when its text has one.
  bool hasValue(int index) const { return flags_[entryOf(index)] & kHasValue; }
  int32_t value(int index) const { return values_[entryOf(index)]; }
  // True when the cell's text is exactly its value written the usual way ("7", "-12", not
  // "007", "+7" or " 7"): two such cells are equal exactly when their values are.
  bool canonical(int index) const { return flags_[entryOf(index)] & kCanonical; }

  // The coded form, for row passes that can work on codes: while coded(), cell i is entry
  // code(i), and equal texts have equal codes.
  bool coded() const { return coded_; }
  uint8_t code(int index) const { return codes_[index]; }
  size_t entryCount() const { return ends_.size(); }
  CellText entry(size_t e) const {
    const uint32_t begin = e == 0 ? 0 : ends_[e - 1];
    return CellText(bytes_.data() + begin, ends_[e] - begin);
  }
  // An entry's value and flags in an INTEGER column (see hasValue and canonical).
  int32_t entryValue(size_t e) const { return values_[e]; }
  bool entryCanonical(size_t e) const { return flags_[e] & kCanonical; }
  // The code of an entry with exactly that text, or -1. Only for a coded column.
  int findCode(std::string_view text) const;
  // The type as SHOW, INSERT's list of expected types and \list show it: the type text, and
  // for VARCHAR the declared length in parentheses ("VARCHAR(20)").
  std::string typeText() const;

  // A column with the same name, type, key flag and length and no cells.
  Attribute emptyCopy() const;
  // Makes room so that appending the text, or every cell of tail, cannot fail: a coded
  // column that could not code them is switched to one entry per cell first.
  void makeRoomFor(std::string_view text);
  void makeRoomFor(const Attribute& tail);
  // Appends a cell; cannot fail after makeRoomFor made room for it.
  void appendCell(std::string_view cell);
  // A column like this one holding the listed cells of this one, in that order.
  Attribute gather(const std::vector<int>& rows) const;
  // A copy of this column with room made once for rows more cells holding bytes more text, so
  // that appending as many (after makeRoomFor, which then finds the room there) moves no cell.
  Attribute copyWithRoom(size_t rows, size_t bytes) const;
  // A column like this one holding each cell count times in a row, or the whole column
  // count times over: the two sides of a cross product.
  Attribute repeatCells(size_t count) const;
  Attribute repeatColumn(size_t count) const;
  // A copy of this column with text in every row whose flag is set (one flag per cell).
  Attribute withCells(const std::vector<char>& rows, std::string_view text) const;
  // Appends every cell of tail to this column. Cannot fail once makeRoomFor(tail) was called
  // (or when this column is empty, which takes the tail's buffers).
  void appendTail(Attribute&& tail) noexcept;
  // Keeps the cells whose flag is set, in order. keep has one flag per cell. Cannot fail.
  void keepCells(const std::vector<char>& keep) noexcept;
  // The bytes of text the column's entries hold.
  size_t textBytes() const { return bytes_.size(); }

 private:
  static constexpr size_t kMaxCodes = 255;  // entries of a coded column
  static constexpr uint8_t kHasValue = 1;   // flags_: the entry's text has an integer value
  static constexpr uint8_t kCanonical = 2;  // flags_: and is that value written the usual way
  static constexpr size_t kCodeSlots = 512;  // slots of its look-up table (a power of two)

  // Asserts the invariants above: always the sizes (and that the last code names an entry),
  // and the cells from cellsFrom on, none by default, with a sample of their values (for a
  // coded column, then also every entry and the look-up table). Nothing under NDEBUG.
  static constexpr size_t kNoCells = SIZE_MAX;
#ifdef NDEBUG
  void checkInvariants(size_t = kNoCells) const {}
#else
  void checkInvariants(size_t cellsFrom = kNoCells) const;
#endif

  // Makes room for rows more cells holding bytes more text, so that appending them to a
  // column that is not coded cannot fail.
  void makeRoom(size_t rows, size_t bytes);
  size_t entryOf(int index) const { return coded_ ? codes_[index] : static_cast<size_t>(index); }
  // Appends an entry for text; its value is taken from source's entry when given (an INTEGER
  // column of the same kind), else read from the text. Room must be there.
  void pushEntry(std::string_view text, const Attribute* source, size_t sourceEntry);
  // In a coded column, appends a cell of that text by its code, making a new entry while codes
  // are left; false (nothing appended) once they have run out.
  bool appendByCode(std::string_view text, const Attribute* source, size_t sourceEntry);
  // Appends a cell with the text of source's entry (source may be this column). Room must be
  // there: for a coded column, an entry for the text or a free code.
  void appendEntryText(const Attribute& source, size_t sourceEntry);
  // The look-up slot of an entry's text in a coded column, found or free.
  size_t codeSlot(std::string_view text) const;
  // Switches a coded column to one entry per cell.
  void uncode();
  // A column with this one's description, coding and entries, and no cells.
  Attribute sameEntries() const;

  bool coded_;                       // cells are codes_ into the entries
  std::vector<uint8_t> codes_;       // coded: the entry of each cell
  std::vector<uint16_t> codeSlots_;  // coded: look-up table, entry + 1 or 0 for a free slot
  std::vector<char> bytes_;          // the entry texts, one after another
  std::vector<uint32_t> ends_;       // end offset of each entry's text in bytes_
  std::vector<int32_t> values_;      // INTEGER columns: each entry's value, 0 when it has none
  std::vector<uint8_t> flags_;       // INTEGER columns: kHasValue and kCanonical of each entry
  std::string name;
  std::string type;
  bool key;
  bool integer;  // the type is exactly "INTEGER"; fixed when the column is made
  int size;      // the number of cells
  int length;    // declared length of a VARCHAR column
};
