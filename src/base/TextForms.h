#pragma once
// Bytes of the user's shown to someone else: as a JSON string, and on a terminal, where a line
// is shown with its control bytes escaped and a caret under a span of it. Shared by the
// terminal's hints, dbms --check and the page's glue, so that all three show a line alike.

#include <cstddef>
#include <string>
#include <string_view>

// The length of the valid UTF-8 sequence at the start of text, or 0 when it starts with none
// (an empty text included).
size_t utf8Length(std::string_view text);

// A JSON string of any bytes: quotes, backslashes and control bytes escaped, valid UTF-8 kept
// as it is, and each byte outside valid UTF-8 written as \u00XX with the byte's value, so that
// the text is always valid JSON.
std::string jsonString(std::string_view bytes);
void appendJsonString(std::string& out, std::string_view bytes);

// The text as a terminal may show it: every byte that could drive the terminal (the controls
// below 0x20 but the tab, DEL, the C1 controls U+0080 to U+009F) and every byte outside valid
// UTF-8 written as \xHH, two lower-case hex digits. Tabs and all other characters are kept.
std::string escapedText(std::string_view bytes);

// A line shown with marks under a span of its bytes:
//   line:  the line, escaped as escapedText escapes it;
//   lead:  what goes under the line before the span: a blank a screen cell, a tab under a tab;
//   marks: "^", then a "~" for every further cell of the span (at least the "^").
// A double-width character (CJK, most emoji) takes two cells, a combining mark none, and an
// escape the four cells it prints, so that the marks stand under the span's characters.
struct CaretLine {
  std::string line;
  std::string lead;
  std::string marks;
};
CaretLine caretLine(std::string_view line, size_t column, size_t length);

// The text, which follows a label of labelWidth columns, broken at blanks so that no line of it
// passes width columns; the lines after the first are indented as far as the label. A word
// longer than a line stays whole.
std::string wrapped(const std::string& text, size_t labelWidth, size_t width);
