#include "base/TextForms.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr char kHex[] = "0123456789abcdef";

// The code point of the valid UTF-8 sequence of the given length at the start of text.
uint32_t codePoint(std::string_view text, size_t length) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  if (length == 1) return byte(0);
  uint32_t point = byte(0) & (0xFF >> (length + 1));
  for (size_t i = 1; i < length; ++i) point = (point << 6) | (byte(i) & 0x3F);
  return point;
}

bool within(uint32_t point, const uint32_t (*ranges)[2], size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (point >= ranges[i][0] && point <= ranges[i][1]) return true;
  }
  return false;
}

// Screen cells of a printable code point: 0 for combining marks and zero-width characters, 2
// for the East Asian wide and full-width blocks and the emoji planes, else 1.
size_t cellsOf(uint32_t point) {
  static const uint32_t kZero[][2] = {
      {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A}, {0x064B, 0x065F},
      {0x200B, 0x200F}, {0x2028, 0x202E}, {0x2060, 0x2064}, {0x20D0, 0x20FF}, {0xFE00, 0xFE0F},
      {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}, {0xE0100, 0xE01EF}};
  static const uint32_t kWide[][2] = {
      {0x1100, 0x115F},  {0x2E80, 0x303E},  {0x3041, 0x33FF},  {0x3400, 0x4DBF},
      {0x4E00, 0x9FFF},  {0xA000, 0xA4CF},  {0xA960, 0xA97F},  {0xAC00, 0xD7A3},
      {0xF900, 0xFAFF},  {0xFE10, 0xFE19},  {0xFE30, 0xFE6F},  {0xFF00, 0xFF60},
      {0xFFE0, 0xFFE6},  {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD},
      {0x30000, 0x3FFFD}};
  if (within(point, kZero, std::size(kZero))) return 0;
  if (within(point, kWide, std::size(kWide))) return 2;
  return 1;
}

// Whether the character of the given UTF-8 length at the start of text must be escaped: a
// control byte, DEL, or a C1 control (U+0080 to U+009F, two bytes from 0xC2 0x80).
bool drivesTerminal(std::string_view text, size_t length) {
  const unsigned char first = static_cast<unsigned char>(text[0]);
  if (length == 1) return (first < 0x20 && first != '\t') || first == 0x7F;
  return length == 2 && first == 0xC2 && static_cast<unsigned char>(text[1]) < 0xA0;
}

void appendEscape(std::string& out, unsigned char byte) {
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 0xF];
}

// Walks the text a character at a time: each call of visit gets the byte offset, the bytes of
// the character, the form shown and its screen cells. A character to be escaped is shown byte
// by byte, each "\xHH" taking four cells.
template <typename Visit>
void forEachShown(std::string_view text, Visit visit) {
  size_t at = 0;
  while (at < text.size()) {
    const std::string_view rest = text.substr(at);
    const size_t length = utf8Length(rest);
    if (length == 0 || drivesTerminal(rest, length)) {
      const size_t bytes = std::max<size_t>(length, 1);
      for (size_t i = 0; i < bytes; ++i) {
        std::string shown;
        appendEscape(shown, static_cast<unsigned char>(rest[i]));
        visit(at + i, rest.substr(i, 1), std::string_view(shown), size_t{4});
      }
      at += bytes;
      continue;
    }
    const std::string_view character = rest.substr(0, length);
    visit(at, character, character, cellsOf(codePoint(rest, length)));
    at += length;
  }
}

}  // namespace

size_t utf8Length(std::string_view text) {
  if (text.empty()) return 0;
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char first = byte(0);
  if (first < 0x80) return 1;
  size_t length;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (first >= 0xC2 && first <= 0xDF) {
    length = 2;
  } else if (first >= 0xE0 && first <= 0xEF) {
    length = 3;
    if (first == 0xE0) low = 0xA0;   // no overlong forms
    if (first == 0xED) high = 0x9F;  // no surrogates
  } else if (first >= 0xF0 && first <= 0xF4) {
    length = 4;
    if (first == 0xF0) low = 0x90;
    if (first == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

void appendJsonString(std::string& out, std::string_view bytes) {
  out += '"';
  while (!bytes.empty()) {
    const unsigned char byte = static_cast<unsigned char>(bytes.front());
    const size_t length = utf8Length(bytes);
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += static_cast<char>(byte);
    } else if (byte == '\n') {
      out += "\\n";
    } else if (byte == '\t') {
      out += "\\t";
    } else if (byte == '\r') {
      out += "\\r";
    } else if (length == 0 || byte < 0x20 || byte == 0x7F) {
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += bytes.substr(0, length);
      bytes.remove_prefix(length);
      continue;
    }
    bytes.remove_prefix(1);
  }
  out += '"';
}

std::string jsonString(std::string_view bytes) {
  std::string text;
  appendJsonString(text, bytes);
  return text;
}

std::string escapedText(std::string_view bytes) {
  std::string shown;
  shown.reserve(bytes.size());
  forEachShown(bytes, [&](size_t, std::string_view, std::string_view form, size_t) {
    shown += form;
  });
  return shown;
}

CaretLine caretLine(std::string_view line, size_t column, size_t length) {
  const size_t begin = std::min(column, line.size());
  const size_t end = begin + std::min(length, line.size() - begin);
  CaretLine shown;
  shown.line.reserve(line.size());
  size_t spanCells = 0;
  forEachShown(line, [&](size_t at, std::string_view bytes, std::string_view form, size_t cells) {
    shown.line += form;
    if (at < begin) {
      if (bytes == "\t") {
        shown.lead += '\t';
      } else {
        shown.lead.append(cells, ' ');
      }
    } else if (at < end) {
      spanCells += bytes == "\t" ? 1 : cells;
    }
  });
  shown.marks = '^';
  if (spanCells > 1) shown.marks.append(spanCells - 1, '~');
  return shown;
}

namespace {

// Screen cells of a text as shown: each character its cells, each escape four.
size_t widthOf(const std::string& text) {
  size_t width = 0;
  forEachShown(text, [&](size_t, std::string_view, std::string_view, size_t cells) { width += cells; });
  return width;
}

}  // namespace

// The text, which follows a label of labelWidth columns, broken at blanks so that no line of it
// passes width columns; the lines after the first are indented as far as the label. A word
// longer than a line stays whole.
std::string wrapped(const std::string& text, size_t labelWidth, size_t width) {
  const size_t room = width > labelWidth + 20 ? width - labelWidth : 20;
  std::string result;
  size_t lineWidth = 0;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(at, end - at);
    if (lineWidth > 0 && lineWidth + 1 + widthOf(word) > room) {
      result += '\n' + std::string(labelWidth, ' ');
      lineWidth = 0;
    } else if (at > 0) {
      result += ' ';
      ++lineWidth;
    }
    result += word;
    lineWidth += widthOf(word);
    at = end + 1;
  }
  return result;
}


