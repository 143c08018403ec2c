#pragma once
// One column of a relation: its cells in row order, its name, type text, key flag and declared
// length. Knows nothing of relations, the catalogue or statements.
//
// The cells are stored compactly. Their texts are entries of one byte buffer with the end
// offset of each entry; an INTEGER column also keeps each entry's 32-bit value (integerPrefix
// of the text, read once when the entry is stored), so that orderings never read the text
// again. While a column holds few distinct texts it is coded: each distinct text is one entry
// and a cell is the one-byte code of its entry. A column that outgrows the codes switches to
// one entry per cell; an INTEGER column that does so while every cell is canonical (its text is
// its value written the usual way) is numeric: it keeps the values alone, 4 bytes a cell, writes a
// cell's text from its value when it is read, and switches to texts at the first cell that is not
// canonical. A cell's text is kept exactly as it was given ("007" stays "007").
//
// Invariants. The row count `size` is the number of codes of a coded column and the number of
// entries of one that is not. Entry e's text is bytes_[ends_[e - 1], ends_[e]) (from 0 for the
// first), so the offsets never decrease and the last one is the length of bytes_. A coded column
// has at most 255 entries, all of different texts, every code names one of them (an entry no cell
// uses may stay), and its look-up table is empty (only while there are no entries) or has its 512
// slots, exactly one of them taken for each entry; a column that is not coded has neither codes nor
// table. A numeric column is an INTEGER column that is not coded, with one value per cell (its
// entries) and no texts, offsets or flags. Any other INTEGER column (and only one whose type is
// exactly "INTEGER") has one value and one flag byte per entry; the flags are none, kHasValue, or
// kHasValue and kCanonical, and they and the value are what integerPrefix and the canonical form
// give for the entry's text (the value is 0 when there is none). Other columns have no values or
// flags.
// Debug builds check this at every public entry that changes a column or reads it whole: the sizes
// at each, and where an operation writes cells, the cells it wrote: the whole column it builds or
// compacts, or the cells it appended; each cell's offsets or code, and the values of some 256 of
// them spread over the range, as reading every text again would cost more than writing it did.
// Reading a column does not check its cells again, as they were checked when written, and a cell
// appended alone gets the sizes check only, as its value was read from its text right there. Making
// room for one cell, which only reserves capacity, and the per-cell readers (cell, code, value and
// the like, called once a cell by the operators' row passes) are not checked.

#include <cassert>
#include <cstdint>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "storage/PodVector.h"

// The text of a cell. A text kept by its column is viewed in place, valid until the column next
// changes; a text the column does not keep (an integer held by its value alone) is written into
// the CellText itself, so it lives as long as the CellText does. A view of it is therefore taken
// from a named CellText only: converting a temporary one to std::string_view does not compile,
// and view() on a temporary is for use within the same expression. It converts to std::string
// and joins strings with "+", so it reads like the string it stands for.
class CellText {
 public:
  CellText() : data_(own_), size_(0) {}
  CellText(std::string_view text) : data_(text.data()), size_(static_cast<uint32_t>(text.size())) {}
  CellText(const char* text) : CellText(std::string_view(text)) {}
  // The usual way of writing value: "-12", "7".
  explicit CellText(int32_t value);
  CellText(const CellText& other) { *this = other; }
  CellText& operator=(const CellText& other) {
    if (this == &other) return *this;
    size_ = other.size_;
    if (other.data_ == other.own_) {
      std::memcpy(own_, other.own_, sizeof own_);
      data_ = own_;
    } else {
      data_ = other.data_;
    }
    return *this;
  }

  const char* data() const { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  char operator[](size_t i) const { return data_[i]; }
  std::string_view view() const { return std::string_view(data_, size_); }
  operator std::string_view() const& { return view(); }
  operator std::string_view() const&& = delete;
  operator std::string() const { return std::string(data_, size_); }

  friend bool operator==(const CellText& a, const CellText& b) { return a.view() == b.view(); }
  friend bool operator==(const CellText& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const CellText& a, const std::string& b) { return a.view() == b; }
  friend bool operator==(const CellText& a, const char* b) { return a.view() == b; }

 private:
  const char* data_;
  uint32_t size_;
  char own_[12];  // "-2147483648" is the longest integer written
};
inline std::string operator+(const char* a, const CellText& b) {
  return std::string(a).append(b.view());
}
inline std::string operator+(std::string a, const CellText& b) { return a.append(b.view()); }
inline std::string operator+(const CellText& a, const char* b) {
  return std::string(a.view()).append(b);
}
inline std::string operator+(const CellText& a, const std::string& b) {
  return std::string(a.view()).append(b);
}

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
  int getSize() const { return size; }
  int getLength() const;
  // Removes every cell; name, type, key flag and length stay.
  void clearAllValues();
  // Prints the column on standard output: rule, name, type line, empty line, cells, rule.
  void display(std::ostream& out) const;

