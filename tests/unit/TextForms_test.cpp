#include "base/TextForms.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TextFormsTest, EscapesWhatCouldDriveATerminalAndKeepsTheRest) {
  const struct {
    std::string bytes;
    std::string shown;
  } cases[] = {
      {"plain \t text", "plain \t text"},
      {"\x1b[31mred\x07", "\\x1b[31mred\\x07"},
      {std::string("a\0b\r\n\x7f", 6), "a\\x00b\\x0d\\x0a\\x7f"},
      // A C1 control is valid UTF-8 but a terminal acts on it.
      {"\xc2\x9b" "2J", "\\xc2\\x9b2J"},
      {"\xc3\xa9\xe6\x97\xa5\xf0\x9f\x98\x80", "\xc3\xa9\xe6\x97\xa5\xf0\x9f\x98\x80"},
      // Bytes outside valid UTF-8, one escape each.
      {"\xff\xe6\x97", "\\xff\\xe6\\x97"},
  };
  for (const auto& c : cases) EXPECT_EQ(escapedText(c.bytes), c.shown) << c.shown;
}

TEST(TextFormsTest, TheCaretStandsUnderTheSpanWhateverCameBefore) {
  const struct {
    std::string line;
    size_t column, length;
    std::string lead, marks;
  } cases[] = {
      {"SHOW staf ;", 5, 4, "     ", "^~~~"},
      // Double-width characters take two cells before the span and in it.
      {"SHOW \xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e x ;", 15, 1, std::string(12, ' '), "^"},
      {"SHOW \xe6\x97\xa5\xe6\x9c\xac ;", 5, 6, "     ", "^~~~"},
      // An escape takes the four cells it prints.
      {"a\x1b" "b c ;", 4, 1, std::string(7, ' '), "^"},
      {"x \x07\x07 ;", 2, 2, "  ", "^~~~~~~~"},
      // A combining mark takes none; a tab stays a tab; an empty span at the end is a caret.
      {"e\xcc\x81 t ;", 4, 1, "  ", "^"},
      {"\tx ;", 1, 1, "\t", "^"},
      {"SHOW t", 6, 0, "      ", "^"},
  };
  for (const auto& c : cases) {
    const CaretLine shown = caretLine(c.line, c.column, c.length);
    EXPECT_EQ(shown.line, escapedText(c.line));
    EXPECT_EQ(shown.lead, c.lead) << c.line;
    EXPECT_EQ(shown.marks, c.marks) << c.line;
  }
}

}  // namespace
