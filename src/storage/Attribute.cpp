#include "storage/Attribute.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <iostream>
#include <new>
#include <utility>

#include "base/Messages.h"
#include "base/Process.h"
#include "base/TokenList.h"
#include "base/Values.h"

namespace {

// Offsets are 32-bit: a column holds at most this much text.
constexpr size_t kMaxColumnBytes = UINT32_MAX;

// Grows a buffer to hold at least needed elements. A small addition doubles the capacity, so
// that appending cells one by one costs amortized constant time; a large one (half the
// capacity or more) gets exactly what it needs, since its own size pays for the copy, and
// reserving more would leave up to as much address space again unused.
template <typename T>
void reserveGeometric(std::vector<T>& buffer, size_t needed) {
  const size_t capacity = buffer.capacity();
  if (capacity >= needed) return;
  const size_t extra = needed - buffer.size();
  buffer.reserve(extra < capacity / 2 ? std::max(needed, 2 * capacity) : needed);
}

// An optional "-" and decimal digits without a leading zero ("0" itself excepted, "-0" not):
// the usual way of writing a number that integerPrefix accepted whole.
bool isCanonicalInteger(std::string_view text) {
  size_t i = !text.empty() && text[0] == '-' ? 1 : 0;
  if (i >= text.size() || (text[i] == '0' && (text.size() > 1))) return false;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

// FNV-1a, for the few entries of a coded column.
inline size_t slotHash(std::string_view text) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (unsigned char c : text) h = (h ^ c) * 0x100000001B3ull;
  return static_cast<size_t>(h ^ (h >> 29));
}

}  // namespace

Attribute::Attribute() : coded_(true), key(false), integer(false), size(0), length(0) {}

Attribute::Attribute(std::string name, std::string type, bool key)
    : Attribute(std::move(name), std::move(type), key, 20) {}

Attribute::Attribute(std::string name, std::string type, bool key, int length)
    : coded_(true), name(std::move(name)), type(std::move(type)), key(key), size(0), length(length) {
  integer = this->type == "INTEGER";
  checkInvariants();
}

void Attribute::addCell(std::string_view cell) {
  makeRoomFor(cell);
  appendCell(cell);
}

void Attribute::removeCell(int index) {
  assert(index >= 0 && index < size);
  std::vector<char> keep(static_cast<size_t>(size), 1);
  keep[index] = 0;
  keepCells(keep);
}

std::string Attribute::operator[](int index) const { return cell(index); }

std::vector<std::string> Attribute::getValues() const {
  checkInvariants();
  std::vector<std::string> texts;
  texts.reserve(static_cast<size_t>(size));
  for (int i = 0; i < size; ++i) texts.emplace_back(cell(i));
  return texts;
}

std::string Attribute::getName() const { return name; }

void Attribute::setName(std::string newName) { name = std::move(newName); }

void Attribute::setValue(std::string_view text, int index) {
  assert(index >= 0 && index < size);
  std::vector<char> rows(static_cast<size_t>(size), 0);
  rows[index] = 1;
  Attribute changed = withCells(rows, text);
  std::swap(*this, changed);
  checkInvariants();
}

std::string Attribute::getType() const { return type; }

bool Attribute::isKey() const { return key; }

int Attribute::getSize() const { return size; }

int Attribute::getLength() const { return length; }

void Attribute::clearAllValues() {
  coded_ = true;
  codes_.clear();
  codeSlots_.clear();
  bytes_.clear();
  ends_.clear();
  values_.clear();
  flags_.clear();
  size = 0;
  checkInvariants();
}