  // Read access without copies, for the operators' row passes. Valid until the column changes
  // (a cell's text: see CellText).
  std::vector<std::string> cells() const { return getValues(); }
  CellText cell(int index) const { return entry(entryOf(index)); }
  const std::string& nameRef() const { return name; }
  const std::string& typeRef() const { return type; }
  bool isInteger() const { return integer; }
  // The cell's integer value in an INTEGER column: set when its text has one.
  bool hasValue(int index) const { return numeric_ || (flags_[entryOf(index)] & kHasValue); }
  int32_t value(int index) const { return values_[entryOf(index)]; }
  // True when the cell's text is exactly its value written the usual way ("7", "-12", not
  // "007", "+7" or " 7"): two such cells are equal exactly when their values are.
  bool canonical(int index) const { return numeric_ || (flags_[entryOf(index)] & kCanonical); }
  // The value of a canonical integer text that fits in 32 bits, or nothing: a cell of a numeric
  // column has that text exactly when its value is this.
  static std::optional<int32_t> canonicalInteger(std::string_view text);
  // True when the column keeps only the values of its cells, which are then all canonical: a
  // cell's text is written from its value when it is read.
  bool numeric() const { return numeric_; }

  // The coded form, for row passes that can work on codes: while coded(), cell i is entry
  // code(i), and equal texts have equal codes.
  bool coded() const { return coded_; }
  uint8_t code(int index) const { return codes_[index]; }
  size_t entryCount() const { return numeric_ ? values_.size() : ends_.size(); }
  CellText entry(size_t e) const {
    if (numeric_) return CellText(values_[e]);
    return CellText(entryText(e));
  }
  // The text of an entry of a column that is not numeric (a coded one, say), viewed in place:
  // valid until the column changes.
  std::string_view entryText(size_t e) const {
    assert(!numeric_);
    const uint32_t begin = e == 0 ? 0 : ends_[e - 1];
    return std::string_view(bytes_.data() + begin, ends_[e] - begin);
  }
  // An entry's value and flags in an INTEGER column (see hasValue and canonical).
  int32_t entryValue(size_t e) const { return values_[e]; }
  bool entryCanonical(size_t e) const { return entryFlags(e) & kCanonical; }
  // The code of an entry with exactly that text, or -1. Only for a coded column.
  int findCode(std::string_view text) const;
  // The code of the entry with exactly that text in a coded column, made when there is none
  // and codes are left (no cell uses it yet); -1 once the codes have run out. Running out of
  // memory throws std::bad_alloc and changes nothing.
  int codeFor(std::string_view text);
  // Sets every cell of a coded column whose flag is set (one flag per cell) to an entry's code,
  // touching no other cell. Cannot fail.
  void setCodes(const std::vector<char>& rows, uint8_t code) noexcept;
  // The bytes of text the column's cells hold, written out (a coded column: its entries).
  size_t textBytes() const;
  // The type as SHOW, INSERT's list of expected types and \list show it: the type text, and
  // for VARCHAR the declared length in parentheses ("VARCHAR(20)").
  std::string typeText() const;

  // A column with the same name, type, key flag and length and no cells.
  Attribute emptyCopy() const;
  // Makes room so that appending the text, or every cell of tail, cannot fail: a coded
  // column that could not code them is switched to one entry per cell first. A numeric column
  // keeps the value it read from the text for the appendCell that follows, which must be given
  // the same text, its bytes unchanged.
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

 private:
  static constexpr size_t kMaxCodes = 255;   // entries of a coded column
  static constexpr uint8_t kHasValue = 1;    // flags_: the entry's text has an integer value
  static constexpr uint8_t kCanonical = 2;   // flags_: and is that value written the usual way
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
  // Makes room for one more entry holding text, without a cell, so that pushing it cannot fail.
  void makeRoomForEntry(std::string_view text);
  size_t entryOf(int index) const { return coded_ ? codes_[index] : static_cast<size_t>(index); }
  uint8_t entryFlags(size_t e) const { return numeric_ ? kHasValue | kCanonical : flags_[e]; }
  // The bytes of text of the cells, as they are written.
  size_t cellBytes() const;
  // Whether source's entry (or, without a source, the text) can be appended to a numeric
  // column: it is a canonical integer. Its value is stored at value.
  static bool numericCell(std::string_view text, const Attribute* source, size_t sourceEntry,
                          int32_t& value);
  // Switches a numeric column to the general form: a text, value and flags for each cell.
  void keepTexts();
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
  // The entry (the code) a taken slot names.
  static int slotCode(uint64_t slot) { return static_cast<int>(slot & 0xFF) - 1; }
  // Switches a coded column to one entry per cell: a numeric column when every cell is a
  // canonical integer.
  void uncode();
  // A column with this one's description, coding and entries, and no cells.
  Attribute sameEntries() const;
  // repeatCells (eachCell) or repeatColumn: the cells taken in rounds, each round one cell
  // count times or the whole column once.
  template <bool eachCell>
  Attribute repeated(size_t count) const;

  bool coded_;                       // cells are codes_ into the entries
  bool numeric_;                     // cells are values_ alone (see numeric())
  PodVector<uint8_t> codes_;         // coded: the entry of each cell
  std::vector<uint64_t> codeSlots_;  // coded: look-up table, key and entry + 1, or 0 when free
  PodVector<char> bytes_;            // the entry texts, one after another
  PodVector<uint32_t> ends_;         // end offset of each entry's text in bytes_
  PodVector<int32_t> values_;        // INTEGER columns: each entry's value, 0 when it has none
  PodVector<uint8_t> flags_;         // INTEGER columns: kHasValue and kCanonical of each entry
  // The text makeRoomFor last read for a numeric column, and its value.
  struct Room {
    const char* text = nullptr;
    size_t size = 0;
    int32_t value = 0;
  } room_;
  std::string name;
  std::string type;
  bool key;
  bool integer;  // the type is exactly "INTEGER"; fixed when the column is made
  int size;      // the number of cells
  int length;    // declared length of a VARCHAR column
};
