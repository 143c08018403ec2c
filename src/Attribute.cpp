#include "Attribute.h"

#include <algorithm>
#include <iostream>
#include <utility>

#include "Process.h"

Attribute::Attribute() : key(false), size(0), length(0) {}

Attribute::Attribute(std::string name, std::string type, bool key)
    : Attribute(std::move(name), std::move(type), key, 20) {}

Attribute::Attribute(std::string name, std::string type, bool key, int length)
    : name(std::move(name)), type(std::move(type)), key(key), size(0), length(length) {}

void Attribute::addCell(std::string cell) {
  values.push_back(std::move(cell));
  ++size;
}

void Attribute::removeCell(int index) {
  values.erase(values.begin() + index);
  --size;
}

std::string Attribute::operator[](int index) const { return values[index]; }

std::vector<std::string> Attribute::getValues() const { return values; }

std::string Attribute::getName() const { return name; }

void Attribute::setName(std::string newName) { name = std::move(newName); }

void Attribute::setValue(std::string cell, int index) { values[index] = std::move(cell); }

std::string Attribute::getType() const { return type; }

bool Attribute::isKey() const { return key; }

int Attribute::getSize() const { return size; }

int Attribute::getLength() const { return length; }

void Attribute::clearAllValues() {
  values.clear();
  size = 0;
}

void Attribute::display() const {
  std::ostream& out = std::cout;
  out << "-------------\n" << name << '\n' << type;
  if (type == "VARCHAR") out << '(' << length << ')';
  out << "\n\n";
  for (size_t i = 0; i < values.size(); ++i) {
    if ((i & 0xFFFF) == 0xFFFF) checkInterrupt();
    out.write(values[i].data(), static_cast<std::streamsize>(values[i].size()));
    out.put('\n');
  }
  out << "-------------\n";
}

Attribute Attribute::emptyCopy() const { return Attribute(name, type, key, length); }

void Attribute::reserveCells(size_t count) { values.reserve(count); }

void Attribute::grow(size_t extra) {
  values.reserve(std::max(values.size() + extra, 2 * values.capacity()));
}

void Attribute::appendCells(const Attribute& other, int count) {
  // After the reserve no cell moves, so other may be this very column. A copy that fails
  // halfway takes back what it added, so the cells and their count never disagree.
  const size_t before = values.size();
  makeRoom(static_cast<size_t>(count));
  try {
    for (int i = 0; i < count; ++i) values.push_back(other.values[i]);
  } catch (...) {
    values.erase(values.begin() + static_cast<std::ptrdiff_t>(before), values.end());
    throw;
  }
  size = static_cast<int>(values.size());
}

Attribute Attribute::gather(const std::vector<int>& rows) const {
  Attribute out = emptyCopy();
  out.values.reserve(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    if ((i & 0xFFFF) == 0) checkInterrupt();
    out.values.push_back(values[rows[i]]);
  }
  out.size = static_cast<int>(out.values.size());
  return out;
}

Attribute Attribute::withCells(const std::vector<char>& rows, std::string_view text) const {
  Attribute out = *this;
  for (size_t i = 0; i < rows.size(); ++i) {
    if ((i & 0xFFFF) == 0) checkInterrupt();
    if (rows[i]) out.values[i].assign(text.data(), text.size());
  }
  return out;
}

void Attribute::appendTail(Attribute&& tail) noexcept {
  if (values.empty()) {
    values.swap(tail.values);
  } else {
    for (std::string& cell : tail.values) values.push_back(std::move(cell));
  }
  size = static_cast<int>(values.size());
  tail.values.clear();
  tail.size = 0;
}

void Attribute::keepCells(const std::vector<char>& keep) noexcept {
  size_t out = 0;
  for (size_t i = 0; i < values.size(); ++i) {
    if (keep[i]) {
      if (out != i) values[out] = std::move(values[i]);
      ++out;
    }
  }
  values.resize(out);
  size = static_cast<int>(out);
}
