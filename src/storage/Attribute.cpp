#include "storage/Attribute.h"

#include <algorithm>
#include <cassert>
#include <charconv>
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
void reserveGeometric(PodVector<T>& buffer, size_t needed) {
  const size_t capacity = buffer.capacity();
  if (capacity >= needed) return;
  const size_t extra = needed - buffer.size();
  buffer.reserve(extra < capacity / 2 ? std::max(needed, 2 * capacity) : needed);
}

#ifndef NDEBUG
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
#endif

// The value of a canonical integer text (see isCanonicalInteger) that fits in 32 bits, read in
// one pass; nothing for any other text.
inline std::optional<int32_t> canonicalValue(std::string_view text) {
  const char* p = text.data();
  size_t n = text.size();
  const bool negative = n != 0 && p[0] == '-';
  p += negative;
  n -= negative;
  // At most ten digits, and no leading zero but "0" itself ("-0" is not canonical).
  if (n - 1 > 9 || (p[0] == '0' && (n > 1 || negative))) return std::nullopt;
  uint64_t magnitude = 0;
  for (size_t i = 0; i < n; ++i) {
    const unsigned digit = static_cast<unsigned char>(p[i]) - unsigned{'0'};
    if (digit > 9) return std::nullopt;
    magnitude = magnitude * 10 + digit;
  }
  if (magnitude > (negative ? uint64_t{1} << 31 : INT32_MAX)) return std::nullopt;
  return static_cast<int32_t>(negative ? 0 - magnitude : magnitude);
}

// The length of value written the usual way.
size_t decimalLength(int32_t value) {
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  size_t length = value < 0 ? 2 : 1;
  while (magnitude >= 10) {
    magnitude /= 10;
    ++length;
  }
  return length;
}

// A slot of a coded column's look-up table is 0 when free, else the entry + 1 in its low byte
// and above it the slot key of the entry's text: a text of up to kShortText bytes has a key of
// its own (its length and its bytes), so that a look-up compares one word; a longer text has
// the key kLongText and is compared byte by byte.
constexpr size_t kShortText = 6;
constexpr uint64_t kLongText = uint64_t{kShortText + 1} << 48;

inline uint64_t slotKey(std::string_view text) {
  const size_t n = text.size();
  if (n > kShortText) return kLongText;
  // Loads of a fixed size (a copy of a variable length would be a library call) that, given the
  // length, cover every byte: two bytes at the start, the middle and the end of 2 to 6 bytes,
  // so that texts of those lengths take one way, with no branch on the length among them.
  const char* p = text.data();
  uint64_t key = static_cast<uint64_t>(n) << 48;
  if (n >= 2) {
    uint16_t first, middle, last;
    std::memcpy(&first, p, 2);
    std::memcpy(&middle, p + (n - 2) / 2, 2);
    std::memcpy(&last, p + n - 2, 2);
    key |= first | static_cast<uint64_t>(middle) << 16 | static_cast<uint64_t>(last) << 32;
  } else if (n == 1) {
    key |= static_cast<unsigned char>(p[0]);
  }
  return key;
}

// The look-up hash of a text, from its key when it is short.
inline size_t slotHash(std::string_view text, uint64_t key) {
  uint64_t h = key;
  if (key == kLongText) {
    h = 0xCBF29CE484222325ull;  // FNV-1a
    for (unsigned char c : text) h = (h ^ c) * 0x100000001B3ull;
  }
  // The bits from 40 up depend on every bit of a short key, the length included.
  h *= 0x9E3779B97F4A7C15ull;
  return static_cast<size_t>(h >> 40);
}

}  // namespace

CellText::CellText(int32_t value) : data_(own_) {
  size_ = static_cast<uint32_t>(std::to_chars(own_, own_ + sizeof own_, value).ptr - own_);
}

std::optional<int32_t> Attribute::canonicalInteger(std::string_view text) {
  return canonicalValue(text);
}

Attribute::Attribute()
    : coded_(true), numeric_(false), key(false), integer(false), size(0), length(0) {}

