#include "storage/Join.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <new>
#include <optional>
#include <string_view>
#include <utility>

#include "base/Messages.h"
#include "base/Process.h"
#include "storage/PodVector.h"
#include "storage/RowHash.h"

namespace {

constexpr int kNoRow = -1;
constexpr size_t kInterruptEvery = 4096;

// A cell as a join compares it: canonical cells by value, the others by text.
struct Key {
  bool canonical = false;
  int32_t value = 0;
  std::string_view text;  // of a cell that is not canonical
};

inline bool sameKey(const Key& a, const Key& b) {
  if (a.canonical != b.canonical) return false;
  return a.canonical ? a.value == b.value : rowhash::sameText(a.text, b.text);
}

inline uint64_t hashKey(const Key& k) {
  return k.canonical ? rowhash::hashValue(k.value) : rowhash::hashText(k.text);
}

// Reads the cells of one column as keys, whatever form the column keeps them in. A coded
// column's entries are read once.
class KeyColumn {
 public:
  explicit KeyColumn(const Attribute& column) : column_(column) {
    if (column.coded()) {
      form_ = Form::kCoded;
      const size_t entries = column.entryCount();
      entries_.reserve(entries);
      for (size_t e = 0; e < entries; ++e) entries_.push_back(textKey(column.entryText(e)));
    } else if (column.numeric()) {
      form_ = Form::kValues;
    } else if (column.isInteger()) {
      form_ = Form::kIntegerTexts;
    } else {
      form_ = Form::kTexts;
    }
  }

  Key key(int row) const {
    switch (form_) {
      case Form::kValues:
        return Key{true, column_.value(row), {}};
      case Form::kIntegerTexts:
        if (column_.canonical(row)) return Key{true, column_.value(row), {}};
        return Key{false, 0, column_.entryText(static_cast<size_t>(row))};
      case Form::kCoded:
        return entries_[column_.code(row)];
      case Form::kTexts:
        break;
    }
    return textKey(column_.entryText(static_cast<size_t>(row)));
  }

  // True when every cell is canonical: the column is then compared by its values alone.
  bool allCanonical() const {
    if (form_ == Form::kValues) return true;
    if (form_ != Form::kCoded) return false;
    for (const Key& k : entries_) {
      if (!k.canonical) return false;
    }
    return true;
  }

 private:
  enum class Form { kValues, kIntegerTexts, kCoded, kTexts };

  static Key textKey(std::string_view text) {
    if (std::optional<int32_t> value = Attribute::canonicalInteger(text)) return Key{true, *value, {}};
    return Key{false, 0, text};
  }

  const Attribute& column_;
  Form form_;
  std::vector<Key> entries_;  // kCoded: the key of each entry
};

// A hash table over the cells of one column of the operand being joined: find gives the first
// row whose cell equals a key, and next the following rows with that cell, in ascending order.
class JoinTable {
 public:
  explicit JoinTable(const Attribute& column) : keys_(column), rows_(column.getSize()) {
    const size_t n = static_cast<size_t>(rows_);
    if (keys_.allCanonical()) {
      int64_t low = INT64_MAX, high = INT64_MIN;
      for (int row = 0; row < rows_; ++row) {
        const int32_t v = keys_.key(row).value;
        low = std::min<int64_t>(low, v);
        high = std::max<int64_t>(high, v);
      }
      // Values over a range not much wider than the rows are their own slots.
      if (n > 0 && static_cast<uint64_t>(high - low) < 2 * static_cast<uint64_t>(n) + 1024) {
        mode_ = Mode::kDense;
        low_ = low;
        dense_.resize(static_cast<size_t>(high - low) + 1);
        build([this](const Key& k) -> uint32_t& { return dense_[static_cast<size_t>(k.value - low_)]; });
        return;
      }
      mode_ = Mode::kValues;
    } else {
      mode_ = Mode::kCells;
    }
    slots_ = rowhash::SlotArray(std::bit_ceil(std::max<size_t>(2 * n, 16)));
    mask_ = slots_.size() - 1;
    for (int row = rows_; row-- > 0;) {
      if ((row & (kInterruptEvery - 1)) == 0) checkInterrupt();
      const Key k = keys_.key(row);
      const uint64_t hash = hashKey(k);
      const uint64_t tag = hash & ~uint64_t{0xFFFFFFFF};
      for (size_t slot = home(hash);; slot = (slot + 1) & mask_) {
        const uint64_t taken = slots_[slot];
        if (taken == 0) {
          slots_[slot] = tag | static_cast<uint32_t>(row + 1);
          break;
        }
        const int first = static_cast<int>(static_cast<uint32_t>(taken)) - 1;
        if ((taken & ~uint64_t{0xFFFFFFFF}) == tag && sameKey(keys_.key(first), k)) {
          link(row, first);
          slots_[slot] = tag | static_cast<uint32_t>(row + 1);
          break;
        }
      }
    }
  }

