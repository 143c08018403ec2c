/*
 * Keeps a table as a vector of columns and carries out row operations by applying the same step to
 * each column. Appending goes in two stages: a stage that may throw checks the row limit, builds
 * cells aside and reserves room, then a stage that is meant not to fail moves them in, so the
 * columns stay equally long. The single-row path is makeRoomForRow then appendRow; the bulk path
 * is prepareRows then takeRows. Misuse such as a wrong column count is reported through Output,
 * while exhausted memory or too many rows surfaces as std::bad_alloc.
 */
#include "storage/Relation.h"

#include <cassert>
#include <iostream>
#include <new>
#include <type_traits>
#include <utility>

#include "base/Messages.h"

Relation::Relation(std::string tableName) : tableName(std::move(tableName)), size(0) {}

// Members are initialised in declaration order, so size is set last and must read
// this->attributes: the parameter of the same name has been moved from by then.
Relation::Relation(std::string tableName, std::vector<Attribute> attributes)
    : tableName(std::move(tableName)),
      attributes(std::move(attributes)),
      size(static_cast<int>(this->attributes.size())) {
  checkInvariants();
}

#ifndef NDEBUG
void Relation::checkInvariants() const {
  assert(size == static_cast<int>(attributes.size()));
  assert(columnsInStep());
}
#endif

std::string Relation::getTableName() const { return tableName; }

void Relation::setTableName(std::string name) { tableName = std::move(name); }

std::vector<Attribute> Relation::getAttributes() const { return attributes; }

Attribute Relation::operator[](int index) const { return attributes[index]; }

std::vector<std::string> Relation::getAttributeNames() const {
  std::vector<std::string> names;
  names.reserve(attributes.size());
  for (const Attribute& a : attributes) names.push_back(a.nameRef());
  return names;
}

bool Relation::isAttribute(std::string_view name) const { return findColumn(name) >= 0; }

int Relation::findColumn(std::string_view name) const {
  for (size_t i = 0; i < attributes.size(); ++i) {
    if (attributes[i].nameRef() == name) return static_cast<int>(i);
  }
  return -1;
}

// The catalogue's vector moves its relations as it grows, which it only does when a move cannot
// throw: the stand-in must not make it copy them.
static_assert(std::is_nothrow_move_constructible_v<Relation>);

// The object is reused from the second miss on, so a reference kept from an earlier miss still
// points to it but sees the reset column.
Attribute& Relation::MissingColumn::fresh() {
  if (column_ == nullptr) {
    column_ = std::make_unique<Attribute>();
  } else {
    *column_ = Attribute();
  }
  return *column_;
}

Attribute& Relation::getAttributeByName(std::string_view name, Output& out) {
  int index = findColumn(name);
  if (index >= 0) return attributes[index];
  out.fail(kNoSuchAttribute);
  return missing_.fresh();
}

const Attribute& Relation::getAttributeByName(std::string_view name, Output& out) const {
  int index = findColumn(name);
  if (index >= 0) return attributes[index];
  out.fail(kNoSuchAttribute);
  return missing_.fresh();
}

void Relation::renameAttribute(const std::string& oldName, const std::string& newName,
                               Output& out) {
  getAttributeByName(oldName, out).setName(newName);
}

std::vector<std::string> Relation::getTuple(int row) const {
  checkInvariants();
  assert(row >= 0 && row < rowCount());
  std::vector<std::string> tuple;
  tuple.reserve(attributes.size());
  for (const Attribute& a : attributes) tuple.push_back(a.cell(row));
  return tuple;
}

void Relation::insertTuple(std::vector<std::string> values, Output& out) {
  // The views point into values, which this call owns and keeps alive until the row is appended.
  insertRow(std::vector<std::string_view>(values.begin(), values.end()), out);
}

void Relation::insertRow(const std::vector<std::string_view>& values, Output& out) {
  if (values.size() != attributes.size()) {
    out.fail(kSizesDoNotMatch);
    return;
  }
  // Must come before appendRow: a throw while reserving leaves at most spare capacity, whereas a
  // throw halfway through appending would leave the first columns a cell longer.
  makeRoomForRow(values);
  appendRow(values);
}

void Relation::appendRow(const std::vector<std::string_view>& values) {
  assert(values.size() == attributes.size());
  for (size_t i = 0; i < values.size(); ++i) attributes[i].appendCell(values[i]);
  checkInvariants();
}

void Relation::makeRoomForRow(const std::vector<std::string_view>& values) {
  // The cast comes before the addition so that a full int row count cannot overflow. With a limit
  // of 5 and 5 rows held, 6 is refused.
  if (!attributes.empty()) checkRowCount(static_cast<size_t>(rowCount()) + 1);
  for (size_t i = 0; i < attributes.size() && i < values.size(); ++i) {
    attributes[i].makeRoomFor(values[i]);
  }
}

void Relation::insertFromRelation(const Relation& other, Output& out) {
  other.checkInvariants();
  if (other.size != size) {
    out.fail(kSizesDoNotMatch);
    return;
  }
  // Names are compared position by position, so columns (a, b) do not accept rows from (b, a).
  if (other.getAttributeNames() != getAttributeNames()) {
    out.fail(kAttributesDoNotMatch);
    return;
  }
  appendRows(other);
}

