// The quoted-literal rule and the integer readings of value tokens; what a value is used for is
// left to the statements and the condition evaluator.

#include "base/Values.h"

#include "base/TokenList.h"

// Copies the characters, so the result outlives the token's storage, unlike the view.
std::string quotedLiteral(std::string_view token) { return std::string(quotedLiteralView(token)); }

std::string_view quotedLiteralView(std::string_view token) {
  size_t last = token.rfind('"');
  // An empty token skips nothing, since substr(1) on it would throw. An unclosed "abc gives abc.
  if (last == 0 || last == std::string_view::npos) return token.substr(token.empty() ? 0 : 1);
  // Quotes before the last one stay in the text: "a"b" gives a"b.
  return token.substr(1, last - 1);
}

std::optional<int32_t> integerPrefix(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && isSeparator(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= text.size() || text[i] < '0' || text[i] > '9') return std::nullopt;
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Stopping here keeps long digit runs from overflowing value. 2147483648 itself passes,
    // because with a minus sign it is INT32_MIN; without one the range check after the loop
    // rejects it.
    if (value > int64_t{1} << 31) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > INT32_MAX || value < INT32_MIN) return std::nullopt;
  return static_cast<int32_t>(value);
}

bool isDecimalInteger(std::string_view token) {
  size_t i = (token[0] == '+' || token[0] == '-') ? 1 : 0;
  // A lone sign ends here, having no digit.
  if (i >= token.size()) return false;
  for (; i < token.size(); ++i) {
    if (token[i] < '0' || token[i] > '9') return false;
  }
  return true;
}

std::string printable(std::string_view text) {
  std::string shown(text);
  for (char& c : shown) {
    // Where char is signed, bytes from 0x80 up would be negative and be replaced too.
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) c = '?';
  }
  return shown;
}
