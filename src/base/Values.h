#pragma once
// What a value token means: quoted literals and the decimal integers of cells and literals.
// Shared by the statements, the condition evaluator and the storage of INTEGER cells.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The text of a value token whose first character is a double quote: from its second character
// up to the last double quote, or to the end when the first is the only one.
std::string quotedLiteral(std::string_view token);
// The same text, viewed inside the token.
std::string_view quotedLiteralView(std::string_view token);

// True when the token's first character is a double quote.
inline bool isQuoted(std::string_view token) { return !token.empty() && token[0] == '"'; }

// The standard decimal conversion of a text's prefix: leading white space, an optional sign,
// then digits up to the first other character. No value when there is no digit or the number
// lies outside the 32-bit signed range.
std::optional<int32_t> integerPrefix(std::string_view text);

// An optional sign and at least one digit, and nothing else. The token must not be empty.
bool isDecimalInteger(std::string_view token);

// The text with control characters shown as "?", so that printed text cannot move the cursor.
std::string printable(std::string_view text);
