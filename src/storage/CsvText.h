#pragma once
// A relation written as RFC 4180 CSV text. Needs no CSV library, so that the console's \export
// and the browser edition write the very same bytes; reading CSV is Csv.h's.

#include <string>

#include "storage/Relation.h"

// The bytes a UTF-8 text may begin with to say that it is UTF-8.
inline constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

// The relation as RFC 4180 CSV: a header row of the column names, then one record a row, CRLF
// after each. A field is quoted when it is empty or holds a comma, a double quote or whitespace,
// its double quotes doubled; an empty field is always quoted, so that a row of one empty cell
// is not an empty line. A first column name that begins with the bytes of a byte-order mark is
// quoted too, so that reading the text back keeps them.
std::string csvText(const Relation& relation);

// The pieces of csvText, for a writer that hands the text on in blocks: the header record, and
// the record of a valid row, each appended to out with its CRLF. With a blank stand-in, each
// such byte of a cell is written as a blank (cells imported with their blanks replaced).
void appendCsvHeader(const Relation& relation, std::string& out);
void appendCsvRow(const Relation& relation, int row, std::string& out, char blankStandIn = '\0');
