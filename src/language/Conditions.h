#pragma once
// Selection conditions: comparisons joined by "&&" and "||", which group to the right, over the
// rows of one relation. "==" and "!=" compare text; the four orderings compare INTEGER columns
// as integers. Whether a word names an attribute decides how a comparison reads, so a
// condition is read against the relation it filters, once, before any row is looked at; its
// messages come in token order.

#include <optional>
#include <string_view>
#include <vector>

#include "base/TokenList.h"
#include "storage/DBEngine.h"

// The rows of relation that satisfy the condition (its tokens only, without parentheses), in
// the order a selection keeps them. The relation itself is never changed. An ordering on a
// column that is not "INTEGER" prints a message and ends the program with status 1.
Relation condition(TokenList tokens, const Relation& relation, DBEngine& engine);

// One flag per row of relation: set when the row satisfies the condition. Prints exactly what
// condition prints for the same tokens. When the condition reported a problem (an operand,
// operator or literal it could not use, a column the relation lacks, a comparison cut short)
// there is no answer: a statement that changes rows must not take "removes no row" as "every
// row satisfies it".
std::optional<std::vector<char>> conditionRows(TokenList tokens, const Relation& relation,
                                               DBEngine& engine);

// The six comparison operators' tokens.
std::vector<std::string_view> comparisonOperators();
// The connectives that join comparisons: "&&" keeps a row that satisfies both sides, "||" one
// that satisfies either.
inline constexpr std::string_view kAndConnective = "&&";
inline constexpr std::string_view kOrConnective = "||";