void Attribute::display() const {
  checkInvariants();
  std::ostream& out = std::cout;
  out << kColumnRule << name << '\n' << typeText() << "\n\n";
  // Lines are gathered in a buffer of the stack and written a buffer at a time: one stream
  // call per cell would cost more than the cell.
  char buffer[8192];
  size_t used = 0;
  auto flush = [&] {
    out.write(buffer, static_cast<std::streamsize>(used));
    used = 0;
  };
  for (int i = 0; i < size; ++i) {
    if ((i & 0xFFFF) == 0xFFFF) checkInterrupt();
    CellText text = cell(i);
    if (used + text.size() + 1 > sizeof buffer) flush();
    if (text.size() + 1 > sizeof buffer) {
      out.write(text.data(), static_cast<std::streamsize>(text.size()));
      out.put('\n');
      continue;
    }
    if (!text.empty()) std::memcpy(buffer + used, text.data(), text.size());
    used += text.size();
    buffer[used++] = '\n';
  }
  flush();
  out << kColumnRule;
}

std::string Attribute::typeText() const {
  if (type != kVarcharType) return type;
  return type + '(' + std::to_string(length) + ')';
}

Attribute Attribute::emptyCopy() const { return Attribute(name, type, key, length); }

Attribute Attribute::sameEntries() const {
  Attribute out = emptyCopy();
  out.coded_ = coded_;
  if (coded_) {
    out.codeSlots_ = codeSlots_;
    out.bytes_ = bytes_;
    out.ends_ = ends_;
    out.values_ = values_;
    out.flags_ = flags_;
  }
  return out;
}

#ifndef NDEBUG
void Attribute::checkInvariants(size_t cellsFrom) const {
  // This part runs for every cell appended, so each size is read once.
  assert(size >= 0);
  const size_t cells = static_cast<size_t>(size);
  const size_t entries = ends_.size();
  const size_t slots = codeSlots_.size();
  if (coded_) {
    assert(codes_.size() == cells);
    assert(entries <= kMaxCodes);
    assert(slots == 0 ? entries == 0 : slots == kCodeSlots);
    assert(cells == 0 || codes_[cells - 1] < entries);
  } else {
    assert(codes_.empty() && slots == 0);
    assert(entries == cells);
  }
  assert(bytes_.size() == (entries == 0 ? 0 : ends_[entries - 1]));
  const size_t values = values_.size();
  assert(values == (integer ? entries : 0) && flags_.size() == values);
  if (cellsFrom >= cells) return;

  assert(integer == (type == "INTEGER"));
  // An entry's offsets are in order, and its value and flags are those of its text.
  auto checkEntry = [&](size_t e, bool value) {
    assert(ends_[e] >= (e == 0 ? 0 : ends_[e - 1]));
    if (!integer || !value) return;
    CellText text = entry(e);
    std::optional<int32_t> parsed = integerPrefix(text);
    assert(values_[e] == (parsed ? *parsed : 0));
    uint8_t flags = 0;
    if (parsed) flags = isCanonicalInteger(text) ? kHasValue | kCanonical : kHasValue;
    assert(flags_[e] == flags);
  };
  if (!coded_) {
    // Values are read again for some 256 entries spread over the cells (see the header).
    const size_t step = std::max<size_t>(1, (cells - cellsFrom) / 256);
    for (size_t e = cellsFrom; e < cells; ++e) checkEntry(e, (e - cellsFrom) % step == 0);
    return;
  }
  for (size_t i = cellsFrom; i < cells; ++i) assert(codes_[i] < entries);
  // The entries are at most 255: they and the look-up table are checked whole. Each entry is
  // found through its own slot, so no two entries have the same text, and no other slot is
  // taken.
  for (size_t e = 0; e < entries; ++e) checkEntry(e, true);
  if (slots == 0) return;
  size_t taken = 0;
  for (uint16_t slot : codeSlots_) {
    assert(slot <= entries);
    taken += slot != 0;
  }
  assert(taken == entries);
  for (size_t e = 0; e < entries; ++e) assert(codeSlots_[codeSlot(entry(e))] == e + 1);
}
#endif

// ----------------------------------------------------------------------------------------------
// Entries and codes