Attribute::Attribute(std::string name, std::string type, bool key)
    : Attribute(std::move(name), std::move(type), key, 20) {}

Attribute::Attribute(std::string name, std::string type, bool key, int length)
    : coded_(true),
      numeric_(false),
      name(std::move(name)),
      type(std::move(type)),
      key(key),
      size(0),
      length(length) {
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

int Attribute::getLength() const { return length; }

void Attribute::clearAllValues() {
  coded_ = true;
  numeric_ = false;
  codes_.clear();
  codeSlots_.clear();
  bytes_.clear();
  ends_.clear();
  values_.clear();
  flags_.clear();
  size = 0;
  checkInvariants();
}

void Attribute::display(std::ostream& out) const {
  checkInvariants();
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
    if (numeric_) {
      // A value is written straight into the buffer: at most 11 characters and the line break.
      if (used + 12 > sizeof buffer) flush();
      used = static_cast<size_t>(
          std::to_chars(buffer + used, buffer + sizeof buffer, values_[i]).ptr - buffer);
      buffer[used++] = '\n';
      continue;
    }
    const std::string_view text = entryText(entryOf(i));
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
  out.numeric_ = numeric_;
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
  if (numeric_) {
    // Every 32-bit value is a canonical integer, so the values need no check of their own.
    assert(integer && !coded_ && codes_.empty() && slots == 0);
    assert(bytes_.empty() && entries == 0 && flags_.empty() && values_.size() == cells);
    return;
  }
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
  for (uint64_t slot : codeSlots_) {
    assert((slot & 0xFF) <= entries && (slot == 0) == ((slot & 0xFF) == 0));
    taken += slot != 0;
  }
  assert(taken == entries);
  for (size_t e = 0; e < entries; ++e) {
    assert(codeSlots_[codeSlot(entryText(e))] == (slotKey(entryText(e)) << 8 | (e + 1)));
  }
}
#endif

// ----------------------------------------------------------------------------------------------
// Entries and codes

inline size_t Attribute::codeSlot(std::string_view text) const {
  const uint64_t key = slotKey(text);
  size_t slot = slotHash(text, key) & (kCodeSlots - 1);
  for (;; slot = (slot + 1) & (kCodeSlots - 1)) {
    const uint64_t taken = codeSlots_[slot];
    if (taken == 0) return slot;
    if (taken >> 8 != key) continue;
    if (key != kLongText || TokenList::same(entryText(slotCode(taken)), text)) return slot;
  }
}

int Attribute::findCode(std::string_view text) const {
  checkInvariants();
  if (codeSlots_.empty()) return -1;
  const uint64_t slot = codeSlots_[codeSlot(text)];
  return slot == 0 ? -1 : slotCode(slot);
}

bool Attribute::numericCell(std::string_view text, const Attribute* source, size_t sourceEntry,
                            int32_t& value) {
  if (source != nullptr && source->integer) {
    value = source->values_[sourceEntry];
    return source->entryFlags(sourceEntry) & kCanonical;
  }
  std::optional<int32_t> parsed = canonicalValue(text);
  value = parsed ? *parsed : 0;
  return parsed.has_value();
}

int Attribute::codeFor(std::string_view text) {
  assert(coded_);
  checkInvariants();
  if (codeSlots_.empty()) codeSlots_.assign(kCodeSlots, 0);
  const size_t slot = codeSlot(text);
  if (codeSlots_[slot] == 0) {
    if (ends_.size() >= kMaxCodes) return -1;
    makeRoomForEntry(text);
    pushEntry(text, nullptr, 0);
    codeSlots_[slot] = slotKey(text) << 8 | ends_.size();
    // The entries and the look-up table are checked with the last cell, when there is one.
    checkInvariants(size == 0 ? kNoCells : static_cast<size_t>(size) - 1);
  }
  return static_cast<int>(slotCode(codeSlots_[slot]));
}

void Attribute::setCodes(const std::vector<char>& rows, uint8_t code) noexcept {
  assert(coded_ && rows.size() == static_cast<size_t>(size) && code < ends_.size());
  uint8_t* codes = codes_.data();
  const char* set = rows.data();
  const size_t n = rows.size();
  // Bit operations rather than a choice, which the compiler turns into a branch for each cell.
  for (size_t i = 0; i < n; ++i) {
    const uint8_t chosen = static_cast<uint8_t>(-static_cast<uint8_t>(set[i] != 0));
    codes[i] = static_cast<uint8_t>((codes[i] & ~chosen) | (code & chosen));
  }
  checkInvariants(0);
}

void Attribute::pushEntry(std::string_view text, const Attribute* source, size_t sourceEntry) {
  if (numeric_) {
    int32_t value;
    [[maybe_unused]] const bool canonical = numericCell(text, source, sourceEntry, value);
    assert(canonical);
    values_.push_back(value);
    return;
  }
  // The text may lie in this column's own buffer: room was made, so it does not move.
  const size_t at = bytes_.size();
  bytes_.resize(at + text.size());
  if (!text.empty()) std::memmove(bytes_.data() + at, text.data(), text.size());
  ends_.push_back(static_cast<uint32_t>(bytes_.size()));
  if (!integer) return;
  if (source != nullptr && source->integer) {
    values_.push_back(source->values_[sourceEntry]);
    flags_.push_back(source->entryFlags(sourceEntry));
    return;
  }
  std::string_view stored(bytes_.data() + at, text.size());
  if (std::optional<int32_t> value = canonicalValue(stored)) {
    values_.push_back(*value);
    flags_.push_back(kHasValue | kCanonical);
    return;
  }
  std::optional<int32_t> parsed = integerPrefix(stored);
  values_.push_back(parsed ? *parsed : 0);
  flags_.push_back(parsed ? kHasValue : 0);
}

inline bool Attribute::appendByCode(std::string_view text, const Attribute* source, size_t sourceEntry) {
  if (codeSlots_.empty()) codeSlots_.assign(kCodeSlots, 0);
  size_t slot = codeSlot(text);
  if (codeSlots_[slot] == 0) {
    if (ends_.size() >= kMaxCodes) return false;
    pushEntry(text, source, sourceEntry);
    codeSlots_[slot] = slotKey(text) << 8 | ends_.size();
  }
  codes_.push_back(static_cast<uint8_t>(slotCode(codeSlots_[slot])));
  ++size;
  return true;
}

void Attribute::appendEntryText(const Attribute& source, size_t sourceEntry) {
  const CellText text = source.entry(sourceEntry);
  int32_t value;
  if (coded_) {
    if (appendByCode(text, &source, sourceEntry)) return;
    if (&source == this) {
      // Switching to one entry per cell moves this column's text: take a copy first.
      Attribute copy = source.sameEntries();
      copy.pushEntry(text, &source, sourceEntry);
      uncode();
      if (numeric_ && !numericCell(text, &copy, copy.entryCount() - 1, value)) keepTexts();
      makeRoom(1, text.size());
      pushEntry(copy.entryText(copy.entryCount() - 1), &copy, copy.entryCount() - 1);
      ++size;
      return;
    }
    uncode();
    if (numeric_ && !numericCell(text, &source, sourceEntry, value)) keepTexts();
    makeRoom(1, text.size());
  }
  pushEntry(text, &source, sourceEntry);
  ++size;
}

void Attribute::uncode() {
  if (!coded_) return;
  Attribute plain = emptyCopy();
  plain.coded_ = false;
  // An INTEGER column whose entries are all canonical keeps their values alone.
  plain.numeric_ = integer;
  for (size_t e = 0; e < ends_.size() && plain.numeric_; ++e)
    plain.numeric_ = flags_[e] & kCanonical;
  const size_t bytes = plain.numeric_ ? 0 : cellBytes();
  if (bytes > kMaxColumnBytes) throw std::bad_alloc();
  plain.makeRoom(static_cast<size_t>(size), bytes);
  for (int i = 0; i < size; ++i) plain.pushEntry(entryText(codes_[i]), this, codes_[i]);
  plain.size = size;
  std::swap(*this, plain);
  checkInvariants(0);
}

void Attribute::keepTexts() {
  if (!numeric_) return;
  const size_t bytes = cellBytes();
  if (bytes > kMaxColumnBytes) throw std::bad_alloc();
  Attribute general = emptyCopy();
  general.coded_ = false;
  general.makeRoom(static_cast<size_t>(size), bytes);
  for (int i = 0; i < size; ++i) {
    if ((i & 0xFFFF) == 0xFFFF) checkInterrupt();
    const CellText text(values_[i]);
    general.pushEntry(text, this, static_cast<size_t>(i));
  }
  general.size = size;
  std::swap(*this, general);
  checkInvariants(0);
}

size_t Attribute::cellBytes() const {
  if (numeric_) {
    size_t bytes = 0;
    for (int32_t value : values_) bytes += decimalLength(value);
    return bytes;
  }
  if (!coded_) return bytes_.size();
  size_t bytes = 0;
  for (int i = 0; i < size; ++i) {
    if ((i & 0xFFFF) == 0xFFFF) checkInterrupt();
    bytes += entryText(codes_[i]).size();
  }
  return bytes;
}

size_t Attribute::textBytes() const { return numeric_ ? cellBytes() : bytes_.size(); }

// ----------------------------------------------------------------------------------------------
// Room

void Attribute::makeRoom(size_t rows, size_t bytes) {
  if (coded_) {
    reserveGeometric(codes_, codes_.size() + rows);
    return;
  }
  if (numeric_) {
    reserveGeometric(values_, values_.size() + rows);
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

inline void Attribute::makeRoomForEntry(std::string_view text) {
  const size_t entries = ends_.size() + 1;
  reserveGeometric(bytes_, bytes_.size() + text.size());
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
    if (ends_.size() < kMaxCodes) {
      makeRoomForEntry(text);
      reserveGeometric(codes_, codes_.size() + 1);
      return;
    }
    if (codeSlots_[codeSlot(text)] != 0) {
      reserveGeometric(codes_, codes_.size() + 1);
      return;
    }
    uncode();
  }
  if (numeric_) {
    // The value read here is kept for appendCell, which is given the same text next.
    if (std::optional<int32_t> value = canonicalValue(text)) {
      room_ = {text.data(), text.size(), *value};
    } else {
      keepTexts();
    }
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
      const CellText text = tail.entry(k);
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
  if (numeric_) {
    // The tail's cells stay values alone when they are all canonical integers (a coded tail
    // is judged by its entries, used or not).
    bool canonical = tail.integer;
    if (!tail.numeric_) {
      const size_t entries = tail.entryCount();
      for (size_t e = 0; e < entries && canonical; ++e) canonical = tail.flags_[e] & kCanonical;
    }
    if (!canonical) keepTexts();
  }
  makeRoom(static_cast<size_t>(tail.size), numeric_ ? 0 : tail.cellBytes());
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
    if (numeric_ && !canonicalValue(text)) keepTexts();
    makeRoom(1, text.size());
  }
  if (numeric_ && text.data() == room_.text && text.size() == room_.size) {
    // The text makeRoomFor read: its value is not read again.
    assert(canonicalValue(text) == room_.value);
    values_.push_back(room_.value);
    room_ = {};
    ++size;
    checkInvariants();
    return;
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
    std::swap(numeric_, tail.numeric_);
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
  } else if (numeric_ && tail.numeric_) {
    values_.append(tail.values_.begin(), tail.values_.end());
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
  if (coded_ || numeric_) {
    // One fixed-size element per cell: codes or values.
    auto copy = [&rows](auto& to, const auto& from) {
      to.resize(rows.size());
      for (size_t i = 0; i < rows.size(); ++i) {
        if ((i & 0xFFFF) == 0) checkInterrupt();
        to[i] = from[rows[i]];
      }
    };
    if (coded_) {
      copy(out.codes_, codes_);
    } else {
      copy(out.values_, values_);
    }
  } else {
    size_t bytes = 0;
    for (int row : rows) bytes += ends_[row] - (row == 0 ? 0 : ends_[row - 1]);
    out.makeRoom(rows.size(), bytes);
    for (size_t i = 0; i < rows.size(); ++i) {
      if ((i & 0xFFFF) == 0) checkInterrupt();
      out.pushEntry(entryText(rows[i]), this, rows[i]);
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
    out.codes_.append(codes_.begin(), codes_.end());
  } else if (numeric_) {
    // Values alone; a tail that is not all canonical switches the copy to texts when room is
    // made for it, and that switch makes its own room.
    out.values_.reserve(cells);
    out.values_.append(values_.begin(), values_.end());
  } else {
    if (bytes_.size() + bytes > kMaxColumnBytes) throw std::bad_alloc();
    out.bytes_.reserve(bytes_.size() + bytes);
    out.bytes_.append(bytes_.begin(), bytes_.end());
    out.ends_.reserve(cells);
    out.ends_.append(ends_.begin(), ends_.end());
    if (integer) {
      out.values_.reserve(cells);
      out.values_.append(values_.begin(), values_.end());
      out.flags_.reserve(cells);
      out.flags_.append(flags_.begin(), flags_.end());
    }
  }
  out.size = size;
  out.checkInvariants();
  return out;
}

template <bool eachCell>
Attribute Attribute::repeated(size_t count) const {
  checkInvariants();
  Attribute out = sameEntries();
  const size_t total = static_cast<size_t>(size) * count;
  const size_t rounds = eachCell ? static_cast<size_t>(size) : count;
  if (coded_ || numeric_) {
    auto repeat = [count, total, rounds](auto& to, const auto& from) {
      to.reserve(total);
      for (size_t r = 0; r < rounds; ++r) {
        checkInterrupt();
        if constexpr (eachCell) {
          to.append(count, from[r]);
        } else {
          to.append(from.begin(), from.end());
        }
      }
    };
    if (coded_) {
      repeat(out.codes_, codes_);
    } else {
      repeat(out.values_, values_);
    }
  } else {
    if (bytes_.size() * count > kMaxColumnBytes) throw std::bad_alloc();
    out.makeRoom(total, bytes_.size() * count);
    for (size_t r = 0; r < rounds; ++r) {
      checkInterrupt();
      if constexpr (eachCell) {
        for (size_t j = 0; j < count; ++j) out.pushEntry(entryText(r), this, r);
      } else {
        for (int i = 0; i < size; ++i) out.pushEntry(entryText(i), this, i);
      }
    }
  }
  out.size = static_cast<int>(total);
  out.checkInvariants(0);
  return out;
}

Attribute Attribute::repeatCells(size_t count) const { return repeated<true>(count); }

Attribute Attribute::repeatColumn(size_t count) const { return repeated<false>(count); }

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
  if (numeric_) {
    if (std::optional<int32_t> value = canonicalValue(text)) {
      Attribute out = sameEntries();
      out.values_.resize(static_cast<size_t>(size));
      for (int i = 0; i < size; ++i) {
        if ((i & 0xFFFF) == 0) checkInterrupt();
        out.values_[i] = rows[i] ? *value : values_[i];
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
      out.pushEntry(textColumn.entryText(0), &textColumn, 0);
    } else {
      const CellText kept = cell(i);
      out.pushEntry(kept, this, entryOf(i));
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
  if (coded_ || numeric_) {
    auto compact = [&](auto& elements) {
      for (size_t i = 0; i < n; ++i) {
        elements[out] = elements[i];
        out += keep[i] != 0;
      }
      elements.resize(out);
    };
    if (coded_) {
      compact(codes_);
    } else {
      compact(values_);
    }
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
