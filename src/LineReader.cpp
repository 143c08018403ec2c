/*
 * Splits a descriptor's bytes into lines without their newline, through one growing buffer whose
 * unread part lies between begin_ and end_. readLine searches that part and calls fill for more
 * when it holds no newline. A returned view points into the buffer, so the next call may overwrite
 * it.
 */
#include "LineReader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

namespace {

const size_t kChunk = 1 << 16;

}  // namespace

LineReader::LineReader(int fd, bool flushBeforeRead)
    : fd_(fd), flushBeforeRead_(flushBeforeRead), atEnd_(false), buffer_(kChunk), begin_(0),
      end_(0), scanned_(0) {}

bool LineReader::readLine(std::string& line) {
  std::string_view view;
  if (!readLine(view)) return false;
  line.assign(view.data(), view.size());
  return true;
}

bool LineReader::readLine(std::string_view& line) {
  for (;;) {
    const char* start = buffer_.data() + begin_;
    const void* found = std::memchr(start + scanned_, '\n', end_ - begin_ - scanned_);
    if (found != nullptr) {
      size_t length = static_cast<const char*>(found) - start;
      line = std::string_view(start, length);
      begin_ += length + 1;
      scanned_ = 0;
      return true;
    }
    // Counted from begin_, so it stays right when fill moves the bytes, and the next search skips
    // what held no newline.
    scanned_ = end_ - begin_;
    if (atEnd_ || !fill()) {
      // A last line without a newline is still returned.
      if (begin_ == end_) return false;
      line = std::string_view(buffer_.data() + begin_, end_ - begin_);
      begin_ = end_;
      scanned_ = 0;
      return true;
    }
  }
}

// Moves the unread bytes to the front, grows the buffer when it is full, and reads once.
// Returns false at end of input or on a read error.
bool LineReader::fill() {
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  // Keeps the read length above zero, since a zero-length read would look like end of input.
  if (buffer_.size() - end_ < kChunk / 2) buffer_.resize(buffer_.size() * 2);
  if (flushBeforeRead_) std::cout.flush();
  for (;;) {
    ssize_t got = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
    if (got > 0) {
      end_ += static_cast<size_t>(got);
      return true;
    }
    if (got < 0 && errno == EINTR) continue;
    atEnd_ = true;
    return false;
  }
}