size_t Attribute::codeSlot(std::string_view text) const {
  size_t slot = slotHash(text) & (kCodeSlots - 1);
  while (codeSlots_[slot] != 0 && !TokenList::same(entry(codeSlots_[slot] - 1u), text)) {
    slot = (slot + 1) & (kCodeSlots - 1);
  }
  return slot;
}

int Attribute::findCode(std::string_view text) const {
  checkInvariants();
  if (codeSlots_.empty()) return -1;
  return static_cast<int>(codeSlots_[codeSlot(text)]) - 1;
}

void Attribute::pushEntry(std::string_view text, const Attribute* source, size_t sourceEntry) {
  // The text may lie in this column's own buffer: room was made, so it does not move.
  const size_t at = bytes_.size();
  bytes_.resize(at + text.size());
  if (!text.empty()) std::memmove(bytes_.data() + at, text.data(), text.size());
  ends_.push_back(static_cast<uint32_t>(bytes_.size()));
  if (!integer) return;
  if (source != nullptr && source->integer) {
    values_.push_back(source->values_[sourceEntry]);
    flags_.push_back(source->flags_[sourceEntry]);
    return;
  }
  std::string_view stored(bytes_.data() + at, text.size());
  std::optional<int32_t> parsed = integerPrefix(stored);
  values_.push_back(parsed ? *parsed : 0);
  flags_.push_back(!parsed ? 0 : isCanonicalInteger(stored) ? kHasValue | kCanonical : kHasValue);
}

bool Attribute::appendByCode(std::string_view text, const Attribute* source, size_t sourceEntry) {
  if (codeSlots_.empty()) codeSlots_.assign(kCodeSlots, 0);
  size_t slot = codeSlot(text);
  if (codeSlots_[slot] == 0) {
    if (ends_.size() >= kMaxCodes) return false;
    pushEntry(text, source, sourceEntry);
    codeSlots_[slot] = static_cast<uint16_t>(ends_.size());
  }
  codes_.push_back(static_cast<uint8_t>(codeSlots_[slot] - 1));
  ++size;
  return true;
}

void Attribute::appendEntryText(const Attribute& source, size_t sourceEntry) {
  CellText text = source.entry(sourceEntry);
  if (coded_) {
    if (appendByCode(text, &source, sourceEntry)) return;
    if (&source == this) {
      // Switching to one entry per cell moves this column's text: take a copy first.
      Attribute copy = source.sameEntries();
      copy.pushEntry(text, &source, sourceEntry);
      uncode();
      makeRoom(1, text.size());
      pushEntry(copy.entry(copy.entryCount() - 1), &copy, copy.entryCount() - 1);
      ++size;
      return;
    }
    uncode();
    makeRoom(1, text.size());
  }
  pushEntry(text, &source, sourceEntry);
  ++size;
}

void Attribute::uncode() {
  if (!coded_) return;
  size_t bytes = 0;
  for (int i = 0; i < size; ++i) bytes += entry(codes_[i]).size();
  if (bytes > kMaxColumnBytes) throw std::bad_alloc();
  Attribute plain = emptyCopy();
  plain.coded_ = false;
  plain.makeRoom(static_cast<size_t>(size), bytes);
  for (int i = 0; i < size; ++i) plain.pushEntry(entry(codes_[i]), this, codes_[i]);
  plain.size = size;
  std::swap(*this, plain);
  checkInvariants(0);
}

// ----------------------------------------------------------------------------------------------
// Room

void Attribute::makeRoom(size_t rows, size_t bytes) {
  if (coded_) {
    reserveGeometric(codes_, codes_.size() + rows);
    return;
  }
  if (bytes_.size() + bytes > kMaxColumnBytes) throw std::bad_alloc();
  const size_t entries = ends_.size() + rows;
  reserveGeometric(bytes_, bytes_.size() + bytes);
  reserveGeometric(ends_, entries);
  if (integer) {
    reserveGeometric(values_, entries);
    reserveGeometric(flags_, entries);
  }
}