  // The first row whose cell equals k, or kNoRow.
  int find(const Key& k) const {
    if (mode_ != Mode::kCells && !k.canonical) return kNoRow;
    if (mode_ == Mode::kDense) {
      const int64_t at = int64_t{k.value} - low_;
      if (at < 0 || static_cast<uint64_t>(at) >= dense_.size()) return kNoRow;
      return static_cast<int>(dense_[static_cast<size_t>(at)]) - 1;
    }
    const uint64_t hash = hashKey(k);
    const uint64_t tag = hash & ~uint64_t{0xFFFFFFFF};
    for (size_t slot = home(hash);; slot = (slot + 1) & mask_) {
      const uint64_t taken = slots_[slot];
      if (taken == 0) return kNoRow;
      const int first = static_cast<int>(static_cast<uint32_t>(taken)) - 1;
      if ((taken & ~uint64_t{0xFFFFFFFF}) == tag && sameKey(keys_.key(first), k)) return first;
    }
  }
  int next(int row) const { return next_.empty() ? kNoRow : next_[static_cast<size_t>(row)]; }

 private:
  enum class Mode {
    kDense,   // every cell canonical, values over a narrow range: a slot per value
    kValues,  // every cell canonical: hashed by value
    kCells,   // any cells
  };

  size_t home(uint64_t hash) const { return static_cast<size_t>(hash ^ (hash >> 29)) & mask_; }

  // Rows are entered from the last up, so that each new row heads its key's list.
  template <typename Slot>
  void build(Slot slot) {
    for (int row = rows_; row-- > 0;) {
      if ((row & (kInterruptEvery - 1)) == 0) checkInterrupt();
      uint32_t& head = slot(keys_.key(row));
      if (head != 0) link(row, static_cast<int>(head) - 1);
      head = static_cast<uint32_t>(row + 1);
    }
  }

  // row comes before following in the list of their key. The lists are made only once a key
  // repeats: a column of distinct cells needs none.
  void link(int row, int following) {
    if (next_.empty()) next_.append(static_cast<size_t>(rows_), kNoRow);
    next_[static_cast<size_t>(row)] = following;
  }

  KeyColumn keys_;
  int rows_;
  Mode mode_ = Mode::kCells;
  int64_t low_ = 0;
  PodVector<uint32_t> dense_;  // kDense: row + 1 of the first cell of each value, or 0
  rowhash::SlotArray slots_;   // kValues, kCells: the hash's upper half and row + 1, or 0
  size_t mask_ = 0;
  PodVector<int> next_;        // the next row with the same cell, or kNoRow
};

// The rows found so far: for each operand joined, its row in each tuple. Operand 0's rows are
// 0, 1, 2, ... until a tuple repeats or skips one of them.
struct Tuples {
  size_t count = 0;
  bool firstInOrder = true;      // operand 0's rows are the tuple numbers
  std::vector<std::vector<int>> rows;

