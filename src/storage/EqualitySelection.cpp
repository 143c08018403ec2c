/*
 * Scans one column's cells for a value, then gathers the matching rows by position.
 */
#include "storage/EqualitySelection.h"

#include <vector>

#include "base/Messages.h"

Relation equality(const std::string& attribute, const std::string& value, const Relation& relation,
                  Output& out) {
  const Attribute& column = relation.getAttributeByName(attribute, out);
  std::vector<int> rows;
  for (int j = 0; j < column.getSize(); ++j) {
    if (column.cell(j) == value) rows.push_back(j);
  }
  // Positions were collected ascending, so rows keep their order and duplicates stay.
  return relation.gatherRows(rows, kTemp);
}
