/*
 * Holds one table column as a vector of strings with a separate cell count beside it. Methods that
 * add or remove cells change the vector first and the count after, so a failed allocation leaves
 * the two in agreement. Callers must pass row indexes from 0 to size - 1. Bulk methods append, cut
 * back or filter a whole column in place.
 */
#include "Attribute.h"

#include <algorithm>
#include <iostream>
#include <utility>

#include "Messages.h"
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
  out << kColumnRule << name << '\n' << typeText() << "\n\n";
  for (size_t i = 0; i < values.size(); ++i) {
    // Polls once per 65536 cells, first at i = 65535, so a long listing can be stopped without a
    // check on each cell.
    if ((i & 0xFFFF) == 0xFFFF) checkInterrupt();
    out.write(values[i].data(), static_cast<std::streamsize>(values[i].size()));
    out.put('\n');
  }
  out << kColumnRule;
}

std::string Attribute::typeText() const {
  if (type != kVarcharType) return type;
  return type + '(' + std::to_string(length) + ')';
}

Attribute Attribute::emptyCopy() const { return Attribute(name, type, key, length); }

void Attribute::reserveCells(size_t count) { values.reserve(count); }

void Attribute::grow(size_t extra) {
  // Doubling keeps repeated small appends from reallocating each time, and the sum covers large
  // requests: with 10 cells and capacity 10, extra 1 reserves 20 and extra 50 reserves 60.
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

void Attribute::takeCells(std::vector<std::string> cells) {
  values = std::move(cells);
  size = static_cast<int>(values.size());
}

void Attribute::truncate(int count) {
  // A count at or above the size changes nothing, so undoing an append is harmless for columns it
  // never reached.
  if (count < size) {
    values.erase(values.begin() + count, values.end());
    size = count;
  }
}

void Attribute::keepCells(const std::vector<char>& keep) {
  size_t out = 0;
  for (size_t i = 0; i < values.size(); ++i) {
    if (keep[i]) {
      // out never passes i, so no unread cell is overwritten, and the test avoids moving a string
      // onto itself. Flags 1, 0, 1 move cell 2 to slot 1 and end with out = 2.
      if (out != i) values[out] = std::move(values[i]);
      ++out;
    }
  }
  values.resize(out);
  size = static_cast<int>(out);
}
