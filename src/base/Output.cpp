/*
 * Sends printed bytes to a chosen buffer and keeps the failures reported along the way as values.
 * While no buffer is chosen, the stream and put both write into follow_, which asks std::cout for
 * its buffer on every call, so a later redirection of std::cout takes effect. beginLine resets the
 * notes that fail and noteFailure then set.
 */
#include "base/Output.h"

#include <functional>
#include <iostream>

std::string_view trimmedText(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n\v\f";
  const size_t begin = text.find_first_not_of(kBlanks);
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(kBlanks) + 1 - begin);
}

Output::Follow::int_type Output::Follow::overflow(int_type c) {
  // An eof argument carries no character to write, and returning eof would signal failure, hence
  // not_eof.
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  return std::cout.rdbuf()->sputc(traits_type::to_char_type(c));
}

std::streamsize Output::Follow::xsputn(const char* data, std::streamsize count) {
  return std::cout.rdbuf()->sputn(data, count);
}

int Output::Follow::sync() { return std::cout.rdbuf()->pubsync(); }

namespace {

class DropBuffer : public std::streambuf {
 protected:
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
};

}  // namespace

std::streambuf* Output::nowhere() {
  // Holds no state: every engine may share it.
  static DropBuffer drop;
  return &drop;
}

Output::Output() : stream_(&follow_), buffer_(&follow_) {}

Output::Output(const Output& other) : stream_(&follow_), buffer_(&follow_) {
  // follow_ belongs to its object: copying the other's pointer would dangle once that object is
  // gone, so null selects this one's.
  setBuffer(other.buffer_ == &other.follow_ ? nullptr : other.buffer_);
}

Output& Output::operator=(const Output& other) {
  if (this != &other) {
    setBuffer(other.buffer_ == &other.follow_ ? nullptr : other.buffer_);
    beginLine({});
  }
  return *this;
}

void Output::setBuffer(std::streambuf* buffer) {
  buffer_ = buffer != nullptr ? buffer : &follow_;
  stream_.rdbuf(buffer_);
  stream_.clear();
}

void Output::fill(Failure& failure, std::string_view message, std::string_view token) const {
  failure.message.assign(message.data(), message.size());  // the string's room is reused
  failure.column = 0;
  failure.length = 0;
  // A token of the running line gives the span; std::less orders pointers into different
  // objects too.
  const std::less<const char*> before;
  // Compares addresses, not text: in "LET a b", a view of the "a" gives column 4, length 1, while
  // an equal word stored elsewhere leaves 0 and 0.
  if (!token.empty() && !line_.empty() && !before(token.data(), line_.data()) &&
      !before(line_.data() + line_.size(), token.data() + token.size())) {
    failure.column = static_cast<size_t>(token.data() - line_.data());
    failure.length = token.size();
  }
}

void Output::noteFailure(std::string_view message, std::string_view token) {
  // A failure at depth 1 followed by one at depth 0 leaves the former in firstFailure_, the latter
  // in ownFailure_ and lastFailure_.
  if (replayDepth_ == 0 && !own_) {
    fill(ownFailure_, message, token);
    own_ = true;
  }
  if (!first_) {
    fill(firstFailure_, message, token);
    first_ = true;
  }
  fill(lastFailure_, message, token);
  last_ = true;
}

void Output::fail(std::string_view text, std::string_view token, std::string_view message) {
  put(text);
  // Without a line break, find returns npos and substr keeps the whole text.
  noteFailure(message.empty() ? trimmedText(text.substr(0, text.find('\n'))) : message, token);
}

void Output::beginLine(std::string_view line) {
  // Only a view is kept, so the line's bytes must outlive the failures noted against it.
  line_ = line;
  own_ = first_ = last_ = false;
}
