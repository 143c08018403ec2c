#include "storage/CsvText.h"

#include <string_view>
#include <vector>

#include "base/TokenList.h"

namespace {

// A field: quoted when empty or holding a comma, a double quote or white space; each blank
// stand-in (when there is one) written as a blank, and so quoted as a blank is.
void appendField(std::string_view text, std::string& out, bool quoted = false,
                 char blankStandIn = '\0') {
  const bool standIn = blankStandIn != '\0';
  quoted = quoted || text.empty();
  for (char c : text) {
    quoted = quoted || c == ',' || c == '"' || isSeparator(c) || (standIn && c == blankStandIn);
  }
  if (!quoted) {
    out.append(text);
    return;
  }
  out += '"';
  for (char c : text) {
    if (c == '"') out += '"';
    out += standIn && c == blankStandIn ? ' ' : c;
  }
  out += '"';
}

}  // namespace

void appendCsvHeader(const Relation& relation, std::string& out) {
  const std::vector<Attribute>& columns = relation.columns();
  for (size_t c = 0; c < columns.size(); ++c) {
    if (c > 0) out += ',';
    // A first name that begins with the bytes of a byte-order mark is quoted, so that reading
    // the file back does not take them for one.
    const std::string& name = columns[c].nameRef();
    appendField(name, out, c == 0 && std::string_view(name).substr(0, 3) == kByteOrderMark);
  }
  out += "\r\n";
}

void appendCsvRow(const Relation& relation, int row, std::string& out, char blankStandIn) {
  const std::vector<Attribute>& columns = relation.columns();
  for (size_t c = 0; c < columns.size(); ++c) {
    if (c > 0) out += ',';
    appendField(columns[c].cell(row).view(), out, false, blankStandIn);
  }
  out += "\r\n";
}

std::string csvText(const Relation& relation) {
  std::string out;
  appendCsvHeader(relation, out);
  for (int r = 0; r < relation.rowCount(); ++r) appendCsvRow(relation, r, out);
  return out;
}
