#include "TokenList.h"

#include <algorithm>
#include <utility>

namespace {

const std::string kNoToken;

}  // namespace

TokenList::TokenList() : tokens_(std::make_shared<const std::vector<std::string>>()), begin_(0), end_(0) {}

TokenList::TokenList(std::vector<std::string> tokens)
    : tokens_(std::make_shared<const std::vector<std::string>>(std::move(tokens))),
      begin_(0),
      end_(tokens_->size()) {}

const std::string& TokenList::at(size_t i) const {
  return i < size() ? (*tokens_)[begin_ + i] : kNoToken;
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

size_t TokenList::find(const char* text, size_t from) const {
  for (size_t i = from; i < size(); ++i) {
    if ((*this)[i] == text) return i;
  }
  return size();
}

std::vector<std::string> TokenList::toVector() const {
  return std::vector<std::string>(tokens_->begin() + begin_, tokens_->begin() + end_);
}
