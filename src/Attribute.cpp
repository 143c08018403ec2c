#include "Attribute.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <new>
#include <utility>

#include "Process.h"
#include "Values.h"

namespace {

// Offsets are 32-bit: a column holds at most this much text.
constexpr size_t kMaxColumnBytes = UINT32_MAX;

// Grows a buffer to hold at least needed elements, doubling its capacity at the least.
template <typename T>
void reserveGeometric(std::vector<T>& buffer, size_t needed) {
  if (buffer.capacity() < needed) buffer.reserve(std::max(needed, 2 * buffer.capacity()));
}

}  // namespace

Attribute::Attribute() : key(false), integer(false), size(0), length(0) {}

Attribute::Attribute(std::string name, std::string type, bool key)
    : Attribute(std::move(name), std::move(type), key, 20) {}

Attribute::Attribute(std::string name, std::string type, bool key, int length)
    : name(std::move(name)), type(std::move(type)), key(key), size(0), length(length) {
  integer = isInteger();
}

void Attribute::addCell(std::string_view cell) {
  makeRoom(1, cell.size());
  appendCell(cell);
}

void Attribute::removeCell(int index) {
  std::vector<char> keep(static_cast<size_t>(size), 1);
  keep[index] = 0;
  keepCells(keep);
}

std::string Attribute::operator[](int index) const { return cell(index); }

std::vector<std::string> Attribute::getValues() const {
  std::vector<std::string> texts;
  texts.reserve(static_cast<size_t>(size));
  for (int i = 0; i < size; ++i) texts.emplace_back(cell(i));
  return texts;
}

std::string Attribute::getName() const { return name; }

void Attribute::setName(std::string newName) { name = std::move(newName); }

void Attribute::setValue(std::string_view text, int index) {
  std::vector<char> rows(static_cast<size_t>(size), 0);
  rows[index] = 1;
  Attribute changed = withCells(rows, text);
  std::swap(*this, changed);
}

std::string Attribute::getType() const { return type; }

bool Attribute::isKey() const { return key; }

int Attribute::getSize() const { return size; }

int Attribute::getLength() const { return length; }

void Attribute::clearAllValues() {
  bytes_.clear();
  ends_.clear();
  values_.clear();
  valueBits_.clear();
  size = 0;
}

void Attribute::display() const {
  std::ostream& out = std::cout;
  out << "-------------\n" << name << '\n' << type;
  if (type == "VARCHAR") out << '(' << length << ')';
  out << "\n\n";
  for (int i = 0; i < size; ++i) {
    if ((i & 0xFFFF) == 0xFFFF) checkInterrupt();
    CellText text = cell(i);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.put('\n');
  }
  out << "-------------\n";
}

Attribute Attribute::emptyCopy() const { return Attribute(name, type, key, length); }

void Attribute::makeRoom(size_t rows, size_t bytes) {
  if (bytes_.size() + bytes > kMaxColumnBytes) throw std::bad_alloc();
  const size_t cells = ends_.size() + rows;
  reserveGeometric(bytes_, bytes_.size() + bytes);
  reserveGeometric(ends_, cells);
  if (integer) {
    reserveGeometric(values_, cells);
    reserveGeometric(valueBits_, (cells + 63) / 64);
  }
}

void Attribute::pushValue(std::string_view cell) {
  const size_t index = values_.size();
  if ((index & 63) == 0) valueBits_.push_back(0);
  std::optional<int32_t> v = integerPrefix(cell);
  values_.push_back(v ? *v : 0);
  if (v) valueBits_[index >> 6] |= uint64_t{1} << (index & 63);
}

void Attribute::appendCell(std::string_view cell) {
  bytes_.insert(bytes_.end(), cell.begin(), cell.end());
  ends_.push_back(static_cast<uint32_t>(bytes_.size()));
  if (integer) pushValue(cell);
  ++size;
}

void Attribute::appendFrom(const Attribute& other, int i) {
  CellText text = other.cell(i);
  bytes_.insert(bytes_.end(), text.begin(), text.end());
  ends_.push_back(static_cast<uint32_t>(bytes_.size()));
  if (integer) {
    if (other.integer) {
      const size_t index = values_.size();
      if ((index & 63) == 0) valueBits_.push_back(0);
      values_.push_back(other.values_[i]);
      if (other.hasValue(i)) valueBits_[index >> 6] |= uint64_t{1} << (index & 63);
    } else {
      pushValue(text);
    }
  }
  ++size;
}

void Attribute::appendCells(const Attribute& other, int count) {
  // Room is made first, so no cell moves while other (which may be this column) is read.
  const size_t bytes = count == 0 ? 0 : other.ends_[count - 1];
  makeRoom(static_cast<size_t>(count), bytes);
  for (int i = 0; i < count; ++i) appendFrom(other, i);
}