void Attribute::makeRoomFor(std::string_view text) {
  if (coded_) {
    if (codeSlots_.empty()) codeSlots_.assign(kCodeSlots, 0);
    // The text is looked up only once every code is taken. Until then room for a new entry
    // is made whether or not the text has one already: that costs at most a text of spare
    // capacity, and spares a look-up that appendCell does again.
    if (ends_.size() >= kMaxCodes) {
      if (codeSlots_[codeSlot(text)] == 0) {
        uncode();
        makeRoom(1, text.size());
        return;
      }
    } else {
      const size_t entries = ends_.size() + 1;
      reserveGeometric(bytes_, bytes_.size() + text.size());
      reserveGeometric(ends_, entries);
      if (integer) {
        reserveGeometric(values_, entries);
        reserveGeometric(flags_, entries);
      }
    }
    reserveGeometric(codes_, codes_.size() + 1);
    return;
  }
  makeRoom(1, text.size());
}

void Attribute::makeRoomFor(const Attribute& tail) {
  checkInvariants();
  tail.checkInvariants();
  if (tail.size == 0 || (size == 0 && integer == tail.integer)) return;
  if (coded_) {
    // Count the texts of tail that would need a new entry, or enough of them to know that
    // they do not fit. A coded tail is counted by its entries, a plain one by its cells.
    size_t fresh = 0;
    size_t freshBytes = 0;
    const size_t free = kMaxCodes - ends_.size();
    const size_t candidates = tail.coded_ ? tail.entryCount() : static_cast<size_t>(tail.size);
    if (codeSlots_.empty()) codeSlots_.assign(kCodeSlots, 0);
    for (size_t k = 0; k < candidates && fresh <= free; ++k) {
      if ((k & 0xFFFF) == 0xFFFF) checkInterrupt();
      CellText text = tail.entry(k);
      if (codeSlots_[codeSlot(text)] == 0) {
        ++fresh;
        freshBytes += text.size();
      }
    }
    if (fresh <= free) {
      const size_t entries = ends_.size() + fresh;
      reserveGeometric(bytes_, bytes_.size() + freshBytes);
      reserveGeometric(ends_, entries);
      if (integer) {
        reserveGeometric(values_, entries);
        reserveGeometric(flags_, entries);
      }
      reserveGeometric(codes_, codes_.size() + static_cast<size_t>(tail.size));
      return;
    }
    uncode();
  }
  size_t bytes = tail.bytes_.size();
  if (tail.coded_) {
    bytes = 0;
    for (int i = 0; i < tail.size; ++i) {
      if ((i & 0xFFFF) == 0xFFFF) checkInterrupt();
      bytes += tail.entry(tail.codes_[i]).size();
    }
  }
  makeRoom(static_cast<size_t>(tail.size), bytes);
}

// ----------------------------------------------------------------------------------------------
// Appends

void Attribute::appendCell(std::string_view text) {
  if (coded_) {
    if (appendByCode(text, nullptr, 0)) {
      checkInvariants();
      return;
    }
    uncode();
    makeRoom(1, text.size());
  }
  pushEntry(text, nullptr, 0);
  ++size;
  checkInvariants();
}

