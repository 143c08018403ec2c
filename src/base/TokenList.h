#pragma once
// The token list of one line: the whitespace-separated words, in order, and the word splitter
// that finds them. A TokenList is a view, a range of positions over one immutable array of
// words, so handing a list on by value or dropping tokens from its front costs O(1) and never
// changes another copy. A list that borrows its words (the line entry's) costs no allocation
// and no reference count; one that owns them shares them among its copies. Which statement
// reads the words is the parser's.

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TokenList {
 public:
  TokenList();
  // Owns its words.
  explicit TokenList(std::vector<std::string> tokens);
  // Borrows the words: the vector and the text its views point into must stay unchanged as
  // long as the list or any copy of it is used.
  static TokenList borrowing(const std::vector<std::string_view>& words);

  bool empty() const { return begin_ == end_; }
  size_t size() const { return end_ - begin_; }
  // The token at a position below size().
  std::string_view operator[](size_t i) const { return views_[begin_ + i]; }
  // The token at a position, or an empty text (which matches no keyword, name or operator)
  // when the list has run out.
  std::string_view at(size_t i) const { return i < size() ? (*this)[i] : std::string_view(); }
  std::string_view front() const { return at(0); }
  // True when the first token is exactly text; false on an empty list.
  bool startsWith(std::string_view text) const { return !empty() && same((*this)[0], text); }

  // Exact equality, deciding most mismatches on the length and the first byte. Short texts
  // (keywords, names, coded cells) are compared in place rather than by a library call.
  static bool same(std::string_view a, std::string_view b) {
    if (a.size() != b.size() || (!a.empty() && a[0] != b[0])) return false;
    if (a.size() > 16) return std::memcmp(a.data(), b.data(), a.size()) == 0;
    for (size_t i = 1; i < a.size(); ++i) {
      if (a[i] != b[i]) return false;
    }
    return true;
  }
  // Drops up to count tokens from the front.
  void popFront(size_t count = 1) { begin_ += count < size() ? count : size(); }
  // The tokens from position from up to, not including, position to (both clamped).
  TokenList slice(size_t from, size_t to) const;
  // Position of the first token equal to text at or after from, or size() when there is none.
  size_t find(std::string_view text, size_t from = 0) const;
  std::vector<std::string> toVector() const;

 private:
  struct Owned {
    std::vector<std::string> words;
    std::vector<std::string_view> views;
  };

  std::shared_ptr<const Owned> owned_;  // the words of an owning list; null when borrowing
  const std::string_view* views_;
  size_t begin_;
  size_t end_;
};

// The six white-space characters that separate tokens: blank, tab, line feed, carriage return,
// vertical tab and form feed. No other character is special.
struct SeparatorTable {
  bool separator[256] = {};
  constexpr SeparatorTable() {
    for (unsigned char c : {' ', '\t', '\n', '\r', '\v', '\f'}) separator[c] = true;
  }
};
inline constexpr SeparatorTable kSeparators;

inline bool isSeparator(char c) { return kSeparators.separator[static_cast<unsigned char>(c)]; }

// The text without the separators at its start and end; empty for a text of separators only.
inline std::string_view trimmed(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && isSeparator(text[begin])) ++begin;
  while (end > begin && isSeparator(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// Appends to words the words of a line, in order: the maximal runs of bytes that are not
// separators. The views point into line.
void splitWords(std::string_view line, std::vector<std::string_view>& words);
