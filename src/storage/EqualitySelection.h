#pragma once
// The equality selection: the rows of a relation whose cell in one column equals a value.

#include <string>

#include "storage/Relation.h"

// A relation "TEMP" with r's columns holding, in order, the rows whose cell in r's first column
// of that name equals value exactly. When r has no such column, the look-up's message is printed
// and the result has no rows.
Relation equality(const std::string& attribute, const std::string& value, const Relation& relation,
                  Output& out);