  int row(size_t operand, size_t tuple) const {
    if (operand == 0 && firstInOrder) return static_cast<int>(tuple);
    return rows[operand][tuple];
  }
};

// Where a product column lies: its operand and its column there.
struct ColumnAt {
  size_t operand;
  int column;
};

// An equality between a column of the operand being joined and one of an earlier operand.
struct Link {
  ColumnAt earlier;
  int column;  // of the operand being joined
};

// The tuples extended by operand `joined`: for each tuple in order, the rows of the operand
// whose cells hold every link, in order. The first link is looked up in a table; the others
// are compared row by row.
Tuples extend(const Tuples& found, const std::vector<const Relation*>& operands, size_t joined,
              const std::vector<Link>& links) {
  const Relation& operand = *operands[joined];
  const JoinTable table(operand.column(links[0].column));
  const KeyColumn probe(operands[links[0].earlier.operand]->column(links[0].earlier.column));
  std::vector<KeyColumn> earlierKeys, joinedKeys;
  for (size_t l = 1; l < links.size(); ++l) {
    earlierKeys.emplace_back(operands[links[l].earlier.operand]->column(links[l].earlier.column));
    joinedKeys.emplace_back(operand.column(links[l].column));
  }
  const size_t probeOperand = links[0].earlier.operand;
  // Calls take(tuple, row) for each match, in order.
  auto matches = [&](auto take) {
    for (size_t t = 0; t < found.count; ++t) {
      if ((t & (kInterruptEvery - 1)) == 0) checkInterrupt();
      for (int row = table.find(probe.key(found.row(probeOperand, t))); row != kNoRow;
           row = table.next(row)) {
        bool holds = true;
        for (size_t l = 0; l + 1 < links.size() && holds; ++l) {
          holds = sameKey(earlierKeys[l].key(found.row(links[l + 1].earlier.operand, t)),
                          joinedKeys[l].key(row));
        }
        if (holds) take(t, row);
      }
    }
  };
  // Counted first, so that every list is made at its size.
  size_t count = 0;
  bool inOrder = found.firstInOrder;
  matches([&](size_t t, int) {
    inOrder = inOrder && t == count;
    ++count;
  });
  Relation::checkRowCount(count);
  Tuples out;
  out.count = count;
  out.firstInOrder = inOrder;
  out.rows.resize(joined + 1);
  for (size_t k = inOrder ? 1 : 0; k < joined; ++k) out.rows[k].reserve(count);
  out.rows[joined].reserve(count);
  matches([&](size_t t, int row) {
    for (size_t k = inOrder ? 1 : 0; k < joined; ++k) out.rows[k].push_back(found.row(k, t));
    out.rows[joined].push_back(row);
  });
  return out;
}

// The tuples with every row of operand `joined` after each: a cross product of positions.
Tuples cross(const Tuples& found, const std::vector<const Relation*>& operands, size_t joined) {
  const size_t n = static_cast<size_t>(operands[joined]->rowCount());
  const size_t count = found.count * n;
  Relation::checkRowCount(count);
  Tuples out;
  out.count = count;
  out.firstInOrder = found.firstInOrder && n == 1;
  out.rows.resize(joined + 1);
  for (size_t k = out.firstInOrder ? 1 : 0; k <= joined; ++k) out.rows[k].reserve(count);
  for (size_t t = 0; t < found.count; ++t) {
    checkInterrupt();
    for (size_t k = out.firstInOrder ? 1 : 0; k < joined; ++k) {
      out.rows[k].insert(out.rows[k].end(), n, found.row(k, t));
    }
    for (size_t row = 0; row < n; ++row) out.rows[joined].push_back(static_cast<int>(row));
  }
  return out;
}

}  // namespace

uint64_t productRows(const std::vector<const Relation*>& operands) {
  uint64_t rows = 1;
  for (const Relation* r : operands) {
    const uint64_t n = static_cast<uint64_t>(r->rowCount());
    rows = n != 0 && rows > UINT64_MAX / n ? UINT64_MAX : rows * n;
  }
  return rows;
}

Relation joinProduct(const std::vector<const Relation*>& operands,
                     const std::vector<ColumnEquality>& equalities) {
  assert(operands.size() >= 2);
  std::vector<ColumnAt> columns;
  for (size_t k = 0; k < operands.size(); ++k) {
    for (int c = 0; c < operands[k]->getSize(); ++c) columns.push_back({k, c});
  }
  // Each equality joins the later of its two operands; one within an operand is left out.
  std::vector<std::vector<Link>> links(operands.size());
  for (const ColumnEquality& e : equalities) {
    ColumnAt a = columns[static_cast<size_t>(e.left)];
    ColumnAt b = columns[static_cast<size_t>(e.right)];
    if (a.operand == b.operand) continue;
    if (a.operand > b.operand) std::swap(a, b);
    links[b.operand].push_back({a, b.column});
  }

  Tuples found;
  found.count = static_cast<size_t>(operands[0]->rowCount());
  found.rows.resize(1);
  for (size_t k = 1; k < operands.size(); ++k) {
    found = links[k].empty() ? cross(found, operands, k) : extend(found, operands, k, links[k]);
  }

  // The last operand's columns are gathered first and each operand's row list is dropped once
  // its columns are made, so that the lists and the result are never all held at once. Operand
  // 0's rows in order, each once, are a copy of its columns.
  std::vector<std::vector<Attribute>> parts(operands.size());
  for (size_t k = operands.size(); k-- > 0;) {
    const bool firstInOrder = k == 0 && found.firstInOrder;
    if (firstInOrder && found.count < static_cast<size_t>(operands[0]->rowCount())) {
      found.rows[0].resize(found.count);
      for (size_t t = 0; t < found.count; ++t) found.rows[0][t] = static_cast<int>(t);
    }
    for (const Attribute& column : operands[k]->columns()) {
      checkInterrupt();
      if (firstInOrder && found.count == static_cast<size_t>(column.getSize())) {
        parts[k].push_back(column);
      } else {
        parts[k].push_back(column.gather(found.rows[k]));
      }
    }
    std::vector<int>().swap(found.rows[k]);
  }
  std::vector<Attribute> result;
  result.reserve(columns.size());
  for (std::vector<Attribute>& part : parts) {
    for (Attribute& column : part) result.push_back(std::move(column));
  }
  return Relation(kTemp, std::move(result));
}
