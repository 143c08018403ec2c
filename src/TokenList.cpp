/*
 * Keeps a list as an array of views plus, when it owns its text, the strings they point into;
 * copies share both, and dropping or slicing moves only two positions.
 */
#include "TokenList.h"

#include <algorithm>
#include <utility>

TokenList::TokenList() : begin_(0), end_(0) {}

TokenList::TokenList(std::shared_ptr<const std::string_view[]> views, size_t count,
                     std::shared_ptr<const std::vector<std::string>> owned)
    : views_(std::move(views)), owned_(std::move(owned)), begin_(0), end_(count) {}

TokenList::TokenList(std::vector<std::string> tokens) : TokenList() {
  auto owned = std::make_shared<const std::vector<std::string>>(std::move(tokens));
  const size_t count = owned->size();
  auto views = std::make_shared<std::string_view[]>(count);
  // Each view points into a string held by owned, so the list must keep owned as long as the
  // views.
  for (size_t i = 0; i < count; ++i) views[i] = (*owned)[i];
  *this = TokenList(std::move(views), count, std::move(owned));
}

// Copies the views but not their characters, which must outlive the list and its slices.
TokenList TokenList::borrowing(const std::vector<std::string_view>& words) {
  auto views = std::make_shared<std::string_view[]>(words.size());
  std::copy(words.begin(), words.end(), views.get());
  return TokenList(std::move(views), words.size(), nullptr);
}

void TokenList::popFront(size_t count) { begin_ += std::min(count, size()); }

TokenList TokenList::slice(size_t from, size_t to) const {
  TokenList part = *this;
  to = std::min(to, size());
  // Clamped after to, so a reversed range is empty: with 5 tokens, slice(7, 9) gives 5 and 5.
  from = std::min(from, to);
  part.begin_ = begin_ + from;
  part.end_ = begin_ + to;
  return part;
}

size_t TokenList::find(std::string_view text, size_t from) const {
  for (size_t i = from; i < size(); ++i) {
    if (same((*this)[i], text)) return i;
  }
  return size();
}

// Copies the characters, so the result outlives borrowed text.
std::vector<std::string> TokenList::toVector() const {
  std::vector<std::string> tokens;
  tokens.reserve(size());
  for (size_t i = 0; i < size(); ++i) tokens.emplace_back((*this)[i]);
  return tokens;
}