void Attribute::appendTail(Attribute&& tail) noexcept {
  checkInvariants();
  tail.checkInvariants();
  // The cells to check afterwards: those appended. Taking the tail's buffers whole costs
  // nothing, so then only the sizes are checked.
  size_t appendedFrom = static_cast<size_t>(size);
  if (tail.size == 0) {
    // Nothing to append (a tail may keep entries that no cell uses).
  } else if (size == 0 && integer == tail.integer) {
    std::swap(coded_, tail.coded_);
    codes_.swap(tail.codes_);
    codeSlots_.swap(tail.codeSlots_);
    bytes_.swap(tail.bytes_);
    ends_.swap(tail.ends_);
    values_.swap(tail.values_);
    flags_.swap(tail.flags_);
    std::swap(size, tail.size);
    appendedFrom = kNoCells;
  } else if (coded_ && tail.coded_) {
    // Each entry of tail is looked up once; its cells are then translated code by code.
    uint8_t translate[256];
    for (size_t e = 0; e < tail.entryCount(); ++e) {
      appendEntryText(tail, e);
      translate[e] = codes_.back();
      codes_.pop_back();
      --size;
    }
    for (int i = 0; i < tail.size; ++i) codes_.push_back(translate[tail.codes_[i]]);
    size += tail.size;
  } else {
    for (int i = 0; i < tail.size; ++i) appendEntryText(tail, tail.entryOf(i));
  }
  tail.clearAllValues();
  checkInvariants(appendedFrom);
}

// ----------------------------------------------------------------------------------------------
// Columns built from this one

Attribute Attribute::gather(const std::vector<int>& rows) const {
  checkInvariants();
  Attribute out = sameEntries();
  if (coded_) {
    out.codes_.resize(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
      if ((i & 0xFFFF) == 0) checkInterrupt();
      out.codes_[i] = codes_[rows[i]];
    }
  } else {
    size_t bytes = 0;
    for (int row : rows) bytes += ends_[row] - (row == 0 ? 0 : ends_[row - 1]);
    out.makeRoom(rows.size(), bytes);
    for (size_t i = 0; i < rows.size(); ++i) {
      if ((i & 0xFFFF) == 0) checkInterrupt();
      out.pushEntry(entry(rows[i]), this, rows[i]);
    }
  }
  out.size = static_cast<int>(rows.size());
  out.checkInvariants(0);
  return out;
}

Attribute Attribute::copyWithRoom(size_t rows, size_t bytes) const {
  checkInvariants();
  Attribute out = sameEntries();
  const size_t cells = static_cast<size_t>(size) + rows;
  if (coded_) {
    out.codes_.reserve(cells);
    out.codes_.assign(codes_.begin(), codes_.end());
  } else {
    if (bytes_.size() + bytes > kMaxColumnBytes) throw std::bad_alloc();
    out.bytes_.reserve(bytes_.size() + bytes);
    out.bytes_.assign(bytes_.begin(), bytes_.end());
    out.ends_.reserve(cells);
    out.ends_.assign(ends_.begin(), ends_.end());
    if (integer) {
      out.values_.reserve(cells);
      out.values_.assign(values_.begin(), values_.end());
      out.flags_.reserve(cells);
      out.flags_.assign(flags_.begin(), flags_.end());
    }
  }
  out.size = size;
  out.checkInvariants();
  return out;
}

Attribute Attribute::repeatCells(size_t count) const {
  checkInvariants();
  Attribute out = sameEntries();
  const size_t total = static_cast<size_t>(size) * count;
  if (coded_) {
    out.codes_.reserve(total);
    for (int i = 0; i < size; ++i) {
      checkInterrupt();
      out.codes_.insert(out.codes_.end(), count, codes_[i]);
    }
  } else {
    if (bytes_.size() * count > kMaxColumnBytes) throw std::bad_alloc();
    out.makeRoom(total, bytes_.size() * count);
    for (int i = 0; i < size; ++i) {
      checkInterrupt();
      for (size_t j = 0; j < count; ++j) out.pushEntry(entry(i), this, i);
    }
  }
  out.size = static_cast<int>(total);
  out.checkInvariants(0);
  return out;
}