// New columns must have as many cells as the ones already here; in a relation without columns, the
// first one added sets the row count.
void Relation::insertAttributes(std::vector<Attribute> columns) {
  for (Attribute& a : columns) attributes.push_back(std::move(a));
  size = static_cast<int>(attributes.size());
  checkInvariants();
}

void Relation::removeTuple(int row, Output& out) {
  if (row >= rowCount()) {
    out.fail(kOutOfBounds);
    return;
  }
  for (Attribute& a : attributes) a.removeCell(row);
  checkInvariants();
}

void Relation::removeFromTuple(int column, int row, Output& out) {
  checkInvariants();
  if (column >= size) {
    out.fail(kOutOfBounds);
    return;
  }
  attributes[column].removeCell(row);
}

void Relation::display(std::ostream& out) const {
  checkInvariants();
  out << kRelationRule << tableName << '\n';
  for (const Attribute& a : attributes) a.display(out);
  out << kRelationRule;
}

Relation Relation::emptyCopy(std::string name) const {
  std::vector<Attribute> empty;
  empty.reserve(attributes.size());
  for (const Attribute& a : attributes) empty.push_back(a.emptyCopy());
  return Relation(std::move(name), std::move(empty));
}

Relation Relation::gatherRows(const std::vector<int>& rows, std::string name) const {
  checkInvariants();
  std::vector<Attribute> columns;
  columns.reserve(attributes.size());
  for (const Attribute& a : attributes) columns.push_back(a.gather(rows));
  return Relation(std::move(name), std::move(columns));
}

Relation::PendingRows Relation::prepareRows(const Relation& other) {
  checkInvariants();
  other.checkInvariants();
  assert(other.size == size);
  checkRowCount(static_cast<size_t>(rowCount()) + static_cast<size_t>(other.rowCount()));
  PendingRows pending;
  // Copying the columns first is what lets other be this relation: the tails no longer share the
  // vector that is about to grow.
  pending.tails = other.attributes;
  for (size_t c = 0; c < attributes.size(); ++c) {
    attributes[c].makeRoomFor(pending.tails[c]);
  }
  return pending;
}

Relation::PendingRows Relation::prepareRows(const Relation& other, const std::vector<int>& rows) {
  checkInvariants();
  other.checkInvariants();
  assert(other.size == size);
  // Without columns the listed rows add nothing, so they count as 0. Otherwise repeats count too:
  // 10 rows and the list {4, 4, 0} are checked as 13.
  checkRowCount(static_cast<size_t>(rowCount()) + (attributes.empty() ? 0 : rows.size()));
  PendingRows pending;
  pending.tails.reserve(other.attributes.size());
  for (const Attribute& a : other.attributes) pending.tails.push_back(a.gather(rows));
  for (size_t c = 0; c < attributes.size(); ++c) {
    attributes[c].makeRoomFor(pending.tails[c]);
  }
  return pending;
}

// The row limit is checked before the cells are taken, so a refusal there leaves other whole. If
// making room throws later, other has already lost its columns, though this relation keeps its
// rows. Other must be a different relation, since its columns are emptied.
Relation::PendingRows Relation::prepareRows(Relation&& other) {
  checkInvariants();
  other.checkInvariants();
  assert(other.size == size);
  checkRowCount(static_cast<size_t>(rowCount()) + static_cast<size_t>(other.rowCount()));
  PendingRows pending;
  pending.tails = std::move(other.attributes);
  // A moved-from vector has no promised content, so it is cleared and size reset to keep other a
  // valid relation without columns.
  other.attributes.clear();
  other.size = 0;
  for (size_t c = 0; c < attributes.size(); ++c) {
    attributes[c].makeRoomFor(pending.tails[c]);
  }
  return pending;
}

// The rows must come from prepareRows on this same relation, with no change to its columns in
// between, because the room was made for the columns as they stood then. An exception here would
// end the program.
void Relation::takeRows(PendingRows&& rows) noexcept {
  assert(rows.tails.size() == attributes.size());
  for (size_t c = 0; c < attributes.size(); ++c) attributes[c].appendTail(std::move(rows.tails[c]));
  checkInvariants();
}

// Every column gets the same flags, which keeps them in step: {1, 0, 1} leaves old rows 0 and 2 as
// rows 0 and 1.
void Relation::keepRows(const std::vector<char>& keep) noexcept {
  checkInvariants();
  for (Attribute& a : attributes) a.keepCells(keep);
  checkInvariants();
}

Attribute Relation::columnWithCells(int column, const std::vector<char>& rows,
                                    std::string_view text) const {
  checkInvariants();
  return attributes[column].withCells(rows, text);
}

// The old column ends up in replacement, so the caller decides when it is destroyed.
void Relation::swapColumn(int column, Attribute& replacement) noexcept {
  assert(replacement.getSize() == attributes[column].getSize());
  std::swap(attributes[column], replacement);
  checkInvariants();
}

// The first column's length is the yardstick for the rest; without columns the loop does not run
// and the answer is true.
bool Relation::columnsInStep() const {
  const int rows = rowCount();
  for (const Attribute& a : attributes) {
    if (a.getSize() != rows) return false;
  }
  return true;
}
