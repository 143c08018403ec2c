#include "TokenList.h"

#include <algorithm>
#include <utility>

TokenList::TokenList() : words_(std::make_shared<const Words>()), begin_(0), end_(0) {}

TokenList::TokenList(std::vector<std::string> tokens) : begin_(0), end_(tokens.size()) {
  auto words = std::make_shared<Words>();
  words->owned = std::move(tokens);
  words->views.reserve(words->owned.size());
  for (const std::string& token : words->owned) words->views.emplace_back(token);
  words_ = std::move(words);
}

TokenList TokenList::borrowing(std::vector<std::string_view> views) {
  TokenList list;
  auto words = std::make_shared<Words>();
  words->views = std::move(views);
  list.end_ = words->views.size();
  list.words_ = std::move(words);
  return list;
}

void TokenList::popFront(size_t count) { begin_ += std::min(count, size()); }

TokenList TokenList::slice(size_t from, size_t to) const {
  TokenList part = *this;
  to = std::min(to, size());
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

std::vector<std::string> TokenList::toVector() const {
  std::vector<std::string> tokens;
  tokens.reserve(size());
  for (size_t i = 0; i < size(); ++i) tokens.emplace_back((*this)[i]);
  return tokens;
}
