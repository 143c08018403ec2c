#pragma once
// The token list of one line: the whitespace-separated words, in order. A TokenList is a view,
// a range of positions over one immutable list shared by all its copies, so handing a list on
// by value or dropping tokens from its front costs O(1) and never changes another copy.

#include <memory>
#include <string>
#include <vector>

class TokenList {
 public:
  TokenList();
  explicit TokenList(std::vector<std::string> tokens);

  bool empty() const { return begin_ == end_; }
  size_t size() const { return end_ - begin_; }
  // The token at a position below size().
  const std::string& operator[](size_t i) const { return (*tokens_)[begin_ + i]; }
  // The token at a position, or an empty text (which matches no keyword, name or operator)
  // when the list has run out.
  const std::string& at(size_t i) const;
  const std::string& front() const { return at(0); }
  // True when the first token is exactly text; false on an empty list.
  bool startsWith(const char* text) const { return !empty() && (*this)[0] == text; }
  // Drops up to count tokens from the front.
  void popFront(size_t count = 1);
  // The tokens from position from up to, not including, position to (both clamped).
  TokenList slice(size_t from, size_t to) const;
  // Position of the first token equal to text at or after from, or size() when there is none.
  size_t find(const char* text, size_t from = 0) const;
  std::vector<std::string> toVector() const;

 private:
  std::shared_ptr<const std::vector<std::string>> tokens_;
  size_t begin_;
  size_t end_;
};