Attribute Attribute::repeatColumn(size_t count) const {
  checkInvariants();
  Attribute out = sameEntries();
  const size_t total = static_cast<size_t>(size) * count;
  if (coded_) {
    out.codes_.reserve(total);
    for (size_t j = 0; j < count; ++j) {
      checkInterrupt();
      out.codes_.insert(out.codes_.end(), codes_.begin(), codes_.end());
    }
  } else {
    if (bytes_.size() * count > kMaxColumnBytes) throw std::bad_alloc();
    out.makeRoom(total, bytes_.size() * count);
    for (size_t j = 0; j < count; ++j) {
      checkInterrupt();
      for (int i = 0; i < size; ++i) out.pushEntry(entry(i), this, i);
    }
  }
  out.size = static_cast<int>(total);
  out.checkInvariants(0);
  return out;
}

Attribute Attribute::withCells(const std::vector<char>& rows, std::string_view text) const {
  assert(rows.size() == static_cast<size_t>(size));
  checkInvariants();
  if (coded_) {
    Attribute out = sameEntries();
    int code = out.findCode(text);
    if (code < 0 && out.ends_.size() < kMaxCodes) {
      out.makeRoomFor(text);
      out.appendCell(text);
      code = out.codes_.back();
      out.codes_.pop_back();
      out.size = 0;
    }
    if (code >= 0) {
      out.codes_.resize(static_cast<size_t>(size));
      for (int i = 0; i < size; ++i) {
        if ((i & 0xFFFF) == 0) checkInterrupt();
        out.codes_[i] = rows[i] ? static_cast<uint8_t>(code) : codes_[i];
      }
      out.size = size;
      out.checkInvariants(0);
      return out;
    }
  }
  // One entry per cell: the text's entry value is read once, from a column of its own.
  Attribute textColumn = emptyCopy();
  textColumn.coded_ = false;
  textColumn.makeRoom(1, text.size());
  textColumn.pushEntry(text, nullptr, 0);
  Attribute out = emptyCopy();
  out.coded_ = false;
  size_t bytes = 0;
  for (int i = 0; i < size; ++i) bytes += rows[i] ? text.size() : cell(i).size();
  out.makeRoom(static_cast<size_t>(size), bytes);
  for (int i = 0; i < size; ++i) {
    if ((i & 0xFFFF) == 0) checkInterrupt();
    if (rows[i]) {
      out.pushEntry(textColumn.entry(0), &textColumn, 0);
    } else {
      out.pushEntry(cell(i), this, entryOf(i));
    }
  }
  out.size = size;
  out.checkInvariants(0);
  return out;
}

void Attribute::keepCells(const std::vector<char>& keep) noexcept {
  assert(keep.size() == static_cast<size_t>(size));
  checkInvariants();
  // Each pass writes every element at the next free place and moves on only when it is kept,
  // so that the loops have no branch to mispredict; later elements overwrite dropped ones.
  const size_t n = static_cast<size_t>(size);
  size_t out = 0;  // cells kept so far
  if (coded_) {
    for (size_t i = 0; i < n; ++i) {
      codes_[out] = codes_[i];
      out += keep[i] != 0;
    }
    codes_.resize(out);
    size = static_cast<int>(out);
    checkInvariants(0);
    return;
  }
  if (integer) {
    for (size_t i = 0, o = 0; i < n; ++i) {
      values_[o] = values_[i];
      flags_[o] = flags_[i];
      o += keep[i] != 0;
    }
  }
  uint32_t written = 0;  // bytes kept so far
  uint32_t begin = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t end = ends_[i];
    const uint32_t length = end - begin;
    if (keep[i]) {
      // Bytes move down only; cells are short, so a byte loop beats a call for most.
      char* to = bytes_.data() + written;
      const char* from = bytes_.data() + begin;
      if (to != from) {
        if (length <= 16) {
          for (uint32_t j = 0; j < length; ++j) to[j] = from[j];
        } else {
          std::memmove(to, from, length);
        }
      }
      written += length;
    }
    ends_[out] = written;
    out += keep[i] != 0;
    begin = end;
  }
  bytes_.resize(written);
  ends_.resize(out);
  if (integer) {
    values_.resize(out);
    flags_.resize(out);
  }
  size = static_cast<int>(out);
  checkInvariants(0);
}