Attribute Attribute::gather(const std::vector<int>& rows) const {
  Attribute out = emptyCopy();
  size_t bytes = 0;
  for (int row : rows) bytes += ends_[row] - (row == 0 ? 0 : ends_[row - 1]);
  out.makeRoom(rows.size(), bytes);
  for (size_t i = 0; i < rows.size(); ++i) {
    if ((i & 0xFFFF) == 0) checkInterrupt();
    out.appendFrom(*this, rows[i]);
  }
  return out;
}

Attribute Attribute::repeatCells(size_t count) const {
  Attribute out = emptyCopy();
  out.makeRoom(static_cast<size_t>(size) * count, bytes_.size() * count);
  for (int i = 0; i < size; ++i) {
    checkInterrupt();
    for (size_t j = 0; j < count; ++j) out.appendFrom(*this, i);
  }
  return out;
}

Attribute Attribute::repeatColumn(size_t count) const {
  Attribute out = emptyCopy();
  out.makeRoom(static_cast<size_t>(size) * count, bytes_.size() * count);
  for (size_t j = 0; j < count; ++j) {
    checkInterrupt();
    out.bytes_.insert(out.bytes_.end(), bytes_.begin(), bytes_.end());
    const uint32_t base = static_cast<uint32_t>(j * bytes_.size());
    for (uint32_t end : ends_) out.ends_.push_back(base + end);
    if (integer) {
      for (int i = 0; i < size; ++i) {
        const size_t index = out.values_.size();
        if ((index & 63) == 0) out.valueBits_.push_back(0);
        out.values_.push_back(values_[i]);
        if (hasValue(i)) out.valueBits_[index >> 6] |= uint64_t{1} << (index & 63);
      }
    }
    out.size += size;
  }
  return out;
}

Attribute Attribute::withCells(const std::vector<char>& rows, std::string_view text) const {
  Attribute out = emptyCopy();
  size_t bytes = 0;
  for (int i = 0; i < size; ++i) bytes += rows[i] ? text.size() : ends_[i] - (i == 0 ? 0 : ends_[i - 1]);
  out.makeRoom(static_cast<size_t>(size), bytes);
  std::optional<int32_t> textValue = integer ? integerPrefix(text) : std::nullopt;
  for (int i = 0; i < size; ++i) {
    if ((i & 0xFFFF) == 0) checkInterrupt();
    if (!rows[i]) {
      out.appendFrom(*this, i);
      continue;
    }
    out.bytes_.insert(out.bytes_.end(), text.begin(), text.end());
    out.ends_.push_back(static_cast<uint32_t>(out.bytes_.size()));
    if (integer) {
      if ((i & 63) == 0) out.valueBits_.push_back(0);
      out.values_.push_back(textValue ? *textValue : 0);
      if (textValue) out.valueBits_[i >> 6] |= uint64_t{1} << (i & 63);
    }
    ++out.size;
  }
  return out;
}

void Attribute::appendTail(Attribute&& tail) noexcept {
  if (size == 0 && integer == tail.integer) {
    bytes_.swap(tail.bytes_);
    ends_.swap(tail.ends_);
    values_.swap(tail.values_);
    valueBits_.swap(tail.valueBits_);
    size = tail.size;
  } else {
    for (int i = 0; i < tail.size; ++i) appendFrom(tail, i);
  }
  tail.clearAllValues();
}

void Attribute::keepCells(const std::vector<char>& keep) noexcept {
  size_t out = 0;       // cells kept so far
  uint32_t written = 0;  // bytes kept so far
  uint32_t begin = 0;
  for (int i = 0; i < size; ++i) {
    const uint32_t end = ends_[i];
    if (keep[i]) {
      const uint32_t n = end - begin;
      if (written != begin) std::memmove(bytes_.data() + written, bytes_.data() + begin, n);
      written += n;
      ends_[out] = written;
      if (integer) {
        values_[out] = values_[i];
        setValueBit(out, hasValue(i));
      }
      ++out;
    }
    begin = end;
  }
  bytes_.resize(written);
  ends_.resize(out);
  if (integer) {
    values_.resize(out);
    valueBits_.resize((out + 63) / 64);
    if (out & 63) valueBits_.back() &= (uint64_t{1} << (out & 63)) - 1;
  }
  size = static_cast<int>(out);
}

void Attribute::shrinkToFit() {
  bytes_.shrink_to_fit();
  ends_.shrink_to_fit();
  values_.shrink_to_fit();
  valueBits_.shrink_to_fit();
}
